// Streaming SHA-256 for originals too large to hold whole, named as media
// hashes are: 64 lower-case hexadecimal characters.
#pragma once

#include <openssl/evp.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>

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

}  // namespace mivora::media_library
