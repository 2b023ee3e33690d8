/*
 * Registers one workspace-window command that runs on the blocking pool. It fetches the shared
 * backup state, runs one backup with run(false), and answers null or the backup error's display
 * text.
 */
#include "commands/backup_commands.h"

#include <memory>

#include "archive/backup_settings.h"

namespace mivora::commands {

namespace {

using backup_settings::WorkspaceBackups;

Result<std::shared_ptr<WorkspaceBackups>, std::string> read_backups(CommandCall& call) {
  return managed_state<WorkspaceBackups>(call, "backup");
}

CommandResult create_workspace_backup(CommandCall&, std::shared_ptr<WorkspaceBackups>& backups) {
  if (auto ran = backups->run(false); !ran) return err(ran.error().display_text());
  return ok(Answer(json::Value(nullptr)));
}

}  // namespace

std::vector<CommandSpec> backup_commands() {
  return {
      make_command<std::shared_ptr<WorkspaceBackups>>("create_workspace_backup", WindowSet::Workspace, Runs::Pool,
                                                      read_backups, create_workspace_backup),
  };
}

}  // namespace mivora::commands
