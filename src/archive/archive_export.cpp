/*
 * Exports a workspace document and its media originals as a ZIP archive. export_archive checks the
 * cancel flag, project and format version, clears abandoned temporaries, and compares the
 * estimated size with free space. Then write_archive fills a temporary file through BufferedWriter
 * and Writer in a fixed order: inline images moved into the media store, one page per object, the
 * original blobs, the document itself, and finally the manifest and checksum index, which list the
 * entries already written. The archive is finished, flushed, synced, scanned back and only then
 * put in place. run_export wraps this behind a path dialog, and ExportGuard lets one export run at
 * a time through a shared cancel flag.
 */
#include "archive/archive_export.h"

#include <sys/statvfs.h>

#include <cerrno>
#include <chrono>
#include <limits>
#include <utility>

#include <mivora/json.h>
#include <mivora/media.h>

#include "archive/archive_scan.h"

namespace mivora::archive {

namespace {

namespace files = platform::files;
using Kind = ArchiveError::Kind;

// Entries reach the file through this buffer: the ZIP writer emits headers
// in pieces of a few bytes, and an archive may hold 25,000 entries.
constexpr std::size_t kWriteBufferBytes = 262'144;
// How every archive written here begins: the local header of its first entry.
constexpr std::string_view kZipLocalHeaderSignature{"PK\x03\x04", 4};

// Gathers small writes; if the next piece would overflow the buffer it flushes first. Example:
// with 262,100 bytes held, a 100-byte write flushes them and then holds the 100. It has no
// destructor flush, so the caller must call flush after the last write.
class BufferedWriter final : public files::Writer {
 public:
  explicit BufferedWriter(files::Writer& sink) : sink_(&sink) { buffer_.reserve(kWriteBufferBytes); }

  files::IoResult<void> write(std::span<const std::uint8_t> bytes) override {
    if (buffer_.size() + bytes.size() > kWriteBufferBytes) {
      if (auto flushed = flush(); !flushed) return flushed;
    }
    // Reaching this line means the buffer was just flushed or was already empty, so a large piece
    // written straight through still lands after everything before it.
    if (bytes.size() >= kWriteBufferBytes) return sink_->write(bytes);
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
    return ok();
  }

  files::IoResult<void> flush() {
    if (buffer_.empty()) return ok();
    // The buffer is cleared even when the write fails; the failure is returned to the caller.
    auto written = sink_->write(buffer_);
    buffer_.clear();
    return written;
  }

 private:
  files::Writer* sink_;
  std::vector<std::uint8_t> buffer_;
};

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

bool cancelled(const std::atomic<bool>& cancel) { return cancel.load(std::memory_order_acquire); }

// Zero when the material is not an object, lacks the key, or holds a non-string there.
std::uint64_t string_length(const json::Value& material, std::string_view key) {
  if (!material.is_object()) return 0;
  const auto found = material.find(key);
  return found != material.end() && found->is_string() ? found->get_ref<const std::string&>().size() : 0;
}

// 1 or 2 as a JSON integer; 1.0 and "2" are not versions.
std::optional<std::uint32_t> workspace_version(const json::Value& document) {
  if (!document.is_object()) return std::nullopt;
  const auto version = document.find("version");
  if (version == document.end() || !version->is_number_integer()) return std::nullopt;
  // A JSON integer is held as either signed or unsigned, so each form is read on its own; −1 takes
  // the signed branch and is rejected.
  if (version->is_number_unsigned()) {
    const auto number = version->get<std::uint64_t>();
    if (number == 1 || number == 2) return static_cast<std::uint32_t>(number);
    return std::nullopt;
  }
  const auto number = version->get<std::int64_t>();
  if (number == 1 || number == 2) return static_cast<std::uint32_t>(number);
  return std::nullopt;
}

std::uint64_t unix_seconds_now() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
  // A clock set before the epoch gives 0 rather than wrapping.
  return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

// Every inline image becomes a stored original named in "mediaHash"; one
// beside an existing "mediaHash" is dropped.
ArchiveResult<void> store_inline_images(json::Value& document, const MediaStore& media) {
  // operator[] inserts a null "objects" when it is absent, which then becomes an empty object, so
  // such a document exports with no pages. This edits the document, which export_archive took by
  // value.
  json::Value& objects = document["objects"];
  if (objects.is_null()) objects = json::Value::object();
  if (!objects.is_object()) return err(ArchiveError::invalid("missing materials"));
  for (auto& [id, material] : objects.items()) {
    if (!material.is_object()) return err(ArchiveError::invalid("invalid material"));
    const auto image = material.find("image");
    if (image == material.end()) continue;
    // The image is taken out before the mediaHash check, so it is dropped in both cases.
    json::Value removed = std::move(*image);
    material.erase(image);
    if (material.contains("mediaHash")) continue;
    if (!removed.is_string()) return err(ArchiveError::invalid("invalid original"));
    auto stored = media.put(removed.get_ref<const std::string&>());
    if (!stored) return err(ArchiveError::from_media(stored.error()));
    material["mediaHash"] = stored.value().hash;
  }
  return ok();
}

// Pages are numbered in the iteration order of "objects", not by id: the third object becomes the
// prefix followed by "2.md".
ArchiveResult<void> write_pages(Writer& writer, const json::Value& document) {
  std::uint64_t number = 0;
  for (const auto& [id, material] : document["objects"].items()) {
    const std::string name = std::string(kPagePrefix) + std::to_string(number++) + ".md";
    if (auto added = writer.entry(name, readable_page(material, document)); !added) return added;
  }
  return ok();
}

ArchiveResult<void> write_originals(Writer& writer, const json::Value& document, const MediaStore& media) {
  auto originals = media_refs(document);
  if (!originals) return err(originals.error());
  for (const std::string& hash : originals.value()) {
    if (auto added = writer.original(hash, media); !added) return added;
  }
  return ok();
}

// The manifest's file list is copied before the manifest is added, so it omits itself. The
// checksum index is built after it, so it includes the manifest but not itself.
ArchiveResult<void> write_manifest_and_index(Writer& writer, const json::Value& document, std::uint32_t version,
                                             const std::optional<std::string>& project_root) {
  Manifest manifest;
  manifest.schema_version = version;
  manifest.library_id = library_id_of(document);
  manifest.exported_at_unix = unix_seconds_now();
  manifest.objects = document["objects"].size();
  manifest.boards = board_count(document);
  manifest.project_root = project_root;
  manifest.files = writer.files();
  if (auto added = writer.entry(kManifestName, manifest_text(manifest)); !added) return added;
  return writer.entry(kChecksumsName, checksum_index(writer.files()));
}

// Everything from the first entry to the flushed file; the temporary file
// is the caller's to publish or drop.
ArchiveResult<void> write_archive(files::TempFile& temporary, json::Value& document, std::uint32_t version,
                                  const MediaStore& media, const std::optional<std::string>& project_root,
                                  const std::atomic<bool>& cancel, const WriterLimits& limits) {
  BufferedWriter buffered(temporary);
  Writer writer(buffered, cancel, limits);
  // The inline images are stored first so that the serialized document carries mediaHash in place
  // of image. finish must run before flush because closing the ZIP writes its last bytes through
  // the buffer; sync follows so the data is on disk before the scan.
  if (auto stored = store_inline_images(document, media); !stored) return stored;
  if (auto pages = write_pages(writer, document); !pages) return pages;
  if (auto originals = write_originals(writer, document, media); !originals) return originals;
  if (auto added = writer.entry(kDocumentName, json::serialize(document)); !added) return added;
  if (auto listed = write_manifest_and_index(writer, document, version, project_root); !listed) return listed;
  if (auto finished = writer.finish(); !finished) return finished;
  if (auto flushed = buffered.flush(); !flushed) return err(ArchiveError::from_io(flushed.error()));
  if (auto synced = temporary.sync(); !synced) return err(ArchiveError::from_io(synced.error()));
  return ok();
}

}  // namespace

json::Value to_json(const Estimate& estimate) {
  return json::Value{{"minimum_bytes", estimate.minimum_bytes}, {"missing", estimate.missing}};
}

// A floor: the compact document, plus each present original's size, plus every title and body
// again for the pages. Example: a 2,000-byte document, one 50,000-byte original, and a material
// with a 10-byte title and a 90-byte body give 52,100. A missing original is collected here; any
// other media error ends the estimate.
ArchiveResult<Estimate> estimate(const json::Value& document, const MediaStore& media) {
  Estimate result;
  result.minimum_bytes = json::serialize(document).size();
  auto originals = media_refs(document);
  if (!originals) return err(originals.error());
  for (const std::string& hash : originals.value()) {
    auto opened = media.open(hash);
    if (opened) {
      result.minimum_bytes += opened.value().size;
    } else if (opened.error().kind == MediaError::Kind::Missing) {
      result.missing.push_back(hash);
    } else {
      return err(ArchiveError::from_media(opened.error()));
    }
  }
  for (const auto& [id, material] : document["objects"].items()) {
    result.minimum_bytes += string_length(material, "title") + string_length(material, "body");
  }
  return ok(std::move(result));
}

bool has_free_space(std::uint64_t available_blocks, std::uint64_t fragment_size, std::uint64_t needed) {
  // A product that would pass 64 bits counts as enough. A zero fragment size gives 0 available
  // bytes, which is enough only when 0 bytes are needed.
  if (fragment_size != 0 && available_blocks > std::numeric_limits<std::uint64_t>::max() / fragment_size) {
    return true;
  }
  return available_blocks * fragment_size >= needed;
}

files::IoResult<std::uint64_t> free_space(const std::filesystem::path& folder) {
  struct statvfs status {};
  if (::statvfs(folder.c_str(), &status) != 0) {
    return err(files::IoError::system(errno, "read the free space of " + folder.string()));
  }
  const std::uint64_t blocks = status.f_bavail;
  const std::uint64_t fragment = status.f_frsize;
  // Same overflow guard: the product saturates at the largest 64-bit value.
  if (fragment != 0 && blocks > std::numeric_limits<std::uint64_t>::max() / fragment) {
    return ok(std::numeric_limits<std::uint64_t>::max());
  }
  return ok(blocks * fragment);
}

// The running total grows before the checks, so an entry that crosses the
// limit is refused at that entry.
ArchiveResult<void> Writer::admit(std::string_view name, std::uint64_t size) {
  // The check against max_entries runs before the new name is recorded, so exactly max_entries
  // entries fit: with a limit of 3 and three recorded, the fourth is refused.
  bytes_ += size;
  auto limit = entry_limit(name);
  if (!limit) return err(limit.error());
  if (size > limit.value() || bytes_ > limits_.max_total_bytes || files_.size() >= limits_.max_entries) {
    return err(ArchiveError::invalid("archive size exceeds the format limit"));
  }
  // The ZIP entry is opened only after every limit passed.
  if (auto started = zip_.start_entry(name); !started) return err(ArchiveError::from_zip(started.error()));
  return ok();
}

ArchiveResult<void> Writer::entry(std::string_view name, std::span<const std::uint8_t> bytes) {
  if (cancelled(*cancel_)) return err(ArchiveError::of(Kind::Cancelled));
  if (auto admitted = admit(name, bytes.size()); !admitted) return admitted;
  if (auto written = zip_.write(bytes); !written) return err(ArchiveError::from_io(written.error()));
  // insert_or_assign means a repeated name keeps only the latest digest.
  files_.insert_or_assign(std::string(name), media::digest(bytes));
  return ok();
}

ArchiveResult<void> Writer::entry(std::string_view name, std::string_view text) {
  return entry(name, bytes_of(text));
}

// The store reports the size used for admission; the copy goes through CancellableWriter, so a
// cancel is seen mid-copy, and copy_verified checks the bytes against the hash. The hash itself is
// then recorded as the entry's checksum.
ArchiveResult<void> Writer::original(std::string_view hash, const MediaStore& media) {
  const std::string name = std::string(kBlobPrefix) + std::string(hash);
  auto opened = media.open(hash);
  if (!opened) return err(ArchiveError::from_media(opened.error()));
  if (cancelled(*cancel_)) return err(ArchiveError::of(Kind::Cancelled));
  if (auto admitted = admit(name, opened.value().size); !admitted) return admitted;
  CancellableWriter cancellable(zip_, *cancel_);
  if (auto copied = std::move(opened).value().copy_verified(hash, &cancellable); !copied) {
    return err(ArchiveError::from_media(copied.error()));
  }
  files_.insert_or_assign(name, std::string(hash));
  return ok();
}

ArchiveResult<void> Writer::finish() {
  if (auto finished = zip_.finish(); !finished) return err(ArchiveError::from_zip(finished.error()));
  return ok();
}

ArchiveResult<void> export_archive(const std::filesystem::path& destination, json::Value document,
                                   const MediaStore& media, const std::optional<std::string>& project_root,
                                   const std::atomic<bool>& cancel, const ExportOptions& options) {
  if (cancelled(cancel)) return err(ArchiveError::of(Kind::Cancelled));
  if (auto project = check_project(document, project_root); !project) return project;
  const std::optional<std::uint32_t> version = workspace_version(document);
  if (!version) return err(ArchiveError::invalid("unsupported workspace format"));
  const std::filesystem::path folder = destination.parent_path();
  // A bare name such as "out.zip" has an empty parent path and is rejected.
  if (folder.empty() || !destination.has_filename()) return err(ArchiveError::invalid("invalid destination"));
  // Archives that killed exports left half-written here take up space that
  // this one may need.
  files::remove_abandoned_temporaries(folder, kZipLocalHeaderSignature);

  auto needed = estimate(document, media);
  if (!needed) return err(needed.error());
  // Missing originals and a lack of space both fail before any file is created.
  if (!needed.value().missing.empty()) return err(ArchiveError::invalid("some managed originals are missing"));
  auto available = options.free_space(folder);
  if (!available) return err(ArchiveError::from_io(available.error()));
  if (available.value() < needed.value().minimum_bytes) return err(ArchiveError::of(Kind::DiskSpace));

  // The temporary file is made in the destination's own folder, the one whose space was just
  // checked.
  auto temporary = files::TempFile::create(folder);
  if (!temporary) return err(ArchiveError::from_io(temporary.error()));
  if (auto written = write_archive(temporary.value(), document, *version, media, project_root, cancel,
                                   options.limits);
      !written) {
    return written;
  }
  // The finished file is read back before publishing; a scan failure returns with the destination
  // untouched.
  if (auto scanned = scan_with_cancellation(temporary.value().path(), true, cancel); !scanned) {
    return err(scanned.error());
  }
  // Checked again so that a cancel arriving during the scan still stops the replacement.
  if (cancelled(cancel)) return err(ArchiveError::of(Kind::Cancelled));
  if (auto placed = temporary.value().persist_replacing(destination); !placed) {
    return err(ArchiveError::from_io(placed.error()));
  }
  return ok();
}

bool has_zip_extension(const std::filesystem::path& path) {
  // The extension includes its dot, hence four characters: ".ZIP" lowers to "zip" and passes,
  // while ".zips" and a name without an extension fail.
  const std::string extension = path.extension().string();
  if (extension.size() != 4) return false;
  for (std::size_t index = 0; index < 3; ++index) {
    const char c = extension[index + 1];
    const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower != kFilterExtension[index]) return false;
  }
  return true;
}

Result<bool, std::string> run_export(const ChooseArchivePath& choose, json::Value document,
                                     const std::optional<std::string>& project_root, const MediaStore& media,
                                     const std::atomic<bool>& cancel, const ExportOptions& options) {
  // The suggested name depends on whether a project root is given; the dialog's failure text
  // passes through unchanged.
  auto chosen = choose(project_root ? kProjectFileName : kWorkspaceFileName);
  if (!chosen) return err(chosen.error());
  if (!chosen.value()) return ok(false);
  const std::filesystem::path& path = *chosen.value();
  if (!has_zip_extension(path)) return err(std::string(kNotZipText));
  auto exported = export_archive(path, std::move(document), media, project_root, cancel, options);
  if (exported) return ok(true);
  // A failure that comes after a cancel reports false rather than its text.
  if (cancelled(cancel)) return ok(false);
  return err(exported.error().display_text());
}

// The flag is shared, so an export keeps reading it even after finish drops the guard's copy.
Result<std::shared_ptr<std::atomic<bool>>, std::string> ExportGuard::start() {
  auto flag = std::make_shared<std::atomic<bool>>(false);
  std::lock_guard lock(mutex_);
  // While a flag is held, a second start is refused with kBusyText and the running export keeps
  // its flag.
  if (active_) return err(std::string(kBusyText));
  active_ = flag;
  return ok(std::move(flag));
}

void ExportGuard::finish() {
  std::lock_guard lock(mutex_);
  active_.reset();
}

void ExportGuard::cancel() {
  std::lock_guard lock(mutex_);
  // Only the running export's flag is set; after finish this does nothing. Export reads the flag
  // with acquire loads.
  if (active_) active_->store(true, std::memory_order_seq_cst);
}

}  // namespace mivora::archive
