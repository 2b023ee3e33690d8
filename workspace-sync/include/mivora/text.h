// UTF-16 measures of UTF-8 text. Every text limit of the workspace document
// counts UTF-16 code units, as the front end's string length does, while
// native code holds text as UTF-8; these helpers let both sides agree.
//
// Contract:
//   - Valid UTF-8 is the strict form of RFC 3629: shortest encodings only,
//     no encoded surrogates (U+D800 to U+DFFF), nothing above U+10FFFF.
//   - Text that is not valid UTF-8 has no UTF-16 length: the functions answer
//     std::nullopt instead of guessing, so a limit check on such text fails
//     rather than passes. Strings read through json::parse are always valid;
//     invalid bytes can only come from raw files or values built in code.
//   - A code point above U+FFFF counts 2 units (a surrogate pair in UTF-16),
//     every other code point 1. Cuts fall between code points only, never
//     inside a pair; they do not know about graphemes (a combining mark is a
//     code point of its own).
//   - Pure, allocation-free, safe on empty input, callable from any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace mivora::text {

struct CodePoint {
  char32_t value;
  std::size_t byte_length;  // 1 to 4: the bytes the UTF-8 encoding took
};

// The code point that `utf8` starts with; std::nullopt when `utf8` is empty
// or does not start with a valid UTF-8 sequence.
std::optional<CodePoint> decode_first(std::string_view utf8);

// The number of UTF-16 code units of the text, or std::nullopt when it is
// not valid UTF-8.
std::optional<std::size_t> utf16_length(std::string_view utf8);

// The longest prefix of the text whose UTF-16 length is at most `limit`
// units. A code point above U+FFFF that would cross the limit is left out
// whole, so the prefix may be one unit shorter than `limit`. The result
// views `utf8`. std::nullopt when any part of the text, also beyond the cut,
// is not valid UTF-8.
std::optional<std::string_view> utf16_cut(std::string_view utf8, std::size_t limit);

}  // namespace mivora::text
