// Importing project archives in two phases. The first scans the file the
// user picked completely and keeps the verified archive open as the one
// pending import; the page gets a preview with the document. The second
// either installs the archive's originals into the workspace's media
// library (the page then merges the document with fresh ids), or restores
// the archive unchanged into a new recovered workspace copy in a folder the
// user chooses.
//
// A restore is built in a hidden temporary folder (mode 0700, files 0600)
// inside the chosen folder and published by one rename that never replaces
// anything, so a copy is either complete, flushed and marked, or absent;
// any failure removes the temporary folder.
//
// Threads: the tasks block and run on pool threads. The import slot's lock
// is held only to look at, take, put or drop the pending pair, never while
// an archive is read, installed or restored. Nothing here throws.
#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <mivora/json_fwd.h>
#include <mivora/result.h>

#include "archive/archive_scan.h"
#include "media/media.h"

namespace mivora {
class Store;
}

namespace mivora::archive {

// Stores every original of the archive into `media`, in hash order.
// Originals over 64 MiB fail as LocalOnlyMedia before anything is stored
// unless `allow_large`. Originals stored before a failure stay.
ArchiveResult<void> install(ScannedArchive& scanned, const MediaStore& media, bool allow_large);

inline constexpr std::string_view kRestoreTemporaryPrefix = ".mivora-archive-";
inline constexpr std::string_view kCopyNamePrefix = "Mivora Archive ";
inline constexpr std::string_view kCopyDatabaseName = "workspace.sqlite3";
inline constexpr const char* kDestinationExistsText =
    "The restore destination already exists. Choose a vacant folder.";

// Restores the archive as a new recovered workspace copy inside
// `destination`: its originals, a database holding its document, and the
// copy's marker. The new copy's path, or the failure's text.
Result<std::filesystem::path, std::string> restore_archive_copy(ScannedArchive& scanned,
                                                                const std::filesystem::path& destination);

// The one pending import of the process (managed state).
class ImportSlot {
 public:
  // Holds `scanned` under `id`, dropping whatever was pending.
  void replace(std::string id, ScannedArchive scanned);
  // Takes the pair out when `id` is the pending one.
  std::optional<ScannedArchive> take(std::string_view id);
  // Puts a pair back after a failed or dismissed finish, unless another
  // archive was prepared meanwhile (this one is then dropped).
  void put_back(std::string id, ScannedArchive scanned);
  // Drops the pending pair when `id` is its id.
  void cancel(std::string_view id);
  std::optional<std::string> pending_id() const;

 private:
  mutable std::mutex mutex_;
  std::optional<std::pair<std::string, ScannedArchive>> pending_;
};

inline constexpr const char* kOpenDialogTitle = "Import Dovanel archive";
inline constexpr const char* kFolderDialogTitle = "Choose where to save the separate workspace";
inline constexpr const char* kNotPendingText = "Open the archive again to import it.";

// Asks for the archive to read: its path, none when dismissed, or the
// dialog's failure text.
using ChooseArchiveFile = std::function<Result<std::optional<std::filesystem::path>, std::string>()>;

// The first phase: {"id", "document", "project_root"}, null when the dialog
// was dismissed, or the scan's failure text.
Result<json::Value, std::string> prepare_import(const ChooseArchiveFile& choose, ImportSlot& slot);

// What the second phase needs besides the pending archive.
struct FinishServices {
  // The folder picker; none when dismissed.
  std::function<std::optional<std::filesystem::path>(std::string_view title)> choose_folder;
  // Opens a restored copy in a process of its own; a failure's text.
  std::function<Result<void, std::string>(const std::filesystem::path& copy)> launch_copy;
  Store* store = nullptr;
  const MediaStore* media = nullptr;
};

// The second phase: null when the folder dialog was dismissed, "" after a
// copy import, "Workspace restored to …" after a separate restore, or a
// failure text. A failed or dismissed finish puts the archive back.
Result<json::Value, std::string> finish_import(ImportSlot& slot, std::string_view id, bool isolated,
                                               const FinishServices& services);

}  // namespace mivora::archive
