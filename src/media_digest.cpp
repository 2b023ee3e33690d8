/*
 * Wraps an OpenSSL EVP context for SHA-256. The constructor starts the digest, `update` feeds
 * chunks in the order given, and `hex_digest` finalizes it and formats each byte as two lower-case
 * hex digits. Any failing OpenSSL call aborts the process.
 */
#include "media_digest.h"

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
  // SHA-256 yields 32 bytes, and each byte becomes two characters.
  hex.reserve(media::kMediaHashLength);
  for (unsigned int index = 0; index < raw_length; ++index) {
    // High nibble first, so the byte 0xA5 becomes "a5".
    hex += kHexDigits[raw[index] >> kBitsPerHexDigit];
    hex += kHexDigits[raw[index] & kLowNibbleMask];
  }
  return hex;
}

}  // namespace mivora::media_library
