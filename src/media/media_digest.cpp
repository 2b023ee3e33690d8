/*
 * Computes SHA-256 media hashes through OpenSSL, either directly, from chunks handed to a worker
 * thread, or by reading back a file that another thread is still writing. Each threaded hasher
 * shares counters, a queue or a byte range with its caller under one mutex, and one condition
 * variable wakes both sides. The worker does the digest work with the lock released, and
 * `hex_digest` waits until the worker has caught up before it ends the digest.
 */
#include "media/media_digest.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string_view>
#include <vector>

#include <mivora/media.h>

namespace mivora::media_library {

namespace {

constexpr std::string_view kDigestHexDigits = "0123456789abcdef";
constexpr int kDigestBitsPerHexDigit = 4;
constexpr std::uint8_t kDigestLowNibbleMask = 0x0F;
constexpr std::size_t kReadBackBytes = 65'536;

}  // namespace

Sha256::Sha256() : context_(EVP_MD_CTX_new()) {
  if (!context_ || EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr) != 1) std::abort();
}

void Sha256::update(std::span<const std::uint8_t> bytes) {
  if (EVP_DigestUpdate(context_.get(), bytes.data(), bytes.size()) != 1) std::abort();
}

std::string Sha256::hex_digest() {
  std::array<unsigned char, EVP_MAX_MD_SIZE> raw{};
  unsigned int raw_length = 0;
  if (EVP_DigestFinal_ex(context_.get(), raw.data(), &raw_length) != 1) std::abort();
  std::string hex;
  // Each raw byte becomes two characters, high nibble first, so 0xA7 gives "a7" and SHA-256's 32
  // bytes give 64.
  hex.reserve(media::kMediaHashLength);
  for (unsigned int index = 0; index < raw_length; ++index) {
    hex += kDigestHexDigits[raw[index] >> kDigestBitsPerHexDigit];
    hex += kDigestHexDigits[raw[index] & kDigestLowNibbleMask];
  }
  return hex;
}

// `thread_` is declared last, so the mutex, queue and counters are built before `run` starts on
// the new thread.
HashingThread::HashingThread() : thread_([this] { run(); }) {}

HashingThread::~HashingThread() {
  {
    std::lock_guard lock(mutex_);
    // `run` checks `stopping_` before the queue, so chunks still pending are never hashed.
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void HashingThread::hash(std::span<const std::uint8_t> chunk) {
  {
    std::lock_guard lock(mutex_);
    pending_.push_back(chunk);
    // Chunks are numbered by `handed_`, which is what `wait_until_hashed` compares against
    // `hashed_`.
    ++handed_;
  }
  changed_.notify_all();
}

void HashingThread::wait_until_hashed(std::uint64_t count) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return hashed_ >= count; });
}

std::string HashingThread::hex_digest() {
  std::unique_lock lock(mutex_);
  // Once `hashed_` equals `handed_` the worker is idle, so ending the digest here cannot race an
  // update.
  changed_.wait(lock, [&] { return hashed_ == handed_; });
  return sha256_.hex_digest();
}

void HashingThread::run() {
  std::unique_lock lock(mutex_);
  while (true) {
    changed_.wait(lock, [&] { return stopping_ || !pending_.empty(); });
    if (stopping_) return;
    const std::span<const std::uint8_t> chunk = pending_.front();
    pending_.pop_front();
    // The lock is released while hashing so `hash` can queue the next chunk meanwhile.
    lock.unlock();
    sha256_.update(chunk);
    lock.lock();
    ++hashed_;
    changed_.notify_all();
  }
}

TrailingHasher::TrailingHasher(const platform::files::File& file) : file_(file), thread_([this] { run(); }) {}

TrailingHasher::~TrailingHasher() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void TrailingHasher::written(std::uint64_t total) {
  {
    std::lock_guard lock(mutex_);
    written_ = total;
  }
  changed_.notify_all();
}

platform::files::IoResult<std::string> TrailingHasher::hex_digest() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return failure_ || hashed_ == written_; });
  if (failure_) return err(*failure_);
  return ok(sha256_.hex_digest());
}

void TrailingHasher::run() {
  std::vector<std::uint8_t> buffer(kReadBackBytes);
  std::unique_lock lock(mutex_);
  while (true) {
    changed_.wait(lock, [&] { return stopping_ || hashed_ < written_; });
    if (stopping_) return;
    // The range is a snapshot; if `written_` grows meanwhile, the next pass hashes the rest. For
    // example, 200000 bytes from zero are read as three 65536-byte reads and one of 3392.
    const std::uint64_t from = hashed_;
    const std::uint64_t to = written_;
    lock.unlock();
    auto hashed = hash_range(from, to, buffer);
    lock.lock();
    if (!hashed) {
      // The thread ends here, and the stored error becomes `hex_digest`'s result.
      failure_ = hashed.error();
      changed_.notify_all();
      return;
    }
    hashed_ = to;
    changed_.notify_all();
  }
}

platform::files::IoResult<void> TrailingHasher::hash_range(std::uint64_t from, std::uint64_t to,
                                                           std::span<std::uint8_t> buffer) {
  while (from < to) {
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), to - from));
    auto count = file_.read_at(buffer.first(wanted), from);
    if (!count) return err(count.error());
    // A zero-byte read before `to` means the file holds fewer bytes than `written` reported.
    if (count.value() == 0) return err(platform::files::IoError::unexpected_end("incomplete original"));
    sha256_.update(buffer.first(count.value()));
    from += count.value();
  }
  return ok();
}

}  // namespace mivora::media_library
