#include "media/media.h"

#include "media/chunked_upload.h"
#include "media/media_digest.h"

#include <openssl/evp.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <system_error>

#include <mivora/media.h>

namespace mivora {

namespace {

namespace files = platform::files;
using files::IoError;
using files::IoResult;
using Kind = MediaError::Kind;
using ByteSpan = std::span<const std::uint8_t>;


// A verified copy streams through a few larger buffers, so that handing
// each one to the hashing thread costs little next to reading and writing it.
constexpr std::size_t kOverlappedBuffers = 4;
constexpr std::size_t kOverlappedBufferBytes = 16 * media_library::kStreamChunkBytes;
// An import from a file asks the kernel to copy this much at a time; each
// step tells the hasher how far the copy has come.
constexpr std::size_t kKernelCopyBytes = 16 * media_library::kStreamChunkBytes;

constexpr std::string_view kDataUrlPrefix = "data:image/";
constexpr std::string_view kDataUrlBase64Marker = ";base64";
constexpr std::string_view kPdfSignature = "%PDF-";
constexpr std::string_view kImageMimePrefix = "image/";

constexpr std::string_view kRiffTag = "RIFF";
constexpr std::string_view kWaveTag = "WAVE";
constexpr std::string_view kFtypTag = "ftyp";
constexpr std::string_view kQuicktimeBrand = "qt  ";
constexpr std::string_view kAudioMp4Brand = "M4A ";
constexpr std::string_view kAudiobookMp4Brand = "M4B ";
constexpr char kQuicktimeBrandLetter = 'q';
constexpr std::size_t kTagBytes = 4;
constexpr std::size_t kFtypOffset = 4;
constexpr std::size_t kFormOffset = 8;  // RIFF form type and ftyp brand alike

constexpr std::string_view kBase64Alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::size_t kBase64GroupChars = 4;
constexpr std::size_t kBase64GroupBytes = 3;
constexpr int kBase64BitsPerChar = 6;
constexpr int kBitsPerByte = 8;
constexpr int kFirstByteShift = 16;  // of a group's 24 bits
constexpr std::uint32_t kByteMask = 0xFF;
constexpr std::size_t kByteValues = 256;
constexpr std::int8_t kNotBase64 = -1;
// Bits of a group that a one- or two-character padding leaves unused; a
// canonical encoding keeps them zero.
constexpr std::uint32_t kUnusedBitsBeforeTwoPads = 0xFFFF;
constexpr std::uint32_t kUnusedBitsBeforeOnePad = 0xFF;

MediaError media_failure(Kind kind) { return MediaError::of(kind); }
MediaError io_failure(IoError error) { return MediaError::from_io(std::move(error)); }

std::string_view bytes_as_text(ByteSpan bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Hands exactly `length` bytes to `take_chunk`: `first` (already read), then
// the reader's bytes, never asking for more than one byte beyond `length`,
// which is how a longer reader is caught. Each chunk is read into the buffer
// `next_buffer` gives (all of one size, a multiple of the stream chunk);
// the first chunk tops `first` up to a whole buffer, so every later chunk
// lands on a chunk boundary of the output.
template <typename NextBuffer, typename TakeChunk>
IoResult<void> stream_exactly(files::Reader& reader, std::uint64_t length, ByteSpan first,
                              NextBuffer next_buffer, TakeChunk take_chunk) {
  std::span<std::uint8_t> buffer = next_buffer();
  std::copy(first.begin(), first.end(), buffer.begin());
  std::size_t held = first.size();
  std::uint64_t total = 0;
  const std::uint64_t limit = length + 1;
  for (bool ended = false; !ended;) {
    const std::uint64_t room = std::min<std::uint64_t>(buffer.size() - held, limit - total - held);
    auto count = reader.read(buffer.subspan(held, static_cast<std::size_t>(room)));
    if (!count) return err(count.error());
    ended = count.value() == 0 || total + held + count.value() == limit;
    const ByteSpan chunk(buffer.data(), held + count.value());
    held = 0;
    if (chunk.empty()) continue;
    total += chunk.size();
    if (total > length) return err(IoError::invalid_data("unexpected original size"));
    if (auto taken = take_chunk(chunk); !taken) return taken;
    if (!ended) buffer = next_buffer();
  }
  if (total != length) return err(IoError::unexpected_end("incomplete original"));
  return ok();
}

// The media hash of exactly `length` bytes (`first`, then the reader's, as
// stream_exactly hands them out).
IoResult<std::string> hash_stream(files::Reader& reader, std::uint64_t length, ByteSpan first) {
  std::vector<std::uint8_t> buffer(media_library::kStreamChunkBytes);
  media_library::Sha256 sha256;
  auto streamed = stream_exactly(
      reader, length, first, [&] { return std::span(buffer); },
      [&](ByteSpan chunk) -> IoResult<void> {
        sha256.update(chunk);
        return ok();
      });
  if (!streamed) return err(streamed.error());
  return ok(sha256.hex_digest());
}

// The same with each chunk written to `writer` on the way. The digest runs
// on a thread of its own over the chunk just written while the next one is
// read and written, so the pass takes as long as the slower of the two
// rather than both. A buffer is read into again only once it was hashed.
IoResult<std::string> hash_stream(files::Reader& reader, std::uint64_t length, ByteSpan first,
                                  files::Writer& writer) {
  std::array<std::vector<std::uint8_t>, kOverlappedBuffers> buffers;
  for (auto& buffer : buffers) buffer.resize(kOverlappedBufferBytes);
  media_library::HashingThread hasher;  // stops before the buffers go
  std::uint64_t handed = 0;
  auto next_buffer = [&] {
    if (handed >= buffers.size()) hasher.wait_until_hashed(handed - buffers.size() + 1);
    return std::span(buffers[handed % buffers.size()]);
  };
  auto streamed = stream_exactly(reader, length, first, next_buffer,
                                 [&](ByteSpan chunk) -> IoResult<void> {
                                   hasher.hash(chunk);
                                   ++handed;
                                   return writer.write(chunk);
                                 });
  if (!streamed) return err(streamed.error());
  return ok(hasher.hex_digest());
}

// Whether the kernel refused to copy between these two files at all, so the
// bytes must pass through this process instead.
bool kernel_copy_refused(const IoError& error) {
  return error.kind == IoError::Kind::System &&
         (error.code == EXDEV || error.code == EINVAL || error.code == EOPNOTSUPP || error.code == ENOSYS);
}

// Appends exactly `length` bytes to `temporary`: `first` (already read),
// then the reader's, asking for at most one byte beyond `length`, which is
// how a longer reader is caught. `copied` hears the running total after
// every step. A file is copied by the kernel, as `cp` does (one copy instead
// of a read into this process and a write back out); any other reader, or a
// file the kernel will not copy from, goes through one stream chunk.
template <typename Copied>
IoResult<void> append_exactly(files::Reader& reader, std::uint64_t length, ByteSpan first,
                              files::TempFile& temporary, Copied copied) {
  if (auto written = temporary.write(first); !written) return written;
  std::uint64_t total = first.size();
  copied(total);
  const std::uint64_t limit = length + 1;
  auto* source = dynamic_cast<files::File*>(&reader);
  std::vector<std::uint8_t> buffer;
  while (total < limit) {
    const std::uint64_t wanted = limit - total;
    IoResult<std::size_t> count = err(IoError::system(EXDEV, "copy"));
    if (source) {
      count = temporary.append_from(*source, static_cast<std::size_t>(std::min<std::uint64_t>(wanted, kKernelCopyBytes)));
      if (!count && kernel_copy_refused(count.error())) source = nullptr;
    }
    if (!source) {
      buffer.resize(media_library::kStreamChunkBytes);
      const std::span<std::uint8_t> room(buffer.data(), static_cast<std::size_t>(std::min<std::uint64_t>(wanted, buffer.size())));
      count = reader.read(room);
      if (count && count.value() > 0) {
        if (auto written = temporary.write(room.first(count.value())); !written) return written;
      }
    }
    if (!count) return err(count.error());
    if (count.value() == 0) break;
    total += count.value();
    if (total > length) return err(IoError::invalid_data("unexpected original size"));
    copied(total);
  }
  if (total != length) return err(IoError::unexpected_end("incomplete original"));
  return ok();
}

// Stores exactly `length` bytes (`first`, then the reader's) in `temporary`,
// flushed, and returns their media hash. The digest is read back from the
// file on a thread of its own behind the copy, so the copy and its flush to
// disk run beside the hashing rather than after it (measured on 512 MiB: the
// whole import then takes about as long as the slower of `cp` with its
// flush and hashing alone), and the hash names the bytes the file holds.
IoResult<std::string> store_hashed(files::Reader& reader, std::uint64_t length, ByteSpan first,
                                   files::TempFile& temporary) {
  media_library::TrailingHasher hasher(temporary.file());  // stops before the file goes
  auto appended = append_exactly(reader, length, first, temporary,
                                 [&](std::uint64_t total) { hasher.written(total); });
  if (!appended) return err(appended.error());
  if (auto synced = temporary.sync(); !synced) return err(synced.error());
  return hasher.hex_digest();
}

// Appends the reader's bytes to `bytes` until it ends or `bytes` holds
// `limit` bytes.
IoResult<void> read_to_end(files::Reader& reader, std::uint64_t limit, std::vector<std::uint8_t>& bytes) {
  while (bytes.size() < limit) {
    const std::size_t start = bytes.size();
    const std::size_t room = std::max(media_library::kStreamChunkBytes, bytes.capacity() - start);
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(room, limit - start));
    bytes.resize(start + wanted);
    auto count = reader.read(std::span(bytes).subspan(start));
    if (!count) return err(count.error());
    bytes.resize(start + count.value());
    if (count.value() == 0) break;
  }
  return ok();
}

// Reads the rest of `file` (at most one byte beyond the whole-read limit, so
// a grown file shows) and checks it against `hash`.
MediaResult<std::vector<std::uint8_t>> read_verified(files::File& file, std::string_view hash,
                                                     std::uint64_t expected_size) {
  constexpr std::uint64_t kLimit = media_library::kMaxWholeOriginalBytes + 1;
  std::vector<std::uint8_t> bytes;
  bytes.reserve(static_cast<std::size_t>(std::min(expected_size + 1, kLimit)));
  if (auto read = read_to_end(file, kLimit, bytes); !read) return err(io_failure(read.error()));
  if (!media::media_type(bytes) || media::digest(bytes) != hash) return err(media_failure(Kind::Missing));
  return ok(std::move(bytes));
}

constexpr std::array<std::int8_t, kByteValues> kBase64Values = [] {
  std::array<std::int8_t, kByteValues> values{};
  values.fill(kNotBase64);
  for (std::size_t index = 0; index < kBase64Alphabet.size(); ++index) {
    values[static_cast<unsigned char>(kBase64Alphabet[index])] = static_cast<std::int8_t>(index);
  }
  return values;
}();

// Standard Base64 in its one canonical form: padded, nothing outside the
// alphabet (no whitespace), zero bits where padding leaves bits unused.
std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
  if (text.size() % kBase64GroupChars != 0) return std::nullopt;
  const std::size_t padding = text.ends_with("==") ? 2 : text.ends_with("=") ? 1 : 0;
  std::vector<std::uint8_t> bytes;
  bytes.reserve(text.size() / kBase64GroupChars * kBase64GroupBytes);
  for (std::size_t start = 0; start < text.size(); start += kBase64GroupChars) {
    const bool last_group = start + kBase64GroupChars == text.size();
    const std::size_t characters = kBase64GroupChars - (last_group ? padding : 0);
    std::uint32_t group = 0;
    for (std::size_t index = 0; index < characters; ++index) {
      const int value = kBase64Values[static_cast<unsigned char>(text[start + index])];
      if (value < 0) return std::nullopt;
      group |= static_cast<std::uint32_t>(value)
               << (kBase64BitsPerChar * static_cast<int>(kBase64GroupChars - 1 - index));
    }
    if (characters == 2 && (group & kUnusedBitsBeforeTwoPads) != 0) return std::nullopt;
    if (characters == 3 && (group & kUnusedBitsBeforeOnePad) != 0) return std::nullopt;
    // n characters carry n - 1 whole bytes.
    for (int shift = kFirstByteShift, byte = 1; byte < static_cast<int>(characters);
         shift -= kBitsPerByte, ++byte) {
      bytes.push_back(static_cast<std::uint8_t>((group >> shift) & kByteMask));
    }
  }
  return bytes;
}

std::string encode_base64(ByteSpan bytes) {
  const std::size_t groups = (bytes.size() + kBase64GroupBytes - 1) / kBase64GroupBytes;
  std::string text(groups * kBase64GroupChars, '\0');
  const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes.data(),
                                      static_cast<int>(bytes.size()));
  text.resize(static_cast<std::size_t>(written));
  return text;
}

// The data URL's Base64 text, when the URL has the form of an image URL.
std::optional<std::string_view> data_url_payload(std::string_view data_url) {
  const std::size_t comma = data_url.find(',');
  if (comma == std::string_view::npos || comma < kDataUrlPrefix.size()) return std::nullopt;
  if (!data_url.starts_with(kDataUrlPrefix)) return std::nullopt;
  if (data_url.substr(comma - kDataUrlBase64Marker.size(), kDataUrlBase64Marker.size()) !=
      kDataUrlBase64Marker) {
    return std::nullopt;
  }
  std::string_view payload = data_url.substr(comma + 1);
  if (payload.size() > media_library::kMaxDataUrlPayloadBytes) return std::nullopt;
  return payload;
}

// Metadata of `path` itself, never of what a symbolic link points to.
std::optional<struct stat> entry_metadata(const std::filesystem::path& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) return std::nullopt;
  return status;
}

}  // namespace

std::string MediaError::display_text() const {
  switch (kind) {
    case Kind::InvalidImage: return "choose a PNG, JPEG, WebP or GIF image up to 5 MB";
    case Kind::Missing: return "the original file is missing or invalid";
    case Kind::Unsupported:
      return "choose a supported image, PDF, text, audio or video file within the size limit";
    case Kind::Size:
      return "Choose a supported file up to 64 MiB, or a WAV, MP4, M4A or MOV up to 1 GiB.";
    case Kind::Upload: return "The media import is incomplete or another file is already importing.";
    case Kind::Io: return "the original file could not be stored";
  }
  return "the original file could not be stored";
}

std::string MediaError::debug_text() const {
  switch (kind) {
    case Kind::InvalidImage: return "InvalidImage";
    case Kind::Missing: return "Missing";
    case Kind::Unsupported: return "Unsupported";
    case Kind::Size: return "Size";
    case Kind::Upload: return "Upload";
    case Kind::Io: return "Io(" + (io ? io->message : std::string()) + ")";
  }
  return "Io";
}

json::Value to_json(const MediaRef& stored) {
  return json::Value{{"hash", stored.hash}, {"mime", stored.mime}};
}

namespace media_library {

std::optional<std::string_view> stream_mime(std::span<const std::uint8_t> header) {
  if (header.size() < kStreamHeaderBytes) return std::nullopt;
  const std::string_view text = bytes_as_text(header.first(kStreamHeaderBytes));
  const std::string_view form = text.substr(kFormOffset, kTagBytes);
  if (text.starts_with(kRiffTag) && form == kWaveTag) return media::kAudioWav;
  if (text.substr(kFtypOffset, kTagBytes) != kFtypTag) return std::nullopt;
  if (form.front() == kQuicktimeBrandLetter) {
    return form == kQuicktimeBrand ? media::kVideoQuicktime : media::kVideoMp4;
  }
  if (form == kAudioMp4Brand || form == kAudiobookMp4Brand) return media::kAudioMp4;
  return media::kVideoMp4;
}

MediaResult<Original> open_original(const std::filesystem::path& path) {
  auto opened = files::File::open_read_nofollow(path);
  if (!opened) return err(media_failure(Kind::Missing));
  files::File file = std::move(opened).value();
  auto status = file.metadata();
  if (!status) return err(io_failure(status.error()));
  const auto size = static_cast<std::uint64_t>(status.value().st_size);
  if (!S_ISREG(status.value().st_mode) || size == 0 || size > kMaxOriginalBytes) {
    return err(media_failure(Kind::Missing));
  }
  std::array<std::uint8_t, kStreamHeaderBytes> header{};
  const std::span<std::uint8_t> present(header.data(), std::min<std::uint64_t>(size, header.size()));
  if (auto read = files::read_exact(file, present); !read) return err(io_failure(read.error()));
  if (auto sought = file.seek(0); !sought) return err(io_failure(sought.error()));
  std::optional<std::string_view> mime = stream_mime(present);
  if (!mime && size > kMaxWholeOriginalBytes) return err(media_failure(Kind::Missing));
  return ok(Original{size, mime, std::move(file)});
}

bool is_large_original(const std::filesystem::path& folder, std::string_view hash) {
  if (!media::valid_hash(hash)) return false;
  std::optional<struct stat> status = entry_metadata(folder / std::string(hash));
  return status && S_ISREG(status->st_mode) &&
         static_cast<std::uint64_t>(status->st_size) > kMaxWholeOriginalBytes;
}

MediaResult<std::vector<std::uint8_t>> verified_bytes(files::File& file, std::string_view hash) {
  return read_verified(file, hash, 0);
}

IoResult<std::string> copy_with_hash(files::Reader& reader, std::uint64_t length) {
  return hash_stream(reader, length, {});
}

}  // namespace media_library

MediaResult<void> Original::copy_verified(std::string_view hash, files::Writer* writer) && {
  Original original = std::move(*this);
  if (!original.stream_mime) {
    auto bytes = read_verified(original.file, hash, original.size);
    if (!bytes) return err(bytes.error());
    if (writer) {
      if (auto written = writer->write(bytes.value()); !written) return err(io_failure(written.error()));
    }
    return ok();
  }
  auto digest = writer ? hash_stream(original.file, original.size, {}, *writer)
                      : hash_stream(original.file, original.size, {});
  if (!digest) return err(io_failure(digest.error()));
  if (digest.value() != hash) return err(media_failure(Kind::Missing));
  return ok();
}

MediaStore::MediaStore(std::filesystem::path root)
    : root_(std::move(root)), uploads_(std::make_shared<UploadSlot>()) {}

// Runs once per process, before any store of this process begins, so the
// only temporaries still locked belong to other processes at work.
MediaResult<std::shared_ptr<MediaStore>> MediaStore::create(std::filesystem::path root) {
  std::error_code error;
  std::filesystem::create_directories(root, error);
  if (error) return err(io_failure(IoError::system(error.value(), "create folder " + root.string())));
  files::remove_abandoned_temporaries(root);
  return ok(std::make_shared<MediaStore>(std::move(root)));
}

MediaResult<Original> MediaStore::open(std::string_view hash) const {
  if (!media::valid_hash(hash)) return err(media_failure(Kind::Missing));
  return media_library::open_original(path_of(hash));
}

MediaResult<std::filesystem::path> MediaStore::local_path(std::string_view hash) const {
  auto opened = open(hash);
  if (!opened) return err(opened.error());
  return ok(path_of(hash));
}

bool MediaStore::has_file(std::string_view hash) const {
  if (!media::valid_hash(hash)) return false;
  std::optional<struct stat> status = entry_metadata(path_of(hash));
  if (!status || !S_ISREG(status->st_mode)) return false;
  const auto size = static_cast<std::uint64_t>(status->st_size);
  return size >= 1 && size <= media_library::kMaxOriginalBytes;
}

bool MediaStore::holds_intact(std::string_view hash) const {
  auto opened = open(hash);
  if (!opened) return false;
  Original& original = opened.value();
  auto digest = media_library::copy_with_hash(original.file, original.size);
  return digest && digest.value() == hash;
}

MediaResult<void> MediaStore::publish(files::TempFile temporary, std::string_view hash) const {
  if (!media::valid_hash(hash)) return err(media_failure(Kind::Missing));
  if (auto synced = temporary.sync(); !synced) return err(io_failure(synced.error()));
  auto placed = temporary.persist_new(hash);
  if (!placed) return err(io_failure(placed.error()));
  if (placed.value() == files::Placement::Moved) return ok();
  return settle_taken_name(temporary, hash);
}

// Another store of the same content won the name, or a copy stored earlier
// was damaged on disk since. A damaged copy gives way to the new bytes, once
// they are read back and match the name; a link or folder under the name
// was put there by no store and stays.
MediaResult<void> MediaStore::settle_taken_name(files::TempFile& temporary, std::string_view hash) const {
  std::optional<struct stat> existing = entry_metadata(path_of(hash));
  if (!existing || !S_ISREG(existing->st_mode)) return err(media_failure(Kind::Missing));
  if (holds_intact(hash)) return ok();
  auto written = temporary.file().metadata();
  if (!written) return err(io_failure(written.error()));
  if (auto rewound = temporary.file().seek(0); !rewound) return err(io_failure(rewound.error()));
  const auto written_size = static_cast<std::uint64_t>(written.value().st_size);
  auto digest = media_library::copy_with_hash(temporary.file(), written_size);
  if (!digest) return err(io_failure(digest.error()));
  if (digest.value() != hash) return err(media_failure(Kind::Missing));
  if (auto replaced = temporary.persist_replacing(path_of(hash)); !replaced) {
    return err(io_failure(replaced.error()));
  }
  return ok();
}

MediaResult<MediaRef> MediaStore::put_bytes(std::span<const std::uint8_t> bytes) const {
  std::optional<std::string_view> mime = media::media_type(bytes);
  if (!mime) return err(media_failure(Kind::Unsupported));
  MediaRef stored{media::digest(bytes), std::string(*mime)};
  if (has_file(stored.hash) && holds_intact(stored.hash)) return ok(std::move(stored));
  auto temporary = files::TempFile::create(root_);
  if (!temporary) return err(io_failure(temporary.error()));
  if (auto written = temporary.value().write(bytes); !written) return err(io_failure(written.error()));
  if (auto published = publish(std::move(temporary).value(), stored.hash); !published) {
    return err(published.error());
  }
  return ok(std::move(stored));
}

MediaResult<MediaRef> MediaStore::put(std::string_view data_url) const {
  std::optional<std::string_view> payload = data_url_payload(data_url);
  if (!payload) return err(media_failure(Kind::InvalidImage));
  std::optional<std::vector<std::uint8_t>> image = decode_base64(*payload);
  if (!image || image->size() > media_library::kMaxDataUrlImageBytes || !media::image_type(*image)) {
    return err(media_failure(Kind::InvalidImage));
  }
  return put_bytes(*image);
}

MediaResult<MediaRef> MediaStore::put_reader(files::Reader& reader, std::uint64_t length,
                                             std::optional<std::string_view> expected_hash) const {
  if (length == 0 || length > media_library::kMaxOriginalBytes) return err(media_failure(Kind::Size));
  std::array<std::uint8_t, media_library::kStreamHeaderBytes> header{};
  const std::span<std::uint8_t> present(header.data(), std::min<std::uint64_t>(length, header.size()));
  if (auto read = files::read_exact(reader, present); !read) return err(io_failure(read.error()));
  if (std::optional<std::string_view> mime = media_library::stream_mime(present)) {
    return put_stream(reader, length, present, *mime, expected_hash);
  }
  return put_whole(reader, length, present, expected_hash);
}

MediaResult<MediaRef> MediaStore::put_stream(files::Reader& reader, std::uint64_t length,
                                             std::span<const std::uint8_t> header, std::string_view mime,
                                             std::optional<std::string_view> expected_hash) const {
  auto temporary = files::TempFile::create(root_);
  if (!temporary) return err(io_failure(temporary.error()));
  auto digest = store_hashed(reader, length, header, temporary.value());
  if (!digest) return err(io_failure(digest.error()));
  MediaRef stored{std::move(digest).value(), std::string(mime)};
  if (expected_hash && *expected_hash != stored.hash) return err(media_failure(Kind::Missing));
  if (auto published = publish(std::move(temporary).value(), stored.hash); !published) {
    return err(published.error());
  }
  return ok(std::move(stored));
}

MediaResult<MediaRef> MediaStore::put_whole(files::Reader& reader, std::uint64_t length,
                                            std::span<const std::uint8_t> header,
                                            std::optional<std::string_view> expected_hash) const {
  if (length > media_library::kMaxWholeOriginalBytes) return err(media_failure(Kind::Size));
  std::vector<std::uint8_t> bytes;
  bytes.reserve(static_cast<std::size_t>(length + 1));
  bytes.assign(header.begin(), header.end());
  if (auto read = read_to_end(reader, length + 1, bytes); !read) return err(io_failure(read.error()));
  if (bytes.size() != length) return err(media_failure(Kind::Missing));
  if (expected_hash && media::digest(bytes) != *expected_hash) return err(media_failure(Kind::Missing));
  return put_bytes(bytes);
}

MediaResult<std::vector<std::uint8_t>> MediaStore::bytes(std::string_view hash) const {
  auto opened = open(hash);
  if (!opened) return err(opened.error());
  Original& original = opened.value();
  if (original.size > media_library::kMaxWholeOriginalBytes) return err(media_failure(Kind::Size));
  return read_verified(original.file, hash, original.size);
}

MediaResult<std::string> MediaStore::data_url(std::string_view hash) const {
  auto image = bytes(hash);
  if (!image) return err(image.error());
  std::optional<std::string_view> mime = media::image_type(image.value());
  if (!mime) return err(media_failure(Kind::Missing));
  return ok("data:" + std::string(*mime) + ";base64," + encode_base64(image.value()));
}

MediaResult<std::uint64_t> MediaStore::capture_original_size(std::string_view hash,
                                                             std::string_view declared_mime) const {
  auto opened = open(hash);
  if (!opened) return err(opened.error());
  Original& original = opened.value();
  if (original.stream_mime) {
    if (*original.stream_mime != declared_mime) return err(media_failure(Kind::Unsupported));
  } else {
    std::vector<std::uint8_t> sniffed(media_library::kCaptureSniffBytes);
    auto count = files::read_up_to(original.file, sniffed);
    if (!count) return err(io_failure(count.error()));
    sniffed.resize(count.value());
    const bool whole_text = declared_mime == media::kTextPlain &&
                            original.size <= media_library::kMaxCapturedTextBytes &&
                            original.size > sniffed.size();
    if (whole_text) {
      auto text = bytes(hash);
      if (!text) return err(text.error());
      if (media::media_type(text.value()) != media::kTextPlain) return err(media_failure(Kind::Unsupported));
      return ok(original.size);
    }
    if (media::media_type(sniffed) != declared_mime) return err(media_failure(Kind::Unsupported));
  }
  if (declared_mime.starts_with(kImageMimePrefix) && original.size > media_library::kMaxCapturedImageBytes) {
    return err(media_failure(Kind::Unsupported));
  }
  return ok(original.size);
}

MediaResult<Original> MediaStore::open_pdf(std::string_view hash) const {
  auto opened = open(hash);
  if (!opened) return err(opened.error());
  Original& original = opened.value();
  std::array<std::uint8_t, kPdfSignature.size()> signature{};
  if (auto read = files::read_exact(original.file, signature); !read) return err(io_failure(read.error()));
  if (bytes_as_text(signature) != kPdfSignature) return err(media_failure(Kind::Unsupported));
  if (auto sought = original.file.seek(0); !sought) return err(io_failure(sought.error()));
  return opened;
}

MediaResult<std::uint64_t> MediaStore::pdf_size(std::string_view hash) const {
  auto opened = open_pdf(hash);
  if (!opened) return err(opened.error());
  Original& original = opened.value();
  auto digest = media_library::copy_with_hash(original.file, original.size);
  if (!digest) return err(io_failure(digest.error()));
  if (digest.value() != hash) return err(media_failure(Kind::Missing));
  return ok(original.size);
}

MediaResult<std::vector<std::uint8_t>> MediaStore::pdf_range(std::string_view hash, std::uint64_t start,
                                                             std::uint64_t end) const {
  if (end <= start || end - start > media_library::kMaxPdfRangeBytes) return err(media_failure(Kind::Size));
  auto opened = open_pdf(hash);
  if (!opened) return err(opened.error());
  Original& original = opened.value();
  if (end > original.size) return err(media_failure(Kind::Size));
  if (auto sought = original.file.seek(start); !sought) return err(io_failure(sought.error()));
  std::vector<std::uint8_t> range(static_cast<std::size_t>(end - start));
  if (auto read = files::read_exact(original.file, range); !read) return err(io_failure(read.error()));
  return ok(std::move(range));
}

}  // namespace mivora
