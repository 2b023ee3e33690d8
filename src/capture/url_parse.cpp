/*
 * Parses URL text into a Url record and writes hosts and URLs back as text, step by step as the
 * URL Standard's basic parser does. `parse` trims the input and then drives Machine, a state
 * machine that reads one byte per step. A state can move the pointer back so that the next state
 * reads the same byte again. The states fill the Url fields and a shared buffer that holds the
 * scheme, userinfo, host, port or path segment in progress. Hosts go through `parse_host`, which
 * picks the IPv6, opaque, IPv4 or domain form and maps domains with ICU's UTS #46 functions. Any
 * step that returns false ends parsing with no Url.
 */
#include "capture/url_parse.h"

#include <algorithm>
#include <cstddef>

#include <unicode/uidna.h>

namespace mivora::url {

namespace {

// Stands for the end of input in place of a byte, so states can test for it alongside real code
// points.
constexpr int kEnd = -1;

bool is_ascii_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(int c) { return c >= '0' && c <= '9'; }
bool is_ascii_hex(int c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
// Only called on bytes already checked as hex digits; letters go through their lowercase form, so
// 'F' and 'f' both give 15.
int hex_value(int c) {
  if (is_ascii_digit(c)) return c - '0';
  return lower(static_cast<char>(c)) - 'a' + 10;
}

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lower(c);
  return out;
}

// The percent-encode sets, each a superset of the one before it.
enum class EncodeSet { C0Control, Fragment, Query, SpecialQuery, Path, Userinfo };

// Bytes below 0x20 and above 0x7E, which include every byte of a multi-byte UTF-8 sequence, are
// encoded in every set; the switch only adds printable ASCII characters.
bool in_set(unsigned char c, EncodeSet set) {
  if (c < 0x20 || c > 0x7E) return true;
  switch (set) {
    case EncodeSet::C0Control:
      return false;
    case EncodeSet::Fragment:
      return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case EncodeSet::Query:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    case EncodeSet::SpecialQuery:
      return in_set(c, EncodeSet::Query) || c == '\'';
    case EncodeSet::Path:
      return in_set(c, EncodeSet::Query) || c == '?' || c == '`' || c == '{' || c == '}';
    case EncodeSet::Userinfo:
      // The range '[' to '^' covers '[', backslash, ']' and '^'.
      return in_set(c, EncodeSet::Path) || c == '/' || c == ':' || c == ';' || c == '=' ||
             c == '@' || (c >= '[' && c <= '^') || c == '|';
  }
  return true;
}

// Writes the byte as it is, or as '%' and two uppercase hex digits, so 0xE9 becomes "%E9".
void append_encoded(std::string& out, unsigned char c, EncodeSet set) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  if (!in_set(c, set)) {
    out.push_back(static_cast<char>(c));
    return;
  }
  out.push_back('%');
  out.push_back(kHex[c >> 4]);
  out.push_back(kHex[c & 0xF]);
}

std::string encode(std::string_view text, EncodeSet set) {
  std::string out;
  for (char c : text) append_encoded(out, static_cast<unsigned char>(c), set);
  return out;
}

// The bytes of "a%41b" decode to "aAb"; a '%' that is not followed by two hex digits, as in
// "a%4g", is copied unchanged.
std::string percent_decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && is_ascii_hex(text[i + 1]) && is_ascii_hex(text[i + 2])) {
      out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// Accepts only shortest-form sequences for code points up to U+10FFFF outside the surrogates. Lead
// bytes C0, C1 and F5 to FF are refused at once, and E0 80 80 decodes to 0, which is below the
// 0x800 a three-byte form needs, so it fails too.
bool valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    std::uint32_t point = 0;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      point = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      point = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      point = lead & 0x07;
    } else {
      return false;
    }
    if (i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      point = (point << 6) | (next & 0x3F);
    }
    const std::uint32_t smallest = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
    if (point < smallest || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

bool forbidden_host_code_point(unsigned char c) {
  switch (c) {
    case 0x00: case '\t': case '\n': case '\r': case ' ': case '#': case '/': case ':':
    case '<': case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}

bool forbidden_domain_code_point(unsigned char c) {
  // Used in parse_host on the ASCII result of domain_to_ascii; it adds the C0 controls, '%' and
  // DEL to the host list.
  return forbidden_host_code_point(c) || c < 0x20 || c == '%' || c == 0x7F;
}

// A number of one IPv4 part; values far past 32 bits are clamped, since any
// value over 2^32 fails the address anyway.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view text) {
  if (text.empty()) return std::nullopt;
  unsigned radix = 10;
  // "0x" picks hex and a leading "0" picks octal, so "0x1A" is 26, "017" is 15 and "09" fails
  // because '9' is no octal digit. A bare "0x" leaves nothing to read and gives 0.
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    radix = 16;
  } else if (text.size() >= 2 && text[0] == '0') {
    text.remove_prefix(1);
    radix = 8;
  }
  std::uint64_t value = 0;
  // Clamping at 2^40 keeps value * 16 well inside 64 bits while staying above every valid part.
  constexpr std::uint64_t kClamp = std::uint64_t{1} << 40;
  for (char c : text) {
    const bool digit = radix == 16 ? is_ascii_hex(c) : (c >= '0' && c < static_cast<char>('0' + radix));
    if (!digit) return std::nullopt;
    value = std::min(kClamp, value * radix + static_cast<unsigned>(hex_value(c)));
  }
  return value;
}

// Always yields at least one part: "a.b." gives "a", "b" and an empty last part, and "" gives one
// empty part.
std::vector<std::string_view> split_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = text.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, dot - start));
    start = dot + 1;
  }
}

// Decides whether a domain must be read as IPv4. One trailing empty label is dropped, and then the
// last label counts if it is all decimal digits or parses as a hex or octal number, so "a.0x1f"
// counts and "example.com" does not.
bool ends_in_a_number(std::string_view text) {
  std::vector<std::string_view> parts = split_dots(text);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  std::string_view last = parts.back();
  if (!last.empty() && std::all_of(last.begin(), last.end(), [](char c) { return is_ascii_digit(c); })) {
    return true;
  }
  return parse_ipv4_number(last).has_value();
}

// Every part but the last must be at most 255, and the last fills the remaining bytes. For "1.2.3"
// the last part must be under 2^16, and the address is 3 + (1 << 24) + (2 << 16), which is written
// back as 1.2.0.3.
std::optional<std::uint32_t> parse_ipv4(std::string_view text) {
  std::vector<std::string_view> parts = split_dots(text);
  // One trailing dot is allowed, as in "1.2.3.4."; an empty part anywhere else fails in
  // parse_ipv4_number.
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (std::string_view part : parts) {
    std::optional<std::uint64_t> number = parse_ipv4_number(part);
    if (!number) return std::nullopt;
    numbers.push_back(*number);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  // With n parts the last one may use 5 - n bytes, so a single part may use all 32 bits.
  const std::uint64_t last_limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
  if (numbers.back() >= last_limit) return std::nullopt;
  std::uint64_t address = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  return static_cast<std::uint32_t>(address);
}

// Reads the text between the brackets into eight 16-bit pieces. `compress` records the piece index
// where "::" stood, and the pieces read after it are swapped to the end of the array at the close,
// so "1::2" gives 1, six zeros and 2.
std::optional<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view input) {
  std::array<std::uint16_t, 8> address{};
  std::size_t piece = 0;
  std::optional<std::size_t> compress;
  std::size_t p = 0;
  auto at = [&](std::size_t i) -> int { return i < input.size() ? static_cast<unsigned char>(input[i]) : kEnd; };
  // A leading ':' is allowed only as part of "::", which moves both piece and compress to 1; for
  // "::1" the 1 lands in piece 1 and the final swap moves it to piece 7.
  if (at(p) == ':') {
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    compress = ++piece;
  }
  while (at(p) != kEnd) {
    if (piece == 8) return std::nullopt;
    if (at(p) == ':') {
      // A second "::" fails.
      if (compress) return std::nullopt;
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    // At most four hex digits make one piece; a fifth digit then meets the checks below and fails.
    while (length < 4 && is_ascii_hex(at(p))) {
      value = value * 16 + static_cast<unsigned>(hex_value(at(p)));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      if (length == 0) return std::nullopt;
      p -= length;
      // The IPv4 form needs two free pieces, so it can start no later than piece 6.
      if (piece > 6) return std::nullopt;
      std::size_t numbers_seen = 0;
      while (at(p) != kEnd) {
        std::optional<unsigned> ipv4_piece;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return std::nullopt;
          }
        }
        if (!is_ascii_digit(at(p))) return std::nullopt;
        while (is_ascii_digit(at(p))) {
          const unsigned number = static_cast<unsigned>(at(p) - '0');
          if (!ipv4_piece) {
            ipv4_piece = number;
          } else if (*ipv4_piece == 0) {
            return std::nullopt;
          } else {
            ipv4_piece = *ipv4_piece * 10 + number;
          }
          if (*ipv4_piece > 255) return std::nullopt;
          ++p;
        }
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + *ipv4_piece);
        ++numbers_seen;
        // Every second number completes a piece.
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    } else if (at(p) == ':') {
      ++p;
      // A ':' right before the end fails, as in "1::2:".
      if (at(p) == kEnd) return std::nullopt;
    } else if (at(p) != kEnd) {
      return std::nullopt;
    }
    address[piece] = static_cast<std::uint16_t>(value);
    ++piece;
  }
  if (compress) {
    std::size_t swaps = piece - *compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[*compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    // Without "::", all eight pieces must be present.
    return std::nullopt;
  }
  return address;
}

std::string serialize_ipv6(const std::array<std::uint16_t, 8>& address) {
  // The first longest run of two or more zero pieces is written as "::".
  std::size_t best_start = 8;
  // Starting at 1 means a lone zero piece is never compressed; on a tie the earlier run is kept,
  // because only a strictly longer run replaces it.
  std::size_t best_length = 1;
  for (std::size_t i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < 8 && address[end] == 0) ++end;
    if (end - i > best_length) {
      best_start = i;
      best_length = end - i;
    }
    i = end;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "[";
  // After the "::" is written, the rest of the zero run is skipped. The piece before the run
  // already ended in ':', so one more ':' completes "::" unless the run starts at piece 0.
  bool ignore_zero = false;
  for (std::size_t i = 0; i < 8; ++i) {
    if (ignore_zero && address[i] == 0) continue;
    ignore_zero = false;
    if (i == best_start) {
      out += i == 0 ? "::" : ":";
      ignore_zero = true;
      continue;
    }
    std::string digits;
    std::uint16_t value = address[i];
    // Digits come out without leading zeros, and zero comes out as "0".
    do {
      digits.insert(digits.begin(), kHex[value & 0xF]);
      value = static_cast<std::uint16_t>(value >> 4);
    } while (value != 0);
    out += digits;
    if (i != 7) out += ':';
  }
  out += ']';
  return out;
}

// UTS #46 to ASCII as the URL Standard asks for it: non-transitional, with
// bidi and joiner checks, and without the hyphen and DNS length checks.
std::optional<std::string> domain_to_ascii(const std::string& domain) {
  UErrorCode status = U_ZERO_ERROR;
  // The UIDNA object is opened on the first call and shared by all later calls; if opening failed,
  // every call returns nullopt.
  static UIDNA* const kIdna = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ |
                                                  UIDNA_NONTRANSITIONAL_TO_ASCII |
                                                  UIDNA_NONTRANSITIONAL_TO_UNICODE,
                                              &status);
  if (!kIdna) return std::nullopt;
  if (domain.size() > 65'536) return std::nullopt;
  // The 65,536-byte cap keeps this capacity well within int32_t for the ICU call.
  std::string out(domain.size() * 4 + 64, '\0');
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  status = U_ZERO_ERROR;
  const int32_t length = uidna_nameToASCII_UTF8(kIdna, domain.data(), static_cast<int32_t>(domain.size()),
                                                out.data(), static_cast<int32_t>(out.size()), &info, &status);
  if (U_FAILURE(status)) return std::nullopt;
  constexpr uint32_t kIgnored = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
  // Any error other than the ignored hyphen and length errors, such as a bidi or joiner violation,
  // rejects the domain.
  if ((info.errors & ~kIgnored) != 0) return std::nullopt;
  out.resize(static_cast<std::size_t>(length));
  // An empty ASCII result fails, even though empty-label errors are ignored above.
  if (out.empty()) return std::nullopt;
  return out;
}

// Hosts of non-special schemes: forbidden characters fail, while controls and non-ASCII bytes are
// percent-encoded and '%' is kept as it is.
std::optional<Host> parse_opaque_host(std::string_view input) {
  for (char c : input) {
    if (forbidden_host_code_point(static_cast<unsigned char>(c))) return std::nullopt;
  }
  Host host;
  host.kind = HostKind::Opaque;
  host.name = encode(input, EncodeSet::C0Control);
  return host;
}

bool is_windows_drive_letter(std::string_view text) {
  return text.size() == 2 && is_ascii_alpha(text[0]) && (text[1] == ':' || text[1] == '|');
}
bool is_normalized_windows_drive_letter(std::string_view text) {
  return is_windows_drive_letter(text) && text[1] == ':';
}
bool starts_with_windows_drive_letter(std::string_view text) {
  // A drive letter counts at the start only when the end or '/', '\', '?' or '#' follows it, so
  // "c:/x" starts with one and "c:x" does not.
  if (text.size() < 2 || !is_windows_drive_letter(text.substr(0, 2))) return false;
  if (text.size() == 2) return true;
  const char third = text[2];
  return third == '/' || third == '\\' || third == '?' || third == '#';
}

// Dot segments also match their percent-encoded forms in either case, such as "%2E" or ".%2e".
bool is_single_dot(std::string_view segment) {
  return segment == "." || lower_ascii(segment) == "%2e";
}
bool is_double_dot(std::string_view segment) {
  const std::string lowered = lower_ascii(segment);
  return lowered == ".." || lowered == ".%2e" || lowered == "%2e." || lowered == "%2e%2e";
}

bool is_special_scheme(std::string_view scheme) {
  return scheme == "ftp" || scheme == "file" || scheme == "http" || scheme == "https" ||
         scheme == "ws" || scheme == "wss";
}

enum class State {
  SchemeStart, Scheme, NoScheme, SpecialRelativeOrAuthority, PathOrAuthority, Relative,
  RelativeSlash, SpecialAuthoritySlashes, SpecialAuthorityIgnoreSlashes, Authority, Host,
  Port, File, FileSlash, FileHost, PathStart, Path, OpaquePath, Query, Fragment,
};

// The basic URL parser's state machine over the bytes of the input; every
// code point it compares is ASCII, and other bytes are only copied or
// percent-encoded, so working on UTF-8 bytes gives the same result.
class Machine {
 public:
  Machine(std::string_view input, const Url* base) : input_(input), base_(base) {}

  // Each pass reads the byte at pointer_, or kEnd past the input, and hands it to the current
  // state. A state that moves pointer_ back by one makes the next state read the same byte, and
  // setting it to -1 restarts from the first byte.
  std::optional<Url> run() {
    for (;;) {
      const int c = pointer_ < static_cast<std::ptrdiff_t>(input_.size())
                        ? static_cast<unsigned char>(input_[static_cast<std::size_t>(pointer_)])
                        : kEnd;
      if (!step(c)) return std::nullopt;
      // A state that steps back from the end sees the end again.
      if (pointer_ >= static_cast<std::ptrdiff_t>(input_.size())) break;
      ++pointer_;
    }
    return std::move(url_);
  }

 private:
  bool special() const { return is_special_scheme(url_.scheme); }
  // The input after the byte now being read; empty at or past the end.
  std::string_view remaining() const {
    const std::size_t next = static_cast<std::size_t>(pointer_ + 1);
    return next <= input_.size() ? input_.substr(next) : std::string_view();
  }
  bool ends_component(int c) const {
    return c == kEnd || c == '/' || c == '?' || c == '#' || (special() && c == '\\');
  }

  void shorten_path() {
    if (url_.scheme == "file" && url_.path.size() == 1 &&
        is_normalized_windows_drive_letter(url_.path[0])) {
      return;
    }
    if (!url_.path.empty()) url_.path.pop_back();
  }

  // Wherever a query or fragment may begin, "?" opens an empty query and
  // "#" an empty fragment; false leaves the code point to the caller.
  bool start_query_or_fragment(int c) {
    if (c == '?') {
      url_.query = "";
      state_ = State::Query;
      return true;
    }
    if (c == '#') {
      url_.fragment = "";
      state_ = State::Fragment;
      return true;
    }
    return false;
  }

  // Only reached with a base, because NoScheme fails without one.
  void copy_authority_from_base() {
    url_.username = base_->username;
    url_.password = base_->password;
    url_.host = base_->host;
    url_.port = base_->port;
  }

  bool step(int c);
  bool scheme_state(int c);
  bool no_scheme_state(int c);
  void relative_state(int c);
  bool authority_state(int c);
  bool host_state(int c);
  bool port_state(int c);
  void file_state(int c);
  void file_slash_state(int c);
  bool file_host_state(int c);
  void path_start_state(int c);
  void path_state(int c);

  // A view of the cleaned string held by parse for the whole run.
  std::string_view input_;
  // May be null; the states that read it either check it or are only reached with a base.
  const Url* base_;
  Url url_;
  State state_ = State::SchemeStart;
  std::ptrdiff_t pointer_ = 0;
  // Holds the component in progress. Most states clear it when their component ends, but FileHost
  // leaves a drive letter in it for Path.
  std::string buffer_;
  // Records that userinfo was seen, so an empty host after it fails.
  bool at_sign_seen_ = false;
  // Tracks '[' and ']' so that a ':' inside an IPv6 literal is not taken for the port separator.
  bool inside_brackets_ = false;
  // Set by the first ':' in the userinfo; every later byte goes to the password, and any later ':'
  // is encoded there.
  bool password_token_seen_ = false;
};

bool Machine::step(int c) {
  switch (state_) {
    case State::SchemeStart:
      if (is_ascii_alpha(c)) {
        buffer_.push_back(lower(static_cast<char>(c)));
        state_ = State::Scheme;
      } else {
        // Input that does not start with a letter has no scheme; stepping back lets NoScheme read
        // the same byte.
        state_ = State::NoScheme;
        --pointer_;
      }
      return true;
    case State::Scheme:
      return scheme_state(c);
    case State::NoScheme:
      return no_scheme_state(c);
    case State::SpecialRelativeOrAuthority:
      // Two slashes start an authority; anything else is resolved against the base, so "http:x"
      // keeps the base's host.
      if (c == '/' && remaining().starts_with('/')) {
        state_ = State::SpecialAuthorityIgnoreSlashes;
        ++pointer_;
      } else {
        state_ = State::Relative;
        --pointer_;
      }
      return true;
    case State::PathOrAuthority:
      if (c == '/') {
        state_ = State::Authority;
      } else {
        state_ = State::Path;
        --pointer_;
      }
      return true;
    case State::Relative:
      relative_state(c);
      return true;
    case State::RelativeSlash:
      // Special schemes treat '\' like '/'. Without a second slash, the base's authority is kept
      // and the byte is read again as path.
      if (special() && (c == '/' || c == '\\')) {
        state_ = State::SpecialAuthorityIgnoreSlashes;
      } else if (c == '/') {
        state_ = State::Authority;
      } else {
        copy_authority_from_base();
        state_ = State::Path;
        --pointer_;
      }
      return true;
    case State::SpecialAuthoritySlashes:
      state_ = State::SpecialAuthorityIgnoreSlashes;
      if (c == '/' && remaining().starts_with('/')) {
        ++pointer_;
      } else {
        --pointer_;
      }
      return true;
    case State::SpecialAuthorityIgnoreSlashes:
      if (c != '/' && c != '\\') {
        state_ = State::Authority;
        --pointer_;
      }
      return true;
    case State::Authority:
      return authority_state(c);
    case State::Host:
      return host_state(c);
    case State::Port:
      return port_state(c);
    case State::File:
      file_state(c);
      return true;
    case State::FileSlash:
      file_slash_state(c);
      return true;
    case State::FileHost:
      return file_host_state(c);
    case State::PathStart:
      path_start_state(c);
      return true;
    case State::Path:
      path_state(c);
      return true;
    case State::OpaquePath:
      // Only controls and non-ASCII bytes are encoded here, so a space stays a space.
      if (!start_query_or_fragment(c) && c != kEnd) {
        append_encoded(url_.path[0], static_cast<unsigned char>(c), EncodeSet::C0Control);
      }
      return true;
    case State::Query:
      if (c == '#') {
        url_.fragment = "";
        state_ = State::Fragment;
      } else if (c != kEnd) {
        // The apostrophe is encoded only for special schemes.
        append_encoded(*url_.query, static_cast<unsigned char>(c),
                       special() ? EncodeSet::SpecialQuery : EncodeSet::Query);
      }
      return true;
    case State::Fragment:
      if (c != kEnd) append_encoded(*url_.fragment, static_cast<unsigned char>(c), EncodeSet::Fragment);
      return true;
  }
  return false;
}

bool Machine::scheme_state(int c) {
  if (is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.') {
    buffer_.push_back(lower(static_cast<char>(c)));
    return true;
  }
  // Any other byte means the text was no scheme. The buffer is dropped and pointer_ = -1 restarts
  // in NoScheme, so "a/b" against a base resolves as a relative path.
  if (c != ':') {
    buffer_.clear();
    state_ = State::NoScheme;
    pointer_ = -1;
    return true;
  }
  url_.scheme = std::move(buffer_);
  buffer_.clear();
  if (url_.scheme == "file") {
    state_ = State::File;
  } else if (special() && base_ && base_->scheme == url_.scheme) {
    state_ = State::SpecialRelativeOrAuthority;
  } else if (special()) {
    state_ = State::SpecialAuthoritySlashes;
  } else if (remaining().starts_with('/')) {
    state_ = State::PathOrAuthority;
    ++pointer_;
  } else {
    // Anything else, such as "mailto:x", gets a single opaque path segment that OpaquePath appends
    // to.
    url_.opaque_path = true;
    url_.path = {""};
    state_ = State::OpaquePath;
  }
  return true;
}

bool Machine::no_scheme_state(int c) {
  // Relative input needs a base. Against a base with an opaque path, only a fragment such as "#x"
  // can be resolved, and its '#' is consumed here.
  if (!base_ || (base_->opaque_path && c != '#')) return false;
  if (base_->opaque_path) {
    url_.scheme = base_->scheme;
    url_.path = base_->path;
    url_.opaque_path = true;
    url_.query = base_->query;
    url_.fragment = "";
    state_ = State::Fragment;
    return true;
  }
  state_ = base_->scheme == "file" ? State::File : State::Relative;
  --pointer_;
  return true;
}

void Machine::relative_state(int c) {
  url_.scheme = base_->scheme;
  if (c == '/' || (special() && c == '\\')) {
    state_ = State::RelativeSlash;
    return;
  }
  copy_authority_from_base();
  url_.path = base_->path;
  url_.query = base_->query;
  if (!start_query_or_fragment(c) && c != kEnd) {
    url_.query.reset();
    shorten_path();
    state_ = State::Path;
    --pointer_;
  }
}

bool Machine::authority_state(int c) {
  if (c == '@') {
    if (at_sign_seen_) buffer_.insert(0, "%40");
    at_sign_seen_ = true;
    for (char b : buffer_) {
      if (b == ':' && !password_token_seen_) {
        password_token_seen_ = true;
        continue;
      }
      append_encoded(password_token_seen_ ? url_.password : url_.username, static_cast<unsigned char>(b),
                     EncodeSet::Userinfo);
    }
    buffer_.clear();
    return true;
  }
  if (ends_component(c)) {
    if (at_sign_seen_ && buffer_.empty()) return false;
    // Moves pointer_ back to the first byte of the buffered host so that Host reads it again. With
    // "h" buffered and '/' read, the pointer goes back two and, once run adds one, sits on 'h'.
    pointer_ -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
    buffer_.clear();
    state_ = State::Host;
    return true;
  }
  buffer_.push_back(static_cast<char>(c));
  return true;
}

bool Machine::host_state(int c) {
  // A ':' outside brackets ends the host and starts the port; an empty host before it fails.
  if (c == ':' && !inside_brackets_) {
    if (buffer_.empty()) return false;
    std::optional<Host> host = parse_host(buffer_, special());
    if (!host) return false;
    url_.host = std::move(host);
    buffer_.clear();
    state_ = State::Port;
    return true;
  }
  if (ends_component(c)) {
    --pointer_;
    if (special() && buffer_.empty()) return false;
    std::optional<Host> host = parse_host(buffer_, special());
    if (!host) return false;
    url_.host = std::move(host);
    buffer_.clear();
    state_ = State::PathStart;
    return true;
  }
  if (c == '[') inside_brackets_ = true;
  if (c == ']') inside_brackets_ = false;
  buffer_.push_back(static_cast<char>(c));
  return true;
}

bool Machine::port_state(int c) {
  if (is_ascii_digit(c)) {
    buffer_.push_back(static_cast<char>(c));
    return true;
  }
  if (!ends_component(c)) return false;
  if (!buffer_.empty()) {
    std::uint32_t port = 0;
    for (char digit : buffer_) {
      port = port * 10 + static_cast<std::uint32_t>(digit - '0');
      if (port > 65535) return false;
    }
    if (default_port(url_.scheme) == port) {
      url_.port.reset();
    } else {
      url_.port = static_cast<std::uint16_t>(port);
    }
    buffer_.clear();
  }
  state_ = State::PathStart;
  --pointer_;
  return true;
}

void Machine::file_state(int c) {
  url_.scheme = "file";
  // A file URL always gets a host, which stays empty until the base or the input gives one.
  url_.host = Host{};
  if (c == '/' || c == '\\') {
    state_ = State::FileSlash;
    return;
  }
  state_ = State::Path;
  if (!base_ || base_->scheme != "file") {
    --pointer_;
    return;
  }
  url_.host = base_->host;
  url_.path = base_->path;
  url_.query = base_->query;
  if (start_query_or_fragment(c)) return;
  if (c != kEnd) {
    url_.query.reset();
    if (!starts_with_windows_drive_letter(input_.substr(static_cast<std::size_t>(pointer_)))) {
      shorten_path();
    } else {
      url_.path.clear();
    }
  }
  --pointer_;
}

void Machine::file_slash_state(int c) {
  if (c == '/' || c == '\\') {
    state_ = State::FileHost;
    return;
  }
  if (base_ && base_->scheme == "file") {
    url_.host = base_->host;
    if (!starts_with_windows_drive_letter(input_.substr(static_cast<std::size_t>(pointer_))) &&
        !base_->path.empty() && is_normalized_windows_drive_letter(base_->path[0])) {
      url_.path.push_back(base_->path[0]);
    }
  }
  state_ = State::Path;
  --pointer_;
}

bool Machine::file_host_state(int c) {
  if (!(c == kEnd || c == '/' || c == '\\' || c == '?' || c == '#')) {
    buffer_.push_back(static_cast<char>(c));
    return true;
  }
  --pointer_;
  if (is_windows_drive_letter(buffer_)) {
    state_ = State::Path;
    return true;
  }
  if (buffer_.empty()) {
    url_.host = Host{};
  } else {
    std::optional<Host> host = parse_host(buffer_, true);
    if (!host) return false;
    if (host->kind == HostKind::Domain && host->name == "localhost") host = Host{};
    url_.host = std::move(host);
    buffer_.clear();
  }
  state_ = State::PathStart;
  return true;
}

void Machine::path_start_state(int c) {
  if (special()) {
    state_ = State::Path;
    if (c != '/' && c != '\\') --pointer_;
  } else if (!start_query_or_fragment(c) && c != kEnd) {
    state_ = State::Path;
    // A leading '/' is consumed as the separator; for non-special schemes '\' does not count as
    // one.
    if (c != '/') --pointer_;
  }
}

void Machine::path_state(int c) {
  // Bytes are encoded into the segment as they arrive, so the dot checks below see "%2e" forms
  // exactly as they were typed.
  const bool slash = c == '/' || (special() && c == '\\');
  if (!(c == kEnd || slash || c == '?' || c == '#')) {
    append_encoded(buffer_, static_cast<unsigned char>(c), EncodeSet::Path);
    return;
  }
  if (is_double_dot(buffer_)) {
    shorten_path();
    if (!slash) url_.path.emplace_back();
  } else if (is_single_dot(buffer_)) {
    if (!slash) url_.path.emplace_back();
  } else {
    // Only the first segment of a file path can be a drive letter, and it is written with ':' as
    // "C:".
    if (url_.scheme == "file" && url_.path.empty() && is_windows_drive_letter(buffer_)) buffer_[1] = ':';
    url_.path.push_back(buffer_);
  }
  buffer_.clear();
  // A '?' or '#' ends the path and opens the query or the fragment.
  start_query_or_fragment(c);
}

// Leading and trailing C0 controls and spaces go, and so do tabs and line
// breaks anywhere.
std::string clean_input(std::string_view input) {
  std::size_t start = 0;
  std::size_t end = input.size();
  while (start < end && static_cast<unsigned char>(input[start]) <= 0x20) ++start;
  while (end > start && static_cast<unsigned char>(input[end - 1]) <= 0x20) --end;
  std::string out;
  out.reserve(end - start);
  for (std::size_t i = start; i < end; ++i) {
    if (input[i] != '\t' && input[i] != '\n' && input[i] != '\r') out.push_back(input[i]);
  }
  return out;
}

}  // namespace

std::string Host::serialize() const {
  switch (kind) {
    case HostKind::Ipv4:
      return std::to_string(ipv4 >> 24) + "." + std::to_string((ipv4 >> 16) & 0xFF) + "." +
             std::to_string((ipv4 >> 8) & 0xFF) + "." + std::to_string(ipv4 & 0xFF);
    case HostKind::Ipv6:
      return serialize_ipv6(ipv6);
    case HostKind::Domain:
    case HostKind::Opaque:
      return name;
    case HostKind::Empty:
      return "";
  }
  return "";
}

bool Url::special() const { return is_special_scheme(scheme); }

std::string Url::host_text() const { return host ? host->serialize() : std::string(); }

std::string Url::serialize() const {
  std::string out = scheme + ":";
  // The authority appears only when there is a host, and credentials only when one of them is
  // non-empty.
  if (host) {
    out += "//";
    if (!username.empty() || !password.empty()) {
      out += username;
      if (!password.empty()) out += ":" + password;
      out += "@";
    }
    out += host->serialize();
    if (port) out += ":" + std::to_string(*port);
  }
  if (opaque_path) {
    out += path.empty() ? std::string() : path[0];
  } else {
    // Without a host, a path that starts with an empty segment would print as "//" and read back
    // as an authority. The "/." prefix prevents that, giving "web+x:/.//y" for the path ["", "y"].
    if (!host && path.size() > 1 && path[0].empty()) out += "/.";
    for (const std::string& segment : path) out += "/" + segment;
  }
  if (query) out += "?" + *query;
  if (fragment) out += "#" + *fragment;
  return out;
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

std::optional<Host> parse_host(std::string_view input, bool special) {
  // Bracketed text is IPv6 for any scheme. Otherwise, non-special schemes get an opaque host, and
  // special ones are decoded, checked as UTF-8 and mapped by domain_to_ascii. The result is read
  // as IPv4 when its last label is a number, so "0x7f.1" becomes 127.0.0.1.
  if (input.starts_with('[')) {
    // A '[' without a closing ']' fails instead of falling back to a domain.
    if (!input.ends_with(']')) return std::nullopt;
    std::optional<std::array<std::uint16_t, 8>> address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return std::nullopt;
    Host host;
    host.kind = HostKind::Ipv6;
    host.ipv6 = *address;
    return host;
  }
  if (!special) return parse_opaque_host(input);
  const std::string domain = percent_decode(input);
  if (!valid_utf8(domain)) return std::nullopt;
  std::optional<std::string> ascii = domain_to_ascii(domain);
  if (!ascii) return std::nullopt;
  for (char c : *ascii) {
    if (forbidden_domain_code_point(static_cast<unsigned char>(c))) return std::nullopt;
  }
  Host host;
  if (ends_in_a_number(*ascii)) {
    std::optional<std::uint32_t> address = parse_ipv4(*ascii);
    if (!address) return std::nullopt;
    host.kind = HostKind::Ipv4;
    host.ipv4 = *address;
    return host;
  }
  host.kind = HostKind::Domain;
  host.name = std::move(*ascii);
  return host;
}

std::optional<Url> parse(std::string_view input, const Url* base) {
  // `base` may be null, and then any input without a scheme fails.
  const std::string cleaned = clean_input(input);
  return Machine(cleaned, base).run();
}

}  // namespace mivora::url
