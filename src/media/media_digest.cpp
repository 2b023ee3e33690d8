#include "media/media_digest.h"

#include <array>
#include <cstdlib>
#include <string_view>

#include <mivora/media.h>

namespace mivora::media_library {

namespace {

constexpr std::string_view kHexDigits = "0123456789abcdef";
constexpr int kBitsPerHexDigit = 4;
constexpr std::uint8_t kLowNibbleMask = 0x0F;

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
  hex.reserve(media::kMediaHashLength);
  for (unsigned int index = 0; index < raw_length; ++index) {
    hex += kHexDigits[raw[index] >> kBitsPerHexDigit];
    hex += kHexDigits[raw[index] & kLowNibbleMask];
  }
  return hex;
}

HashingThread::HashingThread() : thread_([this] { run(); }) {}

HashingThread::~HashingThread() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void HashingThread::hash(std::span<const std::uint8_t> chunk) {
  {
    std::lock_guard lock(mutex_);
    pending_.push_back(chunk);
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
    lock.unlock();
    sha256_.update(chunk);
    lock.lock();
    ++hashed_;
    changed_.notify_all();
  }
}

}  // namespace mivora::media_library
