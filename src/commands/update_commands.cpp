/*
 * Registers four update commands for the workspace window. The launch check looks up the Updates
 * state itself and answers null whether or not updates are configured. The other three take the
 * state as their whole argument through read_state and call one method on it. Only installing the
 * prepared update can fail; it runs on the blocking pool, the rest inline.
 */
#include "commands/update_commands.h"

#include "updates/updates.h"

namespace mivora::commands {

namespace {

// The single answer every successful update command returns.
CommandResult update_null_answer() { return ok(Answer(json::Value())); }

// Looks the state up itself: without the updater entry (a recovered copy, or
// a build without updates) there is nothing to check and no state to need.
CommandResult check_for_updates_on_launch(CommandCall& call, NoArguments&) {
  // When updates are not configured, the answer is the same as a completed check, so the caller
  // cannot tell the two apart.
  if (!updates::configured(call.shell)) return update_null_answer();
  std::shared_ptr<updates::Updates> state = call.shell.state().get<updates::Updates>();
  // A configured shell with no registered state is skipped silently rather than reported.
  if (state) state->check_on_launch();
  return update_null_answer();
}

// The argument type is the shared pointer itself; no argument struct is needed.
Result<std::shared_ptr<updates::Updates>, std::string> read_state(CommandCall& call) {
  return managed_state<updates::Updates>(call, "Updates");
}

CommandResult install_prepared_update(CommandCall&, std::shared_ptr<updates::Updates>& state) {
  // Only install reports an error; its text passes through unchanged.
  auto installed = state->install_prepared();
  if (!installed) return err(installed.error());
  return update_null_answer();
}

CommandResult cancel_prepared_update(CommandCall&, std::shared_ptr<updates::Updates>& state) {
  state->cancel_prepared();
  return update_null_answer();
}

CommandResult cancel_update_download(CommandCall&, std::shared_ptr<updates::Updates>& state) {
  state->cancel_download();
  return update_null_answer();
}

}  // namespace

// check_for_updates_on_launch uses no_arguments, so unlike the other three it never fails for lack
// of state.
std::vector<CommandSpec> update_commands() {
  return {
      make_command<NoArguments>("check_for_updates_on_launch", WindowSet::Workspace, Runs::Inline, no_arguments,
                                check_for_updates_on_launch),
      make_command<std::shared_ptr<updates::Updates>>("install_prepared_update", WindowSet::Workspace,
                                                      Runs::Pool, read_state, install_prepared_update),
      make_command<std::shared_ptr<updates::Updates>>("cancel_prepared_update", WindowSet::Workspace,
                                                      Runs::Inline, read_state, cancel_prepared_update),
      make_command<std::shared_ptr<updates::Updates>>("cancel_update_download", WindowSet::Workspace,
                                                      Runs::Inline, read_state, cancel_update_download),
  };
}

}  // namespace mivora::commands
