/*
 * Implements the UTF-8 scans: white space is a fixed list of code points, the trim decodes inward
 * from both ends with text::decode_first, and the code-point cut counts lead bytes.
 */
#include "store/text_scan.h"

#include <optional>

#include <mivora/text.h>

namespace mivora::text_scan {

bool is_white_space(char32_t code_point) {
  switch (code_point) {
    case U'\t': case U'\n': case U'\v': case U'\f': case U'\r': case U' ':
    case U'\u0085': case U'\u00A0': case U'\u1680': case U'\u2028': case U'\u2029':
    case U'\u202F': case U'\u205F': case U'\u3000':
      return true;
    default:
      return code_point >= U'\u2000' && code_point <= U'\u200A';
  }
}

// Continuation bytes have the form 10xxxxxx, so only the top two bits are compared.
bool is_continuation_byte(char byte) {
  constexpr unsigned char kContinuationMask = 0xC0;
  constexpr unsigned char kContinuationTag = 0x80;
  return (static_cast<unsigned char>(byte) & kContinuationMask) == kContinuationTag;
}

std::string_view trimmed(std::string_view utf8) {
  while (!utf8.empty()) {
    const std::optional<text::CodePoint> first = text::decode_first(utf8);
    if (!first || !is_white_space(first->value)) break;
    utf8.remove_prefix(first->byte_length);
  }
  while (!utf8.empty()) {
    std::size_t start = utf8.size() - 1;
    while (start > 0 && is_continuation_byte(utf8[start])) --start;
    const std::optional<text::CodePoint> last = text::decode_first(utf8.substr(start));
    if (!last || !is_white_space(last->value)) break;
    utf8.remove_suffix(utf8.size() - start);
  }
  return utf8;
}

std::string first_code_points(std::string_view utf8, std::size_t limit) {
  std::size_t code_points = 0;
  // Every non-continuation byte counts as one code point. For "héllo" with limit 2, starts fall at
  // offsets 0, 1 and 3, so the cut at offset 3 returns "hé" (three bytes); a limit of 0 returns
  // empty text.
  for (std::size_t offset = 0; offset < utf8.size(); ++offset) {
    if (is_continuation_byte(utf8[offset])) continue;
    if (code_points == limit) return std::string(utf8.substr(0, offset));
    ++code_points;
  }
  return std::string(utf8);
}

}  // namespace mivora::text_scan
