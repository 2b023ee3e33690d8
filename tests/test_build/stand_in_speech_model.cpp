/*
 * Parses "<bytes> <sha256>" into a ModelIdentity with an empty first field. The size must be a
 * plain decimal number and the digest exactly 64 lowercase hex digits, or nothing is returned.
 */
#include "test_build/stand_in_speech_model.h"

#include <charconv>
#include <cstdint>
#include <string>

namespace mivora::asr {

namespace {

constexpr std::size_t kSha256HexLength = 64;

bool lowercase_hex(std::string_view text) {
  for (char digit : text) {
    if (!((digit >= '0' && digit <= '9') || (digit >= 'a' && digit <= 'f'))) return false;
  }
  return true;
}

}  // namespace

std::optional<ModelIdentity> parse_stand_in_identity(std::string_view text) {
  std::size_t space = text.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  std::string_view size = text.substr(0, space);
  std::string_view digest = text.substr(space + 1);
  std::uint64_t bytes = 0;
  auto [end, failure] = std::from_chars(size.data(), size.data() + size.size(), bytes);
  // "12x" stops from_chars early and an empty size gives no digits, so both are refused, as are a
  // sign and a size too large for 64 bits.
  if (failure != std::errc() || end != size.data() + size.size() || size.empty()) return std::nullopt;
  if (digest.size() != kSha256HexLength || !lowercase_hex(digest)) return std::nullopt;
  return ModelIdentity{{}, bytes, std::string(digest)};
}

}  // namespace mivora::asr
