// The sync commands of the workspace window: status and issues, the first
// connection and the re-binding, one exchange cycle, and the recovery copies
// with the export of their unsent operations.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "commands/bridge.h"

namespace mivora::commands {

inline constexpr std::string_view kRecoveredCopySyncText =
    "Recovered workspace copies open locally. Use your regular workspace to connect Sync.";
inline constexpr std::string_view kRecordingSyncText = "Stop and save the recording before connecting sync.";
inline constexpr std::string_view kRecoveryExportTitle = "Export unsent Dovanel operations";
inline constexpr std::string_view kRecoveryExportName = "Dovanel Recovery.jsonl";
inline constexpr std::string_view kRecoveryExportFilter = "JSON Lines";
inline constexpr std::string_view kNoDestinationFolderText = "Choose a destination folder";
inline constexpr std::string_view kPersistFailurePrefix = "failed to persist temporary file: ";

std::vector<CommandSpec> sync_commands();

}  // namespace mivora::commands

namespace mivora {
class Store;
}

namespace mivora::commands {

// Writes the recovery copy's export to `target` through a temporary file in
// its folder, moved over `target` only once complete and on disk; a failure
// leaves `target` as it was and no temporary file behind.
Result<void, std::string> write_recovery_export(Store& store, const std::string& id,
                                                const std::filesystem::path& target);

}  // namespace mivora::commands
