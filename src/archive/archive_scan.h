// The check that every archive passes before any of it is used: a file the
// user picked for import, and every export before it is published.
//
// The scan reads the whole file once: container, entry names, declared and
// actual sizes, every entry's SHA-256 against the manifest and the checksum
// index, then the document against the manifest, the originals against the
// document, and the project rule. The first failure is returned; nothing is
// written anywhere, and a ScannedArchive exists only for an archive that
// passed everything.
//
// Threads: blocking; runs on any thread. The cancel flag, read before every
// read of an entry, is the only state shared with other threads. A
// ScannedArchive belongs to one thread at a time. Nothing here throws.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include <mivora/json.h>

#include "archive/archive_format.h"
#include "platform/zip.h"

namespace mivora::archive {

// An archive that passed every check, kept open until it is installed or
// dropped (which closes the file).
struct ScannedArchive {
  json::Value document;
  std::optional<std::string> project_root;
  platform::zip::Archive zip;
  // The document's originals, equal to the "blobs/" entries.
  std::set<std::string> originals;
  // The largest declared size among the originals; 0 without any.
  std::uint64_t largest_original = 0;
};

// Originals over 64 MiB fail as LocalOnlyMedia unless `allow_large`.
ArchiveResult<ScannedArchive> scan_with_cancellation(const std::filesystem::path& path, bool allow_large,
                                                     const std::atomic<bool>& cancel);

}  // namespace mivora::archive
