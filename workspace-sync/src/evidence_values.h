// The value conventions that the checks of a source revision's evidence share
// (PDF highlights, captions, transcripts, media captures): how whole numbers,
// texts, blank texts and ids are read. Internal to the library.
//
// Texts must be valid UTF-8 to pass any of these checks: a string that is not
// (only possible for values built in code) has no length to compare, so every
// check on it fails rather than passes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "mivora/json_fwd.h"

namespace mivora::evidence_values {

// 2^53 - 1: the largest whole number the front end holds exactly.
inline constexpr std::uint64_t kMaxSafeInteger = 9'007'199'254'740'991;

// A whole number written in JSON integer notation (no fraction, no exponent)
// from 0 to kMaxSafeInteger. Times, track numbers, durations and quote
// offsets are read this way, so 1.0 and 1e3 are refused.
std::optional<std::uint64_t> safe_integer(const json::Value& value);

// A JSON number of whole value from 0 to `max`, whatever its notation (3.0 and
// 3 alike). PDF pages, page-text offsets and rectangle bounds are read this way.
std::optional<double> whole_value(const json::Value& value, double max);

// Which characters count as white space when a text is tested for blank.
enum class WhiteSpace {
  // What the front end's string trim removes: U+0009-U+000D, U+0020, U+00A0,
  // U+1680, U+2000-U+200A, U+2028, U+2029, U+202F, U+205F, U+3000, U+FEFF.
  kStringTrim,
  // The Unicode White_Space property: the same without U+FEFF, with U+0085.
  kUnicode,
};

// True when the text holds a character outside `white_space`; false for a
// blank text and for one that is not valid UTF-8.
bool nonblank(std::string_view text, WhiteSpace white_space);

// True when the text is valid UTF-8 of at most `max_units` UTF-16 code units.
bool within_utf16(std::string_view text, std::size_t max_units);

// 1 to `max_length` characters of A-Z, a-z, 0-9, "_" and "-".
bool id_characters(std::string_view text, std::size_t max_length);

// id_characters(), and none of "__proto__", "constructor" and "prototype":
// the front end keys its maps of document records by these ids, and those
// names would reach the maps' inherited members instead.
bool document_id(std::string_view text, std::size_t max_length);

}  // namespace mivora::evidence_values
