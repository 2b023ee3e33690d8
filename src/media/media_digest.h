// Streaming SHA-256 for originals too large to hold whole, named as media
// hashes are: 64 lower-case hexadecimal characters.
#pragma once

#include <openssl/evp.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>

#include "platform/files.h"

namespace mivora::media_library {

// OpenSSL fails these calls only without memory for its context; like the
// model library's digest, the process then stops rather than name media
// wrongly.
class Sha256 {
 public:
  Sha256();
  void update(std::span<const std::uint8_t> bytes);
  // Ends the digest; call once.
  std::string hex_digest();

 private:
  struct Free {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
  };
  std::unique_ptr<EVP_MD_CTX, Free> context_;
};

// A Sha256 fed on a thread of its own, so that a caller can write one chunk
// while the one before is hashed. Chunks are hashed in the order handed over;
// a chunk's bytes must stay as they are until wait_until_hashed says it is
// done.
class HashingThread {
 public:
  HashingThread();
  // Stops after the chunk being hashed, if any; the rest are dropped.
  ~HashingThread();

  HashingThread(const HashingThread&) = delete;
  HashingThread& operator=(const HashingThread&) = delete;

  void hash(std::span<const std::uint8_t> chunk);
  // Returns once the first `count` chunks handed over are hashed.
  void wait_until_hashed(std::uint64_t count);
  // Waits for every chunk handed over, then ends the digest; call once.
  std::string hex_digest();

 private:
  void run();

  Sha256 sha256_;  // used by the thread while chunks are pending
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::span<const std::uint8_t>> pending_;  // guarded by mutex_
  std::uint64_t handed_ = 0;                           // guarded by mutex_
  std::uint64_t hashed_ = 0;                           // guarded by mutex_
  bool stopping_ = false;                              // guarded by mutex_
  std::thread thread_;
};

// A Sha256 of a file that another thread is appending to, read back on a
// thread of its own behind the writer: the digest names exactly the bytes
// the file holds, and the writer never waits for it, so it can flush the
// file while the digest catches up. The file must outlive the hasher.
class TrailingHasher {
 public:
  explicit TrailingHasher(const platform::files::File& file);
  // Stops after the read being hashed, if any.
  ~TrailingHasher();

  TrailingHasher(const TrailingHasher&) = delete;
  TrailingHasher& operator=(const TrailingHasher&) = delete;

  // The file now holds `total` bytes from its start.
  void written(std::uint64_t total);
  // Waits until every byte told of is hashed, then ends the digest; call
  // once. A failing read, or a file shorter than told, is its failure.
  platform::files::IoResult<std::string> hex_digest();

 private:
  void run();
  // Hashes [from, to); a failure ends the thread's work.
  platform::files::IoResult<void> hash_range(std::uint64_t from, std::uint64_t to, std::span<std::uint8_t> buffer);

  const platform::files::File& file_;
  Sha256 sha256_;  // used by the thread until it ends
  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t written_ = 0;                        // guarded by mutex_
  std::uint64_t hashed_ = 0;                         // guarded by mutex_
  std::optional<platform::files::IoError> failure_;  // guarded by mutex_
  bool stopping_ = false;                            // guarded by mutex_
  std::thread thread_;
};

}  // namespace mivora::media_library
