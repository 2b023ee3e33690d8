// The byte-level rules of JSON text shared by the strict reader, the writer
// and the outline reader, so that all three draw the line between a plain
// string byte and everything else in the same place, and the two readers
// scan whitespace, literals, escapes and numbers by one grammar.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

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

// The scanners below take the reading position and move it past what they
// read; when one answers false the position is left anywhere in between.

inline void skip_byte_order_mark(const unsigned char*& at, const unsigned char* end) {
  static constexpr unsigned char kByteOrderMark[] = {0xEF, 0xBB, 0xBF};
  if (end - at >= 3 && std::memcmp(at, kByteOrderMark, 3) == 0) at += 3;
}

inline void skip_whitespace(const unsigned char*& at, const unsigned char* end) {
  while (at != end && (*at == ' ' || *at == '\n' || *at == '\r' || *at == '\t')) ++at;
}

inline bool literal(const unsigned char*& at, const unsigned char* end, std::string_view word) {
  if (static_cast<std::size_t>(end - at) < word.size() || std::memcmp(at, word.data(), word.size()) != 0) {
    return false;
  }
  at += word.size();
  return true;
}

// One digit or more.
inline bool digits(const unsigned char*& at, const unsigned char* end) {
  if (at == end || !is_digit(static_cast<char>(*at))) return false;
  while (at != end && is_digit(static_cast<char>(*at))) ++at;
  return true;
}

inline bool hex4(const unsigned char*& at, const unsigned char* end, std::uint32_t& unit) {
  if (end - at < 4) return false;
  unit = 0;
  for (int digit = 0; digit < 4; ++digit, ++at) {
    const unsigned char c = *at;
    unit <<= 4;
    if (is_digit(static_cast<char>(c))) unit |= c - '0';
    else if (c >= 'a' && c <= 'f') unit |= c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') unit |= c - 'A' + 10;
    else return false;
  }
  return true;
}

// At the backslash: the code point one escape stands for, a surrogate pair
// taking two "\u" escapes; a lone surrogate is refused.
inline bool escape(const unsigned char*& at, const unsigned char* end, std::uint32_t& unit) {
  ++at;
  if (at == end) return false;
  switch (*at++) {
    case '"': unit = '"'; return true;
    case '\\': unit = '\\'; return true;
    case '/': unit = '/'; return true;
    case 'b': unit = '\b'; return true;
    case 'f': unit = '\f'; return true;
    case 'n': unit = '\n'; return true;
    case 'r': unit = '\r'; return true;
    case 't': unit = '\t'; return true;
    case 'u': break;
    default: return false;
  }
  if (!hex4(at, end, unit)) return false;
  if (unit >= 0xDC00 && unit <= 0xDFFF) return false;
  if (unit >= 0xD800 && unit <= 0xDBFF) {
    std::uint32_t low = 0;
    if (end - at < 2 || at[0] != '\\' || at[1] != 'u') return false;
    at += 2;
    if (!hex4(at, end, low) || low < 0xDC00 || low > 0xDFFF) return false;
    unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
  }
  return true;
}

struct NumberShape {
  bool negative = false;
  bool fraction_or_exponent = false;
};

// At a number's first byte: past the number by JSON's grammar, which leaves
// its value to the reader.
inline bool number_shape(const unsigned char*& at, const unsigned char* end, NumberShape& shape) {
  shape.negative = *at == '-';
  if (shape.negative) ++at;
  if (at == end) return false;
  if (*at == '0') {
    ++at;
  } else if (*at >= '1' && *at <= '9') {
    while (at != end && is_digit(static_cast<char>(*at))) ++at;
  } else {
    return false;
  }
  shape.fraction_or_exponent = false;
  if (at != end && *at == '.') {
    ++at;
    if (!digits(at, end)) return false;
    shape.fraction_or_exponent = true;
  }
  if (at != end && (*at == 'e' || *at == 'E')) {
    ++at;
    if (at != end && (*at == '+' || *at == '-')) ++at;
    if (!digits(at, end)) return false;
    shape.fraction_or_exponent = true;
  }
  return true;
}

}  // namespace mivora::json::text
