/*
 * Implements the shared value readers declared in evidence_values.h: number checks built on
 * json_lookup, a blank test that decodes UTF-8 one code point at a time against one of two white
 * space sets, a UTF-16 length bound and the id rule.
 */
#include "evidence_values.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "mivora/json_lookup.h"
#include "mivora/text.h"

namespace mivora::evidence_values {
namespace {

constexpr char32_t kFirstControlSpace = 0x09;  // tab
constexpr char32_t kLastControlSpace = 0x0D;   // carriage return
constexpr char32_t kFirstGeneralSpace = 0x2000;
constexpr char32_t kLastGeneralSpace = 0x200A;
constexpr char32_t kNextLine = 0x0085;
constexpr char32_t kByteOrderMark = 0xFEFF;
constexpr std::array<char32_t, 8> kOtherSpaces = {0x0020, 0x00A0, 0x1680, 0x2028,
                                                  0x2029, 0x202F, 0x205F, 0x3000};
constexpr std::array<std::string_view, 3> kReservedIds = {"__proto__", "constructor", "prototype"};

// The code points both white space sets share; white_space adds the single one each set has alone.
bool shared_white_space(char32_t code_point) {
  if (code_point >= kFirstControlSpace && code_point <= kLastControlSpace) return true;
  if (code_point >= kFirstGeneralSpace && code_point <= kLastGeneralSpace) return true;
  return std::ranges::find(kOtherSpaces, code_point) != kOtherSpaces.end();
}

bool white_space(char32_t code_point, WhiteSpace set) {
  if (shared_white_space(code_point)) return true;
  return code_point == (set == WhiteSpace::kStringTrim ? kByteOrderMark : kNextLine);
}

bool id_character(char character) {
  return (character >= 'A' && character <= 'Z') || (character >= 'a' && character <= 'z') ||
         (character >= '0' && character <= '9') || character == '_' || character == '-';
}

}  // namespace

std::optional<std::uint64_t> safe_integer(const json::Value& value) {
  const std::optional<std::uint64_t> number = json_lookup::non_negative_integer(value);
  // Caps non_negative_integer at 2^53 - 1, and a larger integer is refused.
  if (!number || *number > kMaxSafeInteger) return std::nullopt;
  return number;
}

std::optional<double> whole_value(const json::Value& value, double max) {
  if (!value.is_number()) return std::nullopt;
  const double number = value.get<double>();
  // Written so that NaN (possible only in values built in code) fails.
  if (!(number >= 0 && number <= max) || std::trunc(number) != number) return std::nullopt;
  return number;
}

bool nonblank(std::string_view text, WhiteSpace white_space_set) {
  bool found_other = false;
  while (!text.empty()) {
    const std::optional<text::CodePoint> code_point = text::decode_first(text);
    // Invalid UTF-8 anywhere fails the whole text, even after a non-white character was found.
    if (!code_point) return false;
    found_other = found_other || !white_space(code_point->value, white_space_set);
    text.remove_prefix(code_point->byte_length);
  }
  // An empty text never sets found_other, so it counts as blank.
  return found_other;
}

bool within_utf16(std::string_view text, std::size_t max_units) {
  const std::optional<std::size_t> units = text::utf16_length(text);
  return units && *units <= max_units;
}

bool id_characters(std::string_view text, std::size_t max_length) {
  // The length is counted in bytes, which equals characters because only ASCII characters pass.
  return !text.empty() && text.size() <= max_length && std::ranges::all_of(text, id_character);
}

bool document_id(std::string_view text, std::size_t max_length) {
  return id_characters(text, max_length) &&
         std::ranges::find(kReservedIds, text) == kReservedIds.end();
}

}  // namespace mivora::evidence_values
