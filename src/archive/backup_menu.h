// The File menu's backup and recovery flows, each run as one task on the
// blocking pool with native dialogs: "Backup Settings…", "Restore Workspace
// Backup…" and "Open Recovered Workspace…". Failures end a flow in an error
// dialog titled after it; the open workspace is never touched.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/shell.h"

namespace mivora::backup_menu {

void show_settings(platform::Shell& shell);
void restore_backup(platform::Shell& shell);
void open_recovered_copy(platform::Shell& shell);

// "Mivora Recovered <YYYY-MM-DD> <8 hex digits>", or the failure text.
Result<std::string, std::string> copy_folder_name(std::uint64_t created_unix);

}  // namespace mivora::backup_menu
