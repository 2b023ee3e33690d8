/*
 * Checks an archive file from start to finish and writes nothing. scan_with_cancellation opens the
 * ZIP and checks its entry names. It then parses and checks the manifest and compares the checksum
 * index with the manifest's digests plus the manifest's own digest. Next it reads every listed
 * entry against its digest while adding up declared sizes. Last, it checks the document against
 * the manifest, the blob entries against the document's originals, and the project rule. Each
 * helper returns its first failure, and the scan stops there. Only the document is held in memory;
 * other entries are hashed as they stream.
 */
#include "archive/archive_scan.h"

#include <map>
#include <string_view>
#include <utility>
#include <vector>

#include <mivora/media.h>

#include "media/media.h"

namespace mivora::archive {

namespace {

namespace files = platform::files;
namespace zip = platform::zip;
using Kind = ArchiveError::Kind;

// A view over the bytes, not a copy, so `bytes` must outlive the returned view.
std::string_view as_text(const std::vector<std::uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The container: no bytes before it, each name once, at most 25,000 of
// them, and every name one the format allows.
ArchiveResult<std::set<std::string>> checked_names(const zip::Archive& archive) {
  // A duplicated name shrinks the set below the entry count. That check is what rejects
  // duplicates: three entries with two distinct names give 2 != 3.
  std::set<std::string> names;
  for (const zip::Entry& entry : archive.entries()) names.insert(entry.name);
  // A nonzero start offset means bytes come before the container.
  if (names.size() > kMaxEntries || names.size() != archive.entries().size() || archive.start_offset() != 0) {
    return err(ArchiveError::invalid("unsupported ZIP directory"));
  }
  // Every name also passes entry_limit, and the first name it refuses ends the scan with that
  // error.
  for (const std::string& name : names) {
    if (auto limit = entry_limit(name); !limit) return err(limit.error());
  }
  return ok(std::move(names));
}

ArchiveResult<void> check_manifest_values(const Manifest& manifest) {
  if (manifest.format != kFormatName || manifest.format_version != kFormatVersion ||
      (manifest.schema_version != 1 && manifest.schema_version != 2)) {
    return err(ArchiveError::invalid("unsupported format version"));
  }
  const auto& files = manifest.files;
  // The manifest may not list the manifest or checksum entries themselves, and it must list the
  // document.
  if (files.contains(std::string(kManifestName)) || files.contains(std::string(kChecksumsName)) ||
      !files.contains(std::string(kDocumentName))) {
    return err(ArchiveError::invalid("manifest has invalid entries"));
  }
  return ok();
}

// The checksum index must name exactly the archive's entries and be, byte
// for byte, the index those digests make.
ArchiveResult<void> check_index(const std::map<std::string, std::string>& expected,
                                const std::vector<std::uint8_t>& index, const std::set<std::string>& names) {
  // The expected names are the checksum index, each manifest file, and the manifest (the caller
  // adds the manifest's digest to `expected`). An extra or missing entry makes `listed` differ
  // from `names`.
  std::set<std::string> listed{std::string(kChecksumsName)};
  for (const auto& [name, digest] : expected) listed.insert(name);
  if (listed != names || checksum_index(expected) != as_text(index)) {
    return err(ArchiveError::invalid("archive entries do not match the manifest"));
  }
  return ok();
}

ArchiveResult<json::Value> read_document(zip::EntryReader& reader, std::string_view digest) {
  const std::uint64_t declared = reader.declared_size();
  // Reads into one byte more than declared, so an entry longer than its header yields a count
  // above `declared` and is rejected. The caller has already checked the size against the archive
  // limit, which bounds this allocation.
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(declared + 1));
  auto count = files::read_up_to(reader, bytes);
  if (!count) return err(ArchiveError::from_io(count.error()));
  if (count.value() != declared) return err(ArchiveError::invalid("entry size did not match its header"));
  bytes.resize(count.value());
  // The JSON is parsed before the digest is compared, so malformed JSON is reported as a JSON
  // error even when the digest is also wrong.
  auto document = json::parse(as_text(bytes));
  if (!document) return err(ArchiveError::from_json(document.error()));
  if (media::digest(bytes) != digest) return err(ArchiveError::invalid("archive checksum mismatch"));
  return ok(std::move(document).value());
}

ArchiveResult<void> check_streamed(zip::EntryReader& reader, std::string_view digest, const std::atomic<bool>& cancel) {
  // The hash goes through CancellableReader, so setting `cancel` stops a long original part-way
  // through, and that failure is returned.
  CancellableReader cancellable(reader, cancel);
  auto computed = media_library::copy_with_hash(cancellable, reader.declared_size());
  if (!computed) return err(ArchiveError::from_io(computed.error()));
  if (computed.value() != digest) return err(ArchiveError::invalid("archive checksum mismatch"));
  return ok();
}

struct Content {
  json::Value document;
  std::uint64_t largest_original = 0;
};

// Every entry the manifest lists, in name order, against its digest; the
// document is kept.
ArchiveResult<Content> check_entries(zip::Archive& archive, const Manifest& manifest, std::uint64_t index_bytes,
                                     std::uint64_t manifest_bytes, bool allow_large, const std::atomic<bool>& cancel) {
  // manifest.files is an ordered map, so entries are checked in name order.
  Content content;
  // The running total starts with the bytes already read for the index and manifest. It grows by
  // each declared size before that entry is read, so an oversized archive fails before its excess
  // is read.
  std::uint64_t total = index_bytes + manifest_bytes;
  for (const auto& [name, digest] : manifest.files) {
    auto reader = checked_entry(archive, name);
    if (!reader) return err(reader.error());
    const std::uint64_t declared = reader.value().declared_size();
    // Only "blobs/" entries count as originals. The largest is recorded even when it exceeds the
    // shared limit, because that check runs just after.
    if (name.starts_with(kBlobPrefix)) {
      content.largest_original = std::max(content.largest_original, declared);
      if (!allow_large && declared > kMaxSharedOriginalBytes) return err(ArchiveError::of(Kind::LocalOnlyMedia));
    }
    total += declared;
    if (total > kMaxArchiveBytes) return err(ArchiveError::invalid("archive exceeds the size limit"));
    if (name == kDocumentName) {
      auto document = read_document(reader.value(), digest);
      if (!document) return err(document.error());
      content.document = std::move(document).value();
    } else if (auto checked = check_streamed(reader.value(), digest, cancel); !checked) {
      return err(checked.error());
    }
  }
  return ok(std::move(content));
}

bool is_non_negative_integer(const json::Value& value) {
  // An integer stored as signed passes only when it is at least 0, so the unsigned get below
  // cannot wrap.
  return value.is_number_unsigned() || (value.is_number_integer() && value.get<std::int64_t>() >= 0);
}

// The document must be an object whose "version" equals the manifest's schema version. It may have
// no "localHistory" other than null. Its "objects" count, board count and library id must all
// equal the manifest's.
bool document_matches(const json::Value& document, const Manifest& manifest) {
  if (!document.is_object()) return false;
  const auto version = document.find("version");
  if (version == document.end() || !is_non_negative_integer(*version) ||
      version->get<std::uint64_t>() != manifest.schema_version) {
    return false;
  }
  const auto history = document.find("localHistory");
  if (history != document.end() && !history->is_null()) return false;
  const auto objects = document.find("objects");
  if (objects == document.end() || !objects->is_object() || objects->size() != manifest.objects) return false;
  return board_count(document) == manifest.boards && library_id_of(document) == manifest.library_id;
}

ArchiveResult<std::set<std::string>> checked_originals(const json::Value& document, const std::set<std::string>& names) {
  auto originals = media_refs(document);
  if (!originals) return err(originals.error());
  std::set<std::string> blobs;
  // Strips the "blobs/" prefix so entry names compare with the hashes the document references. For
  // example, "blobs/<hash>" becomes "<hash>".
  for (const std::string& name : names) {
    if (name.starts_with(kBlobPrefix)) blobs.insert(name.substr(kBlobPrefix.size()));
  }
  // Both directions are checked: a referenced original with no entry fails, and so does an entry
  // no object references.
  if (blobs != originals.value()) return err(ArchiveError::invalid("originals are missing or unreferenced"));
  return originals;
}

}  // namespace

ArchiveResult<ScannedArchive> scan_with_cancellation(const std::filesystem::path& path, bool allow_large,
                                                     const std::atomic<bool>& cancel) {
  // A cancel raised before the scan starts is reported without opening the file.
  if (cancel.load(std::memory_order_acquire)) return err(ArchiveError::of(Kind::Cancelled));
  auto source = zip::open_file_source(path);
  if (!source) return err(ArchiveError::from_io(source.error()));
  // The file size is checked against the archive limit before the container is parsed.
  if (source.value()->size() > kMaxArchiveBytes) return err(ArchiveError::invalid("archive exceeds the size limit"));
  auto opened = zip::Archive::open(std::move(source).value());
  if (!opened) return err(ArchiveError::from_zip(opened.error()));
  zip::Archive archive = std::move(opened).value();

  auto names = checked_names(archive);
  if (!names) return err(names.error());
  auto manifest_bytes = read_entry(archive, kManifestName);
  if (!manifest_bytes) return err(manifest_bytes.error());
  auto manifest = parse_manifest(as_text(manifest_bytes.value()));
  if (!manifest) return err(manifest.error());
  if (auto valid = check_manifest_values(manifest.value()); !valid) return err(valid.error());

  // The checksum index must also cover the manifest, so its own digest is added to the expected
  // map.
  std::map<std::string, std::string> expected = manifest.value().files;
  expected.emplace(kManifestName, media::digest(manifest_bytes.value()));
  auto index = read_entry(archive, kChecksumsName);
  if (!index) return err(index.error());
  if (auto matched = check_index(expected, index.value(), names.value()); !matched) return err(matched.error());

  auto content = check_entries(archive, manifest.value(), index.value().size(), manifest_bytes.value().size(),
                               allow_large, cancel);
  if (!content) return err(content.error());
  json::Value& document = content.value().document;
  if (!document_matches(document, manifest.value())) {
    return err(ArchiveError::invalid("workspace does not match its manifest"));
  }
  auto originals = checked_originals(document, names.value());
  if (!originals) return err(originals.error());
  if (auto project = check_project(document, manifest.value().project_root); !project) return err(project.error());

  // The opened archive moves into the result, so the file stays open for install or restore.
  return ok(ScannedArchive{std::move(document), manifest.value().project_root, std::move(archive),
                           std::move(originals).value(), content.value().largest_original});
}

}  // namespace mivora::archive
