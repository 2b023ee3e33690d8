#include "commands/shell_commands.h"

#include <memory>

#include "app_context.h"
#include "voice/voice.h"

namespace mivora::commands {

namespace {

constexpr char kRecordingBlocksCloseText[] = "Stop and save the recording before closing Mivora.";

// A take still recording lives only in its WAV file and the recorder; the
// window may not go while it could still be lost. A recorder busy with
// another operation counts as recording. Without a recorder nothing records.
bool recording_in_progress(CommandCall& call) {
  std::shared_ptr<voice::VoiceRecorder> recorder = call.shell.state().get<voice::VoiceRecorder>();
  return recorder && recorder->is_active();
}

// The page has saved; destroying the window raises no close request, so the
// close protocol does not hold it back, and the next exit request ends the
// process.
CommandResult close_workspace(CommandCall& call, NoArguments&) {
  if (recording_in_progress(call)) return err(kRecordingBlocksCloseText);
  auto destroyed = call.shell.destroy_window(call.window_label());
  if (!destroyed) return err(destroyed.error());
  return ok(Answer(json::Value()));
}

}  // namespace

std::vector<CommandSpec> shell_commands() {
  return {make_command<NoArguments>("close_workspace", WindowSet::Workspace, Runs::Inline,
                                    no_arguments, close_workspace)};
}

}  // namespace mivora::commands
