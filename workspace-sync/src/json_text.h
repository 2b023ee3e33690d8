// The byte-level rules of JSON text shared by the strict reader, the writer
// and the outline reader, so that all three draw the line between a plain
// string byte and everything else in the same place.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace mivora::json::text {

enum class ByteClass : unsigned char { Plain, Quote, Escape, Control, Multibyte };

constexpr std::array<ByteClass, 256> kStringBytes = [] {
  std::array<ByteClass, 256> classes{};
  for (int byte = 0; byte < 0x20; ++byte) classes[byte] = ByteClass::Control;
  for (int byte = 0x80; byte < 0x100; ++byte) classes[byte] = ByteClass::Multibyte;
  classes['"'] = ByteClass::Quote;
  classes['\\'] = ByteClass::Escape;
  return classes;
}();

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }
inline bool in_range(unsigned char byte, unsigned char low, unsigned char high) {
  return byte >= low && byte <= high;
}

// The length of the well-formed UTF-8 sequence (RFC 3629) at `at`, or 0.
inline std::size_t utf8_length(const unsigned char* at, const unsigned char* end) {
  const std::size_t left = static_cast<std::size_t>(end - at);
  const unsigned char lead = at[0];
  auto continuation = [&](std::size_t index, unsigned char low = 0x80, unsigned char high = 0xBF) {
    return index < left && in_range(at[index], low, high);
  };
  if (in_range(lead, 0xC2, 0xDF)) return continuation(1) ? 2 : 0;
  if (lead == 0xE0) return continuation(1, 0xA0) && continuation(2) ? 3 : 0;
  if (in_range(lead, 0xE1, 0xEC) || in_range(lead, 0xEE, 0xEF)) {
    return continuation(1) && continuation(2) ? 3 : 0;
  }
  if (lead == 0xED) return continuation(1, 0x80, 0x9F) && continuation(2) ? 3 : 0;
  if (lead == 0xF0) return continuation(1, 0x90) && continuation(2) && continuation(3) ? 4 : 0;
  if (in_range(lead, 0xF1, 0xF3)) {
    return continuation(1) && continuation(2) && continuation(3) ? 4 : 0;
  }
  if (lead == 0xF4) return continuation(1, 0x80, 0x8F) && continuation(2) && continuation(3) ? 4 : 0;
  return 0;
}

inline void append_utf8(std::string& text, std::uint32_t code_point) {
  if (code_point < 0x80) {
    text += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    text += static_cast<char>(0xC0 | (code_point >> 6));
    text += static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    text += static_cast<char>(0xE0 | (code_point >> 12));
    text += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    text += static_cast<char>(0xF0 | (code_point >> 18));
    text += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    text += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (code_point & 0x3F));
  }
}

}  // namespace mivora::json::text
