// Whether a backup can be trusted, and bringing it back: the checks of a
// database copy (the store's own schema, integrity, foreign keys and the
// originals its texts refer to), the check of a backup folder against its
// manifest, and the restore of a backup into a vacant folder as a recovered
// workspace copy.
//
// A backup folder is outside input: its database is opened read-only with
// trusted_schema off and compared with the store's schema before any store
// ever opens it, and every original is read in full against its hash.
//
// Threads: every routine takes no lock and returns only once its work is
// done; the originals of a folder are read by a few threads at once
// (backup_workers.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include <mivora/json_fwd.h>

#include "archive/backup_format.h"

namespace mivora::backup {

// Media hashes in ascending byte order.
using HashSet = std::set<std::string>;

// The originals a database refers to, after checking that its schema is
// the store's and that it is intact.
BackupResult<HashSet> inspect_database(platform::sqlite::Connection& connection);
// Adds the hashes under "mediaHash", "posterHash", "previewHash" and
// "frameHash" at any depth; a value there that is no media hash is Invalid.
BackupResult<void> collect_hashes(const json::Value& value, HashSet& hashes);

// Without `source`: checks the originals in the folder's own "media"
// against the manifest. With one: copies each from there into the
// folder's "media", verifying it.
BackupResult<void> inspect_manifest_files(const std::filesystem::path& folder, const Manifest& manifest,
                                          const std::optional<std::filesystem::path>& source);

// The whole backup folder: manifest, database digest, schema and originals.
BackupResult<void> verify(const std::filesystem::path& folder);

// Restores the backup into `destination`, which must not exist, as a
// recovered workspace copy; nothing is left there on failure.
BackupResult<void> restore(const std::filesystem::path& folder, const std::filesystem::path& destination);

struct Summary {
  std::uint64_t created_unix = 0;
  std::uint64_t originals = 0;
  std::uint64_t total_bytes = 0;
};
// From the manifest alone.
BackupResult<Summary> details(const std::filesystem::path& folder);

}  // namespace mivora::backup
