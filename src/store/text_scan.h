// Scans of UTF-8 text that the material search and the PDF index share:
// Unicode's white space and cuts between code points. Pure, any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace mivora::text_scan {

// Unicode's White_Space property.
bool is_white_space(char32_t code_point);

// Whether `byte` continues a multi-byte UTF-8 sequence rather than starting one.
bool is_continuation_byte(char byte);

// The text without white space at either end. A sequence that is not valid
// UTF-8 ends the trim at its side, so such text never trims to nothing.
std::string_view trimmed(std::string_view utf8);

// The first `limit` code points of valid UTF-8 text; all of it when shorter.
std::string first_code_points(std::string_view utf8, std::size_t limit);

}  // namespace mivora::text_scan
