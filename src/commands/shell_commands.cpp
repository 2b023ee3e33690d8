#include "commands/shell_commands.h"

#include "app_context.h"

namespace mivora::commands {

namespace {

// The page has saved; destroying the window raises no close request, so the
// close protocol does not hold it back, and the next exit request ends the
// process.
CommandResult close_workspace(CommandCall& call, NoArguments&) {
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
