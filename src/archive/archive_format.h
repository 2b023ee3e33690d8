// Project archives: one ZIP file that carries a workspace document, every
// original it refers to, a readable Markdown page per material, a manifest
// and a checksum index. This module holds what export and import share: the
// error, the entry rules, the checksum index and manifest texts, the
// originals a document refers to, the project rule, and streams that stop
// when their operation is cancelled.
//
// Names taken from an archive are only compared with a fixed set of allowed
// names; nothing is ever written to a path built from them.
//
// Threads: every function is pure or blocking and may run on any thread. A
// cancel flag is the only state shared across threads. Nothing here throws.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <mivora/json.h>
#include <mivora/result.h>

#include "media/media.h"
#include "platform/files.h"
#include "platform/zip.h"

namespace mivora::archive {

struct ArchiveError {
  enum class Kind { Invalid, LocalOnlyMedia, Media, Cancelled, DiskSpace, Io, Zip, Json };

  Kind kind = Kind::Invalid;
  // Invalid: its fixed message; Zip and Json: the reader's or writer's text.
  std::string message;
  std::optional<MediaError> media;
  std::optional<platform::files::IoError> io;

  static ArchiveError invalid(std::string_view message);
  static ArchiveError of(Kind kind);
  static ArchiveError from_media(MediaError error);
  static ArchiveError from_io(platform::files::IoError error);
  static ArchiveError from_zip(platform::zip::ZipError error);
  static ArchiveError from_json(std::string message);

  // What the archive commands return and the front end shows.
  std::string display_text() const;
};

template <typename T>
using ArchiveResult = Result<T, ArchiveError>;

inline constexpr std::string_view kFormatName = "mivora-workspace";
inline constexpr std::uint32_t kFormatVersion = 1;
inline constexpr std::string_view kManifestName = "manifest.json";
inline constexpr std::string_view kChecksumsName = "checksums.sha256";
inline constexpr std::string_view kDocumentName = "entities/workspace.json";
inline constexpr std::string_view kBlobPrefix = "blobs/";
inline constexpr std::string_view kPagePrefix = "readable/";
inline constexpr std::string_view kDefaultLibraryId = "local-workspace";
inline constexpr std::string_view kRootBoardId = "root";
inline constexpr std::size_t kMaxEntries = 25'000;
inline constexpr std::uint64_t kMaxArchiveBytes = 2'147'483'648;  // 2 GiB
inline constexpr std::uint64_t kMaxIndexBytes = 8'388'608;        // 8 MiB
inline constexpr std::uint64_t kMaxDocumentBytes = 67'108'864;    // 64 MiB
inline constexpr std::uint64_t kMaxBlobBytes = 1'073'741'824;     // 1 GiB
// Originals above this size stay out of workspaces bound to a sync server.
inline constexpr std::uint64_t kMaxSharedOriginalBytes = 67'108'864;

// The size limit of an allowed entry name; "unexpected archive path" for
// any other name.
ArchiveResult<std::uint64_t> entry_limit(std::string_view name);

// Opens an allowed, regular entry whose declared size is within its limit.
ArchiveResult<platform::zip::EntryReader> checked_entry(platform::zip::Archive& zip, std::string_view name);

// The whole entry, which must hold exactly its declared size.
ArchiveResult<std::vector<std::uint8_t>> read_entry(platform::zip::Archive& zip, std::string_view name);

// One line per entry, "<sha256>  <name>\n", in byte order of the names.
std::string checksum_index(const std::map<std::string, std::string>& digests);

// The media hashes of every original the document refers to, in byte order.
ArchiveResult<std::set<std::string>> media_refs(const json::Value& document);

// A project archive's document holds the project's board tree and nothing
// else; without a root there is nothing to check.
ArchiveResult<void> check_project(const json::Value& document, const std::optional<std::string>& project_root);

// The Markdown page of one material for a person who opens the ZIP without
// the program: title, body, links to its original and preview, and the
// transcript or captions of its active revision in `document`.
std::string readable_page(const json::Value& material, const json::Value& document);

// The boards the manifest counts: those in "boards" plus the current one.
std::uint64_t board_count(const json::Value& document);
// "libraryId" when it is a string, else the default id.
std::string library_id_of(const json::Value& document);

struct Manifest {
  std::string format{kFormatName};
  std::uint32_t format_version = kFormatVersion;
  std::uint32_t schema_version = 0;
  std::string library_id;
  std::uint64_t exported_at_unix = 0;
  std::uint64_t objects = 0;
  std::uint64_t boards = 0;
  std::optional<std::string> project_root;
  std::map<std::string, std::string> files;
};

// Two-space indentation, keys in the format's fixed order.
std::string manifest_text(const Manifest& manifest);
// The keys' presence and types; Json on any fault. Whether the values make a
// valid manifest is the scan's to judge.
ArchiveResult<Manifest> parse_manifest(std::string_view text);

// A stream that fails once its cancel flag is set, checked before every read
// or write. The failure is a system I/O error (ECANCELED) whose text is that
// of the Cancelled error; callers that must tell a cancellation apart read
// the flag themselves.
class CancellableReader final : public platform::files::Reader {
 public:
  CancellableReader(platform::files::Reader& inner, const std::atomic<bool>& cancel)
      : inner_(&inner), cancel_(&cancel) {}
  platform::files::IoResult<std::size_t> read(std::span<std::uint8_t> buffer) override;

 private:
  platform::files::Reader* inner_;
  const std::atomic<bool>* cancel_;
};

class CancellableWriter final : public platform::files::Writer {
 public:
  CancellableWriter(platform::files::Writer& inner, const std::atomic<bool>& cancel)
      : inner_(&inner), cancel_(&cancel) {}
  platform::files::IoResult<void> write(std::span<const std::uint8_t> bytes) override;

 private:
  platform::files::Writer* inner_;
  const std::atomic<bool>* cancel_;
};

}  // namespace mivora::archive
