// Writing project archives: the estimate the export review shows, the
// writer that adds entries within the format's limits, and the export that
// turns a document and its originals into a published archive file.
//
// An export writes into a hidden temporary file (mode 0600) beside the
// destination, flushes it, reads it back with the import's full scan, and
// only then renames it over the destination and flushes the folder. Until
// that rename the destination is untouched; any failure or cancellation
// removes the temporary file, so nothing half-written is ever left behind.
//
// Threads: blocking; runs on a pool thread. The cancel flag, read before
// each entry, on every write of an original and throughout the self-check,
// is the only state shared with other threads. Nothing here throws.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <mivora/json_fwd.h>
#include <mivora/result.h>

#include "archive/archive_format.h"
#include "media/media.h"
#include "platform/zip.h"

namespace mivora::archive {

// What an export of a document needs. JSON: {"minimum_bytes", "missing"}.
struct Estimate {
  // The compact document, the originals the library holds, and every
  // material's title and body: a floor, without ZIP headers or page markup.
  std::uint64_t minimum_bytes = 0;
  // Referenced originals the library lacks, in byte order.
  std::vector<std::string> missing;
};
json::Value to_json(const Estimate& estimate);

ArchiveResult<Estimate> estimate(const json::Value& document, const MediaStore& media);

// Whether a file system reporting `available_blocks` of `fragment_size`
// bytes holds `needed` bytes; a product past 64 bits is plenty.
bool has_free_space(std::uint64_t available_blocks, std::uint64_t fragment_size, std::uint64_t needed);

// The format's limits; tests pass smaller ones to reach them cheaply.
struct WriterLimits {
  std::size_t max_entries = kMaxEntries;
  std::uint64_t max_total_bytes = kMaxArchiveBytes;
};

// Adds entries to a ZIP being written, keeping each entry's SHA-256 for the
// manifest. A failed entry leaves the ZIP unusable: the caller discards it.
class Writer {
 public:
  Writer(platform::files::Writer& sink, const std::atomic<bool>& cancel, WriterLimits limits = {})
      : zip_(sink), cancel_(&cancel), limits_(limits) {}

  ArchiveResult<void> entry(std::string_view name, std::span<const std::uint8_t> bytes);
  ArchiveResult<void> entry(std::string_view name, std::string_view text);
  // Streams the original under "blobs/<hash>", verifying it on the way.
  ArchiveResult<void> original(std::string_view hash, const MediaStore& media);
  ArchiveResult<void> finish();

  // Every entry written so far, name → SHA-256.
  const std::map<std::string, std::string>& files() const { return files_; }
  std::uint64_t bytes() const { return bytes_; }

 private:
  ArchiveResult<void> admit(std::string_view name, std::uint64_t size);

  platform::zip::Writer zip_;
  const std::atomic<bool>* cancel_;
  WriterLimits limits_;
  std::map<std::string, std::string> files_;
  std::uint64_t bytes_ = 0;
};

// How export learns the free space of the destination's folder; tests
// answer for a full disk.
using FreeSpaceQuery = std::function<platform::files::IoResult<std::uint64_t>(const std::filesystem::path& folder)>;
// statvfs: blocks available to unprivileged users times the fragment size.
platform::files::IoResult<std::uint64_t> free_space(const std::filesystem::path& folder);

struct ExportOptions {
  WriterLimits limits;
  FreeSpaceQuery free_space = archive::free_space;
};

// Writes `document` and its originals to `destination`, replacing a file
// there only once the new archive passed the scan. Inline images become
// stored originals (they stay in the library, as every stored original does).
ArchiveResult<void> export_archive(const std::filesystem::path& destination, json::Value document,
                                   const MediaStore& media, const std::optional<std::string>& project_root,
                                   const std::atomic<bool>& cancel, const ExportOptions& options = {});

inline constexpr const char* kSaveDialogTitle = "Export Dovanel archive";
inline constexpr const char* kProjectFileName = "Dovanel Project.zip";
inline constexpr const char* kWorkspaceFileName = "Dovanel Workspace.zip";
inline constexpr const char* kFilterName = "Dovanel archive";
inline constexpr const char* kFilterExtension = "zip";
inline constexpr const char* kNotZipText = "Choose a .zip filename for the archive";

// Whether the path ends in ".zip", letters compared without case.
bool has_zip_extension(const std::filesystem::path& path);

// Asks where to save, given the file name to propose: the chosen path, none
// when dismissed, or the dialog's failure text.
using ChooseArchivePath =
    std::function<Result<std::optional<std::filesystem::path>, std::string>(std::string_view suggested_name)>;

// The export behind the command: true once written; false when the dialog
// was dismissed or the export was cancelled (whatever failure that caused);
// otherwise the failure's text.
Result<bool, std::string> run_export(const ChooseArchivePath& choose, json::Value document,
                                     const std::optional<std::string>& project_root, const MediaStore& media,
                                     const std::atomic<bool>& cancel, const ExportOptions& options = {});

// The running export's cancel flag (managed state): at most one export runs
// at a time, and cancelling sets the flag that export reads.
class ExportGuard {
 public:
  inline static constexpr const char* kBusyText = "Another archive is exporting.";

  // A new flag for an export about to start, or kBusyText while one runs.
  Result<std::shared_ptr<std::atomic<bool>>, std::string> start();
  // Called when the export ends, however it ended.
  void finish();
  void cancel();

 private:
  std::mutex mutex_;
  std::shared_ptr<std::atomic<bool>> active_;
};

}  // namespace mivora::archive
