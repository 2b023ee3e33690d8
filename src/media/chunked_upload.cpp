/*
 * Keeps the process's single chunked upload behind a mutex and gives each upload a random
 * version-4 id. begin drops an upload idle past abandoned_after, then opens a temporary file in
 * the media root; append sniffs the first chunk's type, then writes and hashes each chunk in
 * arrival order; finish takes the upload out under the lock and publishes it by hash outside it;
 * cancel drops it. Each step runs through locked, which refuses all work once a step has thrown.
 */
#include "media/chunked_upload.h"

#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <cctype>

#include "media/media_digest.h"

namespace mivora {

namespace {

namespace files = platform::files;
using Kind = MediaError::Kind;

constexpr std::size_t kUuidBytes = 16;
constexpr std::size_t kUuidHyphenatedLength = 36;
constexpr std::size_t kUuidSimpleLength = 32;
// Offsets of the four hyphens in the 36-character form, which splits the digits 8-4-4-4-12.
constexpr std::array<std::size_t, 4> kHyphenPositions = {8, 13, 18, 23};
constexpr std::size_t kVersionByte = 6;
constexpr std::size_t kVariantByte = 8;
constexpr unsigned char kVersion4 = 0x40;
constexpr unsigned char kVersionMask = 0x0f;
constexpr unsigned char kVariantRfc4122 = 0x80;
constexpr unsigned char kVariantMask = 0x3f;
constexpr std::string_view kHexDigits = "0123456789abcdef";
constexpr int kBitsPerHexDigit = 4;
constexpr std::uint8_t kLowNibbleMask = 0x0F;

MediaError upload_failure(Kind kind) { return MediaError::of(kind); }

bool is_hex_digit(char character) {
  return (character >= '0' && character <= '9') || (character >= 'a' && character <= 'f') ||
         (character >= 'A' && character <= 'F');
}

// Sixteen random bytes, with a hyphen written before bytes 4, 6, 8 and 10 and two lower-case hex
// digits per byte. Gives nullopt when the random source fails, and begin then answers Upload.
std::optional<std::string> new_id() {
  std::array<unsigned char, kUuidBytes> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) return std::nullopt;
  // Byte 6 0xff becomes (0xff & 0x0f) | 0x40 = 0x4f, so the third group starts with '4'. Byte 8
  // 0xff becomes 0x3f | 0x80 = 0xbf.
  bytes[kVersionByte] = static_cast<unsigned char>((bytes[kVersionByte] & kVersionMask) | kVersion4);
  bytes[kVariantByte] = static_cast<unsigned char>((bytes[kVariantByte] & kVariantMask) | kVariantRfc4122);
  std::string text;
  for (std::size_t index = 0; index < bytes.size(); ++index) {
    if (index == 4 || index == 6 || index == 8 || index == 10) text += '-';
    text += kHexDigits[bytes[index] >> kBitsPerHexDigit];
    text += kHexDigits[bytes[index] & kLowNibbleMask];
  }
  return text;
}

}  // namespace

namespace chunked_upload {

std::optional<std::string> canonical_id(std::string_view text) {
  std::string digits;
  if (text.size() == kUuidHyphenatedLength) {
    for (std::size_t index = 0; index < text.size(); ++index) {
      // An index must hold '-' exactly when it is one of the four hyphen offsets. A hyphen at
      // index 7, or a digit at index 8, rejects the text.
      bool hyphen_place = std::find(kHyphenPositions.begin(), kHyphenPositions.end(), index) != kHyphenPositions.end();
      if (hyphen_place != (text[index] == '-')) return std::nullopt;
      if (!hyphen_place) digits += text[index];
    }
  } else if (text.size() == kUuidSimpleLength) {
    digits = text;
  } else {
    return std::nullopt;
  }
  std::string canonical;
  // Both accepted forms reach this loop, so the hex check covers each of them. Hyphens go back in
  // after 8, 12, 16 and 20 digits and every digit is lower-cased, so upper-case and hyphen-free
  // input give the same id.
  for (std::size_t index = 0; index < digits.size(); ++index) {
    if (!is_hex_digit(digits[index])) return std::nullopt;
    if (index == 8 || index == 12 || index == 16 || index == 20) canonical += '-';
    canonical += static_cast<char>(std::tolower(static_cast<unsigned char>(digits[index])));
  }
  return canonical;
}

}  // namespace chunked_upload

// received counts the bytes accepted so far and never exceeds length. last_heard is set by begin
// and by each accepted chunk.
struct UploadSlot::Upload {
  std::string id;
  std::optional<std::string_view> mime;
  media_library::Sha256 hasher;
  std::uint64_t length = 0;
  std::uint64_t received = 0;
  files::TempFile file;
  std::chrono::steady_clock::time_point last_heard;
};

UploadSlot::UploadSlot(UploadLimits limits, Clock clock) : limits_(limits), clock_(std::move(clock)) {}

UploadSlot::~UploadSlot() = default;

// Runs one check-and-update step under the lock. A step that ends by an
// exception leaves the slot in a state nobody can vouch for, so from then on
// every operation is refused instead of touching it.
template <typename Step>
auto UploadSlot::locked(Step step) -> decltype(step()) {
  std::lock_guard lock(mutex_);
  if (broken_) return err(upload_failure(Kind::Upload));
  try {
    return step();
  } catch (...) {
    broken_ = true;
    return err(upload_failure(Kind::Upload));
  }
}

MediaResult<std::string> UploadSlot::begin(const MediaStore& media, std::uint64_t length) {
  // The length check needs no lock, so a bad length fails even on a broken slot.
  if (length < limits_.min_length || length > limits_.max_length) {
    return err(upload_failure(Kind::Size));
  }
  return locked([&]() -> MediaResult<std::string> {
    // With 60 s, an upload last heard at t = 100 s is dropped by a begin at t = 160 s; a begin at
    // 159 s is refused.
    if (open_ && clock_() - open_->last_heard >= limits_.abandoned_after) open_.reset();
    if (open_) return err(upload_failure(Kind::Upload));
    std::optional<std::string> id = new_id();
    if (!id) return err(upload_failure(Kind::Upload));
    auto file = files::TempFile::create(media.root());
    if (!file) return err(MediaError::from_io(file.error()));
    open_ = std::make_unique<Upload>(Upload{*id, std::nullopt, {}, length, 0, std::move(file).value(), clock_()});
    return ok(std::move(*id));
  });
}

MediaResult<void> UploadSlot::append(std::string_view id, std::span<const std::uint8_t> chunk) {
  return locked([&]() -> MediaResult<void> {
    // Because received never exceeds length, the subtraction cannot wrap. With length 100 and
    // received 90, an 11-byte chunk is refused.
    if (!open_ || open_->id != id || chunk.empty() || chunk.size() > limits_.max_chunk_bytes ||
        chunk.size() > open_->length - open_->received) {
      return err(upload_failure(Kind::Upload));
    }
    Upload& upload = *open_;
    // Only the first chunk is sniffed. A refusal leaves received at 0, so the next append sniffs
    // again.
    if (upload.received == 0) {
      std::optional<std::string_view> mime = media_library::stream_mime(chunk);
      if (!mime) return err(upload_failure(Kind::Size));
      upload.mime = mime;
    }
    if (auto written = upload.file.write(chunk); !written) {
      // A partial write must not stay in front of the next chunk: the file
      // goes back to what was accepted, or the upload cannot go on.
      if (!upload.file.file().set_length(upload.received) || !upload.file.file().seek(upload.received)) {
        open_.reset();
      } else if (upload.received == 0) {
        upload.mime.reset();
      }
      return err(MediaError::from_io(written.error()));
    }
    upload.hasher.update(chunk);
    upload.received += chunk.size();
    upload.last_heard = clock_();
    return ok();
  });
}

MediaResult<MediaRef> UploadSlot::finish(const MediaStore& media, std::string_view id) {
  // Moving open_ out frees the slot at once, so a later incomplete or failed publish needs no
  // cleanup under the lock.
  auto taken = locked([&]() -> MediaResult<std::unique_ptr<Upload>> {
    if (!open_ || open_->id != id) return err(upload_failure(Kind::Upload));
    return ok(std::move(open_));
  });
  if (!taken) return err(taken.error());
  std::unique_ptr<Upload> upload = std::move(taken).value();
  if (upload->received != upload->length || !upload->mime) return err(upload_failure(Kind::Upload));
  MediaRef stored{upload->hasher.hex_digest(), std::string(*upload->mime)};
  if (auto published = media.publish(std::move(upload->file), stored.hash); !published) {
    return err(published.error());
  }
  return ok(std::move(stored));
}

MediaResult<void> UploadSlot::cancel(std::string_view id) {
  return locked([&]() -> MediaResult<void> {
    // Succeeds even when the id matches nothing, so repeating a cancel does no harm.
    if (open_ && open_->id == id) open_.reset();
    return ok();
  });
}

}  // namespace mivora
