// The one chunked upload of the media library: WAV, MP4, M4A and MOV files of
// more than 64 MiB (up to 1 GiB) arrive in chunks of at most 1 MiB, in order,
// into a hidden temporary file in the media folder, hashed as they arrive,
// and are published under their hash when finished. There is at most one
// open upload in the process; a second begin is refused while it is open.
//
// An upload whose page went away (reloaded, closed) mid-way is never
// finished or cancelled. So that it cannot block every later upload until
// the program restarts, an open upload that has received nothing for
// kAbandonedAfter counts as abandoned: the next begin drops it (deleting its
// temporary file) and opens the new one. A live upload sends its next chunk
// as soon as the previous one is answered, far within that time.
//
// Threads: every operation takes the slot's lock for its check-and-update
// step; finishing hashes and publishes outside it. A fault while the lock is
// held (an exception from the system library) breaks the slot for good.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "media/media.h"

namespace mivora {

namespace chunked_upload {

inline constexpr std::uint64_t kMinLength = 67'108'865;  // 64 MiB + 1
inline constexpr std::uint64_t kMaxLength = 1'073'741'824;
inline constexpr std::size_t kMaxChunkBytes = 1'048'576;
inline constexpr std::chrono::seconds kAbandonedAfter{60};

// The id in its canonical form (lower-case, hyphenated) when `text` is a
// UUID, hyphenated or not, in either case.
std::optional<std::string> canonical_id(std::string_view text);

}  // namespace chunked_upload

struct UploadLimits {
  std::uint64_t min_length = chunked_upload::kMinLength;
  std::uint64_t max_length = chunked_upload::kMaxLength;
  std::size_t max_chunk_bytes = chunked_upload::kMaxChunkBytes;
  std::chrono::milliseconds abandoned_after = chunked_upload::kAbandonedAfter;
};

class UploadSlot {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  // Tests pass smaller limits and a clock of their own.
  explicit UploadSlot(UploadLimits limits = {}, Clock clock = std::chrono::steady_clock::now);
  ~UploadSlot();
  UploadSlot(const UploadSlot&) = delete;
  UploadSlot& operator=(const UploadSlot&) = delete;

  // Opens an upload of `length` bytes; answers its id. Failures: Size (a
  // length outside 64 MiB + 1 ..= 1 GiB), Upload (one is open), Io.
  MediaResult<std::string> begin(const MediaStore& media, std::uint64_t length);
  // Appends the next chunk. The first must begin with a WAV, MP4 audio,
  // QuickTime or MP4 header (else Size, and the upload stays open). Failures
  // leave the upload as it was: Upload (no such upload, an empty or
  // oversized chunk, more than the declared length), Size, Io.
  MediaResult<void> append(std::string_view id, std::span<const std::uint8_t> chunk);
  // Ends the upload and publishes it under its hash. Upload when the id is
  // not the open upload's (which stays) or when it is incomplete (which is
  // then dropped); otherwise publish's failures.
  MediaResult<MediaRef> finish(const MediaStore& media, std::string_view id);
  // Drops the upload with this id, if it is the open one; otherwise nothing.
  MediaResult<void> cancel(std::string_view id);

 private:
  struct Upload;

  template <typename Step>
  auto locked(Step step) -> decltype(step());

  UploadLimits limits_;
  Clock clock_;
  std::mutex mutex_;
  bool broken_ = false;
  std::unique_ptr<Upload> open_;
};

}  // namespace mivora
