/*
 * Turns one "range" header into an inclusive byte span of an original of known size. The header
 * may hold only tab or printable ASCII and must start with "bytes="; the text on either side of
 * the first dash is then read as decimals. A blank start makes the end a suffix length, a blank
 * end runs to the last byte, and an end past the file is clamped.
 */
#include "media/media_range.h"

#include <limits>

namespace mivora::media_range {

namespace {

constexpr std::string_view kUnitPrefix = "bytes=";
constexpr char kHorizontalTab = '\t';
constexpr char kFirstVisible = ' ';
constexpr char kLastVisible = '~';
constexpr std::uint64_t kDecimalBase = 10;

bool header_characters_allowed(std::string_view header) {
  for (char character : header) {
    if (character == kHorizontalTab) continue;
    if (character < kFirstVisible || character > kLastVisible) return false;
  }
  return true;
}

// A decimal number of at most 64 bits, with one optional leading "+".
std::optional<std::uint64_t> decimal(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char character : text) {
    if (character < '0' || character > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(character - '0');
    // Rejects before multiplying: value * 10 + digit fits in 64 bits exactly when value is at most
    // (max - digit) / 10.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / kDecimalBase) return std::nullopt;
    value = value * kDecimalBase + digit;
  }
  return value;
}

}  // namespace

std::optional<ByteRange> parse(std::string_view header, std::uint64_t size) {
  if (size == 0 || header.empty() || !header_characters_allowed(header)) return std::nullopt;
  if (!header.starts_with(kUnitPrefix)) return std::nullopt;
  std::string_view spec = header.substr(kUnitPrefix.size());
  const std::size_t dash = spec.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const std::string_view first_text = spec.substr(0, dash);
  // A list such as "0-1,5-6" leaves "1,5-6" here, which decimal refuses at the comma.
  const std::string_view last_text = spec.substr(dash + 1);
  ByteRange range;
  // Suffix form: "bytes=-500" on 1000 bytes gives 500..999. A suffix longer than the file starts
  // at 0, and "-0" gives first = size, which is refused below.
  if (first_text.empty()) {
    std::optional<std::uint64_t> suffix = decimal(last_text);
    if (!suffix) return std::nullopt;
    range.first = *suffix > size ? 0 : size - *suffix;
    range.last = size - 1;
  } else {
    std::optional<std::uint64_t> first = decimal(first_text);
    if (!first) return std::nullopt;
    range.first = *first;
    range.last = size - 1;
    if (!last_text.empty()) {
      std::optional<std::uint64_t> last = decimal(last_text);
      if (!last) return std::nullopt;
      range.last = std::min(*last, size - 1);
    }
  }
  // Refuses a start at or past the end, such as "bytes=1000-" on 1000 bytes, and a reversed span
  // such as "500-100".
  if (range.first >= size || range.last < range.first) return std::nullopt;
  return range;
}

}  // namespace mivora::media_range
