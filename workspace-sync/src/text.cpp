/*
 * Strict UTF-8 decoding and UTF-16 length measures. decode_first reads one code point from the
 * front of the text, and utf16_length and utf16_cut walk the text with it, counting two UTF-16
 * units for each code point above U+FFFF.
 */
#include "mivora/text.h"

#include <array>
#include <cstdint>

namespace mivora::text {
namespace {

constexpr char32_t kLastOneUnitCodePoint = 0xFFFF;
constexpr char32_t kFirstSurrogate = 0xD800;
constexpr char32_t kLastSurrogate = 0xDFFF;
constexpr char32_t kLastCodePoint = 0x10FFFF;
constexpr std::size_t kMaxSequenceBytes = 4;

constexpr std::uint8_t kContinuationMask = 0xC0;
constexpr std::uint8_t kContinuationTag = 0x80;
constexpr std::uint8_t kContinuationPayloadMask = 0x3F;
constexpr int kContinuationPayloadBits = 6;

struct LeadByte {
  std::uint8_t mask;       // the bits that identify the sequence length
  std::uint8_t tag;        // what those bits must hold
  std::size_t byte_length;
  char32_t smallest;       // below this the encoding is overlong
};

// The forms are tried in order, and each lead byte matches at most one row; continuation bytes and
// lead bytes from 0xF8 up match none.
constexpr std::array<LeadByte, kMaxSequenceBytes> kLeadBytes = {{
    {0x80, 0x00, 1, 0x0},
    {0xE0, 0xC0, 2, 0x80},
    {0xF0, 0xE0, 3, 0x800},
    {0xF8, 0xF0, 4, 0x10000},
}};

std::size_t utf16_units(char32_t code_point) {
  return code_point > kLastOneUnitCodePoint ? 2 : 1;
}

}  // namespace

std::optional<CodePoint> decode_first(std::string_view utf8) {
  if (utf8.empty()) return std::nullopt;
  const auto lead = static_cast<std::uint8_t>(utf8.front());
  for (const LeadByte& form : kLeadBytes) {
    if ((lead & form.mask) != form.tag) continue;
    if (utf8.size() < form.byte_length) return std::nullopt;
    // Example: the bytes C3 A9 keep 0x03 from the lead, then (0x03 << 6) | 0x29 gives 0xE9, which
    // is at least 0x80, so the result is U+00E9 of length 2.
    char32_t value = lead & static_cast<std::uint8_t>(~form.mask);
    for (std::size_t index = 1; index < form.byte_length; ++index) {
      const auto next = static_cast<std::uint8_t>(utf8[index]);
      if ((next & kContinuationMask) != kContinuationTag) return std::nullopt;
      value = (value << kContinuationPayloadBits) | (next & kContinuationPayloadMask);
    }
    const bool surrogate = value >= kFirstSurrogate && value <= kLastSurrogate;
    // Refuses overlong forms, surrogates (which UTF-8 may not encode) and values past U+10FFFF.
    if (value < form.smallest || surrogate || value > kLastCodePoint) return std::nullopt;
    return CodePoint{value, form.byte_length};
  }
  return std::nullopt;
}

std::optional<std::size_t> utf16_length(std::string_view utf8) {
  std::size_t units = 0;
  while (!utf8.empty()) {
    const std::optional<CodePoint> code_point = decode_first(utf8);
    if (!code_point) return std::nullopt;
    units += utf16_units(code_point->value);
    utf8.remove_prefix(code_point->byte_length);
  }
  return units;
}

std::optional<std::string_view> utf16_cut(std::string_view utf8, std::size_t limit) {
  // Validates the whole text up front, so each decode_first below is known to succeed.
  if (!utf16_length(utf8)) return std::nullopt;
  std::size_t units = 0;
  std::size_t kept_bytes = 0;
  while (kept_bytes < utf8.size()) {
    const CodePoint code_point = *decode_first(utf8.substr(kept_bytes));
    units += utf16_units(code_point.value);
    // Stops before the code point that would pass limit, never splitting one: "a" plus an emoji
    // with limit 2 keeps only "a", since the emoji would bring the count to 3.
    if (units > limit) break;
    kept_bytes += code_point.byte_length;
  }
  return utf8.substr(0, kept_bytes);
}

}  // namespace mivora::text
