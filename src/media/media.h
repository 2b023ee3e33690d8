// The media library: every file a workspace refers to (originals, images
// from data URLs, posters, previews, still frames, extracted audio), each
// stored once in one flat folder under its media hash and never changed once
// it is there; only a copy damaged on disk is replaced, by a store of the
// bytes its name promises. Documents, captures, archives, backups and sync
// refer to originals only by hash.
//
// Stream types (WAV, MP4 audio, QuickTime, other MP4, known by their first 12
// bytes) may be up to 1 GiB and are stored, copied and verified in chunks,
// never held whole; an import from a file is copied by the kernel and its
// digest read back from the stored bytes. Everything else is at most 64 MiB
// and handled whole in memory.
// Whole reads and copies are verified against the hash, so a changed byte on
// disk is reported as a missing original, never served as good; byte-range
// reads serve the stored bytes as they are.
//
// Threads: every operation is blocking and takes no lock; any number of
// threads may store, check, read and copy at once. Two stores of the same
// content race harmlessly: the no-overwrite move lets one place the file and
// the other finds the name taken by an intact copy. Nothing here throws.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <mivora/json_fwd.h>
#include <mivora/result.h>

#include "platform/files.h"

namespace mivora {

struct MediaError {
  enum class Kind { InvalidImage, Missing, Unsupported, Size, Upload, Io };

  Kind kind;
  // The underlying failure, for Io only.
  std::optional<platform::files::IoError> io;

  static MediaError of(Kind kind) { return {kind, std::nullopt}; }
  static MediaError from_io(platform::files::IoError error) { return {Kind::Io, std::move(error)}; }

  // What every media command shows.
  std::string display_text() const;
  // The variant's name, with the I/O error in parentheses for Io.
  std::string debug_text() const;
};

template <typename T>
using MediaResult = Result<T, MediaError>;

// A stored original: its hash and the media type sniffed from its content.
struct MediaRef {
  std::string hash;
  std::string mime;

  bool operator==(const MediaRef&) const = default;
};
// {"hash", "mime"}.
json::Value to_json(const MediaRef& stored);

// One opened original, positioned at its first byte; its file closes when it ends.
struct Original {
  // From the file's metadata at opening: 1 to kMaxOriginalBytes.
  std::uint64_t size = 0;
  // Present only for a stream type.
  std::optional<std::string_view> stream_mime;
  platform::files::File file;

  // Copies the original to `writer` (none: only verifies) and checks the
  // copy against `hash`. A stream type reaches the writer chunk by chunk
  // before its digest is known, so a failed copy leaves partial output that
  // the caller discards. Failures: Io, Missing (the bytes do not match).
  MediaResult<void> copy_verified(std::string_view hash, platform::files::Writer* writer) &&;
};

namespace media_library {

// The library's folder, beside the workspace database: the store looks there
// for the originals a synced edit brings in.
inline constexpr std::string_view kFolderName = "media";
inline constexpr std::uint64_t kMaxOriginalBytes = 1'073'741'824;     // 1 GiB
inline constexpr std::uint64_t kMaxWholeOriginalBytes = 67'108'864;  // 64 MiB
inline constexpr std::size_t kStreamChunkBytes = 65'536;
inline constexpr std::size_t kStreamHeaderBytes = 12;
inline constexpr std::size_t kMaxDataUrlImageBytes = 5'242'880;
// The Base64 text of kMaxDataUrlImageBytes, padded.
inline constexpr std::size_t kMaxDataUrlPayloadBytes = 6'990'508;
inline constexpr std::size_t kMaxCapturedImageBytes = 5'242'880;
inline constexpr std::size_t kMaxCapturedTextBytes = 1'048'576;
inline constexpr std::size_t kCaptureSniffBytes = 65'536;
inline constexpr std::uint64_t kMaxPdfRangeBytes = 1'048'576;

// The stream type named by a file's first bytes (at most 12 are looked at;
// fewer than 12 never name one).
std::optional<std::string_view> stream_mime(std::span<const std::uint8_t> header);

// Opens an original by path, never through a symbolic link. Missing for
// anything that cannot be opened, is not a regular file, is empty, over
// 1 GiB, or over 64 MiB without being a stream type; Io for a failing read.
MediaResult<Original> open_original(const std::filesystem::path& path);

// Whether `folder` holds a regular file (not a symbolic link) named `hash`
// of more than 64 MiB. Reads metadata only.
bool is_large_original(const std::filesystem::path& folder, std::string_view hash);

// The bytes from the file's position to its end (at most 64 MiB), checked
// against `hash`. Failures: Io, Missing.
MediaResult<std::vector<std::uint8_t>> verified_bytes(platform::files::File& file,
                                                      std::string_view hash);

// The media hash of exactly `length` bytes read from `reader` in 64 KiB
// chunks: more is InvalidData ("unexpected original size"), fewer is
// UnexpectedEnd ("incomplete original"); read errors pass through.
platform::files::IoResult<std::string> copy_with_hash(platform::files::Reader& reader,
                                                      std::uint64_t length);

}  // namespace media_library

class UploadSlot;

class MediaStore {
 public:
  // Creates `root` with its missing parents (an existing folder is fine)
  // and removes the temporary files that killed stores left there; a
  // failure to create is Io. Called once, at start.
  static MediaResult<std::shared_ptr<MediaStore>> create(std::filesystem::path root);

  explicit MediaStore(std::filesystem::path root);

  const std::filesystem::path& root() const { return root_; }
  // The one chunked upload of originals over 64 MiB (chunked_upload.h).
  UploadSlot& uploads() const { return *uploads_; }

  // Every operation below treats a text that is not a media hash as an
  // absent original, so no name can reach outside the root folder.

  // Failures: Missing, Io.
  MediaResult<Original> open(std::string_view hash) const;
  // The original's path, after opening it as `open` does.
  MediaResult<std::filesystem::path> local_path(std::string_view hash) const;
  // A regular file (not a symbolic link) of 1 byte to 1 GiB under `hash`;
  // reads metadata only.
  bool has_file(std::string_view hash) const;

  // Gives a written temporary file in the root folder the name `hash`. A
  // name already taken by an intact original counts as stored; a regular
  // file there whose content no longer matches the name is replaced, in one
  // atomic step, by the temporary once its bytes are read back and match;
  // a link or folder there stays and is Missing. Failures: Missing, Io.
  MediaResult<void> publish(platform::files::TempFile temporary, std::string_view hash) const;

  // Stores content that media::media_type names; nothing is written when an
  // intact copy is stored already. Failures: Unsupported, Io, Missing.
  MediaResult<MediaRef> put_bytes(std::span<const std::uint8_t> bytes) const;
  // Stores the PNG, JPEG, GIF or WebP image of a "data:image/…;base64," URL
  // (at most 5 MiB decoded); the stored type is the sniffed one.
  // Failures: InvalidImage, then those of put_bytes.
  MediaResult<MediaRef> put(std::string_view data_url) const;
  // Stores exactly `length` bytes from `reader`, checked against
  // `expected_hash` when given. Failures: Size, Io, Missing, Unsupported.
  MediaResult<MediaRef> put_reader(platform::files::Reader& reader, std::uint64_t length,
                                   std::optional<std::string_view> expected_hash) const;

  // The whole verified original, at most 64 MiB. Failures: Size, Io, Missing.
  MediaResult<std::vector<std::uint8_t>> bytes(std::string_view hash) const;
  // An image original as "data:<type>;base64,…". Failures: those of bytes;
  // Missing when it is no image.
  MediaResult<std::string> data_url(std::string_view hash) const;
  // The size of an original that a capture declares to be of type
  // `declared_mime`, after checking the claim. Failures: Missing, Io, Unsupported.
  MediaResult<std::uint64_t> capture_original_size(std::string_view hash,
                                                   std::string_view declared_mime) const;

  // Opens an original that begins "%PDF-", positioned at its first byte.
  // Failures: Missing, Io, Unsupported.
  MediaResult<Original> open_pdf(std::string_view hash) const;
  // The PDF's size after checking its whole content against the hash.
  MediaResult<std::uint64_t> pdf_size(std::string_view hash) const;
  // Bytes [start, end) of a PDF, unverified; 1 byte to 1 MiB within the file,
  // else Size.
  MediaResult<std::vector<std::uint8_t>> pdf_range(std::string_view hash, std::uint64_t start,
                                                   std::uint64_t end) const;

 private:
  std::filesystem::path path_of(std::string_view hash) const { return root_ / std::string(hash); }
  // Whether the original under `hash` opens and its bytes match the name;
  // a failure to open or read counts as no.
  bool holds_intact(std::string_view hash) const;
  MediaResult<void> settle_taken_name(platform::files::TempFile& temporary, std::string_view hash) const;
  MediaResult<MediaRef> put_stream(platform::files::Reader& reader, std::uint64_t length,
                                   std::span<const std::uint8_t> header, std::string_view mime,
                                   std::optional<std::string_view> expected_hash) const;
  MediaResult<MediaRef> put_whole(platform::files::Reader& reader, std::uint64_t length,
                                  std::span<const std::uint8_t> header,
                                  std::optional<std::string_view> expected_hash) const;

  std::filesystem::path root_;
  std::shared_ptr<UploadSlot> uploads_;
};

}  // namespace mivora
