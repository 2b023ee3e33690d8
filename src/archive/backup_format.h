// What a workspace backup leaves on disk, and the file routines every backup
// module shares: the error type, the manifest "backup.json" of one backup
// folder, the destination's "status.json", JSON files written by rename,
// checksums, publishing a finished folder by a rename that never replaces
// anything, and writing one verified original.
//
// A destination folder holds ".backup.lock", "status.json" and one folder per
// backup, "mivora-local-<unix seconds>-<32 hex digits>". A backup folder is
// written as ".mivora-local-XXXXXX" and published by one exclusive rename once
// it was verified in full, so a published folder is never partial.
//
// Everything written here is private to the user: folders 0700, files 0600.
//
// Threads: all routines are blocking and keep no state; any thread may call
// them. Nothing here throws.
#pragma once

#include <sqlite3.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <mivora/json_fwd.h>
#include <mivora/result.h>

#include "media/media.h"
#include "platform/files.h"
#include "platform/sqlite.h"

namespace mivora::backup {

struct BackupError {
  enum class Kind {
    Busy,
    Empty,
    Invalid,
    Original,
    DestinationExists,
    DestinationUnavailable,
    DestinationInWorkspace,
    Io,
    Database,
    Json,
    Usage,
  };

  Kind kind = Kind::Invalid;
  // Original: the hash; Io, Database, Json: the inner description; Usage: the text.
  std::string detail;
  // Io only: the system's errno, 0 when the failure has none.
  int io_code = 0;

  static BackupError of(Kind kind) { return {kind, {}, 0}; }
  static BackupError io(const platform::files::IoError& error) { return {Kind::Io, error.message, error.code}; }
  static BackupError io_code_of(int code, std::string_view doing);
  static BackupError io_message(std::string message) { return {Kind::Io, std::move(message), 0}; }
  static BackupError database(std::string message) { return {Kind::Database, std::move(message), 0}; }
  static BackupError json(std::string message) { return {Kind::Json, std::move(message), 0}; }
  static BackupError original(std::string_view hash) { return {Kind::Original, std::string(hash), 0}; }
  static BackupError usage(std::string text) { return {Kind::Usage, std::move(text), 0}; }

  bool not_found() const { return kind == Kind::Io && io_code == ENOENT; }
  // What commands, dialogs and the command line show.
  std::string display_text() const;
};

template <typename T>
using BackupResult = Result<T, BackupError>;

inline constexpr std::string_view kDatabaseName = "workspace.sqlite3";
inline constexpr std::string_view kMediaFolderName = "media";
inline constexpr std::string_view kManifestName = "backup.json";
inline constexpr std::string_view kStatusName = "status.json";
inline constexpr std::string_view kLockName = ".backup.lock";
inline constexpr std::string_view kFolderPrefix = "mivora-local-";
inline constexpr std::string_view kTemporaryFolderPrefix = ".mivora-local-";
inline constexpr std::uint32_t kFormatVersion = 1;
inline constexpr std::uint64_t kMaxOriginalBytes = 1'073'741'824;
inline constexpr std::uint64_t kMaxJsonFileBytes = 33'554'432;
inline constexpr std::size_t kChunkBytes = 65'536;
inline constexpr int kBusyTimeoutMs = 3'000;
inline constexpr mode_t kPrivateFolderMode = 0700;
inline constexpr mode_t kPrivateFileMode = 0600;

struct Checksum {
  std::uint64_t bytes = 0;
  std::string sha256;

  bool operator==(const Checksum&) const = default;
};

struct Manifest {
  std::uint32_t format = kFormatVersion;
  std::uint64_t created_unix = 0;
  Checksum database;
  // Hash → size; std::map keeps the ascending byte order the file uses.
  std::map<std::string, std::uint64_t> originals;
};

struct Snapshot {
  std::uint64_t created_unix = 0;
  std::string folder;
  std::uint64_t originals = 0;

  bool operator==(const Snapshot&) const = default;
};

struct Status {
  std::optional<Snapshot> last_success;
  std::optional<std::uint64_t> last_attempt;
  std::optional<std::string> error;
};

// Pretty JSON with two-space indentation and members in the order given;
// values are JSON texts already (scalars or nested PrettyObject renderings).
class PrettyObject {
 public:
  PrettyObject& add(std::string_view key, std::string json_text);
  PrettyObject& add(std::string_view key, const PrettyObject& nested);
  std::string render(int depth = 0) const;

 private:
  struct Member {
    std::string key;
    std::string text;
    std::optional<std::vector<Member>> nested;
  };
  static std::string render_members(const std::vector<Member>& members, int depth);
  std::vector<Member> members_;
};

std::string manifest_text(const Manifest& manifest);
std::string status_text(const Status& status);
PrettyObject snapshot_object(const Snapshot& snapshot);
// A JSON string literal of `text`.
std::string json_string(std::string_view text);

// The content of a regular file (never through a link) of at most 32 MiB,
// parsed by the strict reader. Failures: Io (a missing file too; see
// not_found), Invalid, Json.
BackupResult<json::Value> read_json(const std::filesystem::path& path);
// Writes `text` as `name` in `folder` through a flushed ".tmp" file renamed
// over the target, then flushes the folder.
BackupResult<void> write_json(const std::filesystem::path& folder, std::string_view name,
                              std::string_view text);

BackupResult<Manifest> decode_manifest(const json::Value& value);
BackupResult<Status> decode_status(const json::Value& value);

// "status.json" of a destination; the default status when it does not exist.
BackupResult<Status> read_status(const std::filesystem::path& destination);
BackupResult<void> write_status(const std::filesystem::path& destination, const Status& status);

// Checks a backup folder's layout and reads and checks its manifest; the
// database and the originals are not read.
BackupResult<Manifest> read_manifest(const std::filesystem::path& folder);

// Length and SHA-256 of a regular file, copied to `copy_target` (a new file)
// in the same pass when one is given.
BackupResult<Checksum> checksum(const std::filesystem::path& path,
                                const std::optional<std::filesystem::path>& copy_target);

// Renames the folder `from` to `to`, failing (DestinationExists) rather than
// replacing anything at `to`.
BackupResult<void> publish(const std::filesystem::path& from, const std::filesystem::path& to);

platform::files::IoResult<void> sync_directory(const std::filesystem::path& path);
// Opens and flushes a regular file.
platform::files::IoResult<void> sync_file(const std::filesystem::path& path);

// A database file opened read-only with trusted_schema off, so that nothing
// in an untrusted file's schema runs while it is inspected (json_valid in the
// store's CHECK constraints excepted: see allow_json_valid).
BackupResult<platform::sqlite::Connection> open_read_only(const std::filesystem::path& path);

// Lets the schema's CHECK constraints call json_valid on a connection with
// trusted_schema off. The SQLite we build on does not mark json_valid as
// harmless, so checking a backup's constraints would fail; this registers a
// function of that name, marked innocuous, that answers with SQLite's own
// json_valid evaluated on a private in-memory connection.
BackupResult<void> allow_json_valid(sqlite3* connection);

// Copies `original` into the new file `target`, verifying it against `hash`.
BackupResult<void> write_original(const std::filesystem::path& target, std::string_view hash,
                                  Original original);
// The same without flushing `target`: a caller that writes many files flushes
// them together once all are written, so the file system commits its journal
// once for all of them rather than once per file.
BackupResult<void> write_original_unflushed(const std::filesystem::path& target, std::string_view hash,
                                            Original original);

// A folder ".<prefix>XXXXXX" created 0700 in `parent`.
BackupResult<std::filesystem::path> make_temporary_folder(const std::filesystem::path& parent,
                                                          std::string_view prefix);
// A new random version-4 UUID as 32 lowercase hexadecimal digits.
std::string uuid_hex();
// The same in its hyphenated form.
std::string uuid_hyphenated();

// Removes a temporary folder when a failed operation ends, unless released.
class FolderGuard {
 public:
  explicit FolderGuard(std::filesystem::path folder) : folder_(std::move(folder)) {}
  ~FolderGuard();
  FolderGuard(const FolderGuard&) = delete;
  FolderGuard& operator=(const FolderGuard&) = delete;
  void release() { folder_.clear(); }

 private:
  std::filesystem::path folder_;
};

}  // namespace mivora::backup
