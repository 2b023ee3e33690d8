#include "mivora/json.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <limits>
#include <new>
#include <system_error>
#include <utility>
#include <vector>

#include "json_text.h"

namespace mivora::json {
namespace {

using text::ByteClass;
using text::kStringBytes;
using text::append_utf8;
using text::utf8_length;

// nlohmann's error id for a number too large for a double ("1e400").
constexpr int kNumberOverflowErrorId = 406;

std::string invalid_at(std::size_t offset) {
  return "invalid JSON at byte " + std::to_string(offset);
}

// Builds the value from nlohmann's SAX events, keeping a stack of the open
// arrays/objects so that depth and duplicate names are checked while parsing,
// before a deep or repetitive input costs anything.
class StrictBuilder {
 public:
  using string_t = Value::string_t;
  using binary_t = Value::binary_t;

  bool null() { return add_scalar(Value(nullptr)); }
  bool boolean(bool flag) { return add_scalar(Value(flag)); }
  bool number_integer(Value::number_integer_t number) { return add_scalar(Value(number)); }
  bool number_unsigned(Value::number_unsigned_t number) { return add_scalar(Value(number)); }
  bool number_float(Value::number_float_t number, const string_t&) {
    return add_scalar(Value(number));
  }
  bool string(string_t& text) { return add_scalar(Value(std::move(text))); }
  bool binary(binary_t& bytes) { return add_scalar(Value::binary(std::move(bytes))); }

  bool start_object(std::size_t) { return open(Value::object()); }
  bool start_array(std::size_t) { return open(Value::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(string_t& name) {
    if (open_containers_.back()->contains(name)) {
      failure_ = "duplicate member name " + serialize(Value(name));
      return false;
    }
    pending_name_ = std::move(name);
    return true;
  }

  bool parse_error(std::size_t chars_read, const std::string& last_token,
                   const Value::exception& error) {
    if (error.id == kNumberOverflowErrorId) {
      // Point at where the number starts; the parser has read all of it.
      const std::size_t number_offset = chars_read - last_token.size();
      failure_ = "number out of range at byte " + std::to_string(number_offset);
      return false;
    }
    // chars_read counts the byte the parser stopped at (or the end of input).
    failure_ = invalid_at(chars_read == 0 ? 0 : chars_read - 1);
    return false;
  }

  Value take_root() { return std::move(root_); }
  const std::string& failure() const { return failure_; }

 private:
  bool add_scalar(Value&& scalar) {
    place(std::move(scalar));
    return true;
  }

  Value* place(Value&& element) {
    if (open_containers_.empty()) {
      root_ = std::move(element);
      return &root_;
    }
    Value& parent = *open_containers_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(element));
      return &parent.back();
    }
    return &(parent[pending_name_] = std::move(element));
  }

  bool open(Value&& container) {
    if (open_containers_.size() == kMaxJsonDepth) {
      failure_ = "JSON nested deeper than " + std::to_string(kMaxJsonDepth) + " levels";
      return false;
    }
    open_containers_.push_back(place(std::move(container)));
    return true;
  }

  bool close() {
    open_containers_.pop_back();
    return true;
  }

  Value root_;
  // Pointers stay valid: a container only grows after its open children close.
  std::vector<Value*> open_containers_;
  string_t pending_name_;
  std::string failure_;
};


// ---- The fast reader --------------------------------------------------------
//
// Reads the text straight into values, with no token copies and no lookups
// to place a member. It accepts exactly what the reference reader below
// accepts and builds the same value; on anything it does not accept outright
// (a refusal, or a number it leaves to the reference reader) it gives up, and
// the reference reader reads the text again for the answer and its message.

class FastReader {
 public:
  explicit FastReader(std::string_view text)
      : at_(reinterpret_cast<const unsigned char*>(text.data())), end_(at_ + text.size()) {}

  // False when the reference reader must decide.
  bool read(Value& root) {
    text::skip_byte_order_mark(at_, end_);
    skip_whitespace();
    if (!value(root, 0)) return false;
    skip_whitespace();
    return at_ == end_;
  }

 private:
  void skip_whitespace() { text::skip_whitespace(at_, end_); }
  bool literal(std::string_view word) { return text::literal(at_, end_, word); }

  bool value(Value& out, std::size_t open) {
    if (at_ == end_) return false;
    switch (*at_) {
      case '{': return object(out, open);
      case '[': return array(out, open);
      case '"': {
        out = Value::string_t();
        return string(out.get_ref<Value::string_t&>());
      }
      case 't': out = true; return literal("true");
      case 'f': out = false; return literal("false");
      case 'n': out = nullptr; return literal("null");
      default: return number(out);
    }
  }

  bool object(Value& out, std::size_t open) {
    if (open == kMaxJsonDepth) return false;
    ++at_;
    out = Value::object();
    auto& members = out.get_ref<Value::object_t&>();
    skip_whitespace();
    if (at_ != end_ && *at_ == '}') {
      ++at_;
      return true;
    }
    std::string name;
    while (true) {
      if (at_ == end_ || *at_ != '"') return false;
      name.clear();
      if (!string(name)) return false;
      skip_whitespace();
      if (at_ == end_ || *at_ != ':') return false;
      ++at_;
      skip_whitespace();
      // Texts this program wrote hold names in order, so most members go
      // at the end without a search.
      Value* slot = nullptr;
      if (members.empty() || members.rbegin()->first < name) {
        slot = &members.emplace_hint(members.end(), std::move(name), nullptr)->second;
      } else {
        auto [placed, inserted] = members.try_emplace(std::move(name));
        if (!inserted) return false;
        slot = &placed->second;
      }
      if (!value(*slot, open + 1)) return false;
      skip_whitespace();
      if (at_ == end_) return false;
      if (*at_ == '}') {
        ++at_;
        return true;
      }
      if (*at_ != ',') return false;
      ++at_;
      skip_whitespace();
    }
  }

  bool array(Value& out, std::size_t open) {
    if (open == kMaxJsonDepth) return false;
    ++at_;
    out = Value::array();
    auto& elements = out.get_ref<Value::array_t&>();
    skip_whitespace();
    if (at_ != end_ && *at_ == ']') {
      ++at_;
      return true;
    }
    while (true) {
      if (!value(elements.emplace_back(), open + 1)) return false;
      skip_whitespace();
      if (at_ == end_) return false;
      if (*at_ == ']') {
        ++at_;
        return true;
      }
      if (*at_ != ',') return false;
      ++at_;
      skip_whitespace();
    }
  }

  // At the opening quote; appends the decoded string to `out`.
  bool string(std::string& out) {
    ++at_;
    while (true) {
      const unsigned char* run = at_;
      while (at_ != end_ && kStringBytes[*at_] == ByteClass::Plain) ++at_;
      out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(at_ - run));
      if (at_ == end_) return false;
      switch (kStringBytes[*at_]) {
        case ByteClass::Quote: ++at_; return true;
        case ByteClass::Escape:
          if (!escape(out)) return false;
          break;
        case ByteClass::Multibyte: {
          const std::size_t length = utf8_length(at_, end_);
          if (length == 0) return false;
          out.append(reinterpret_cast<const char*>(at_), length);
          at_ += length;
          break;
        }
        default: return false;
      }
    }
  }

  // At the backslash.
  bool escape(std::string& out) {
    std::uint32_t unit = 0;
    if (!text::escape(at_, end_, unit)) return false;
    append_utf8(out, unit);
    return true;
  }

  // Integers that fit neither int64 nor uint64, and floats beyond the
  // double's range, are left to the reference reader.
  bool number(Value& out) {
    const unsigned char* start = at_;
    text::NumberShape shape;
    if (!text::number_shape(at_, end_, shape)) return false;
    const char* first = reinterpret_cast<const char*>(start);
    const char* last = reinterpret_cast<const char*>(at_);
    if (!shape.fraction_or_exponent) {
      if (shape.negative) {
        Value::number_integer_t integer = 0;
        auto [end, error] = std::from_chars(first, last, integer);
        if (error == std::errc() && end == last) {
          out = integer;
          return true;
        }
      } else {
        Value::number_unsigned_t integer = 0;
        auto [end, error] = std::from_chars(first, last, integer);
        if (error == std::errc() && end == last) {
          out = integer;
          return true;
        }
      }
    }
    double number = 0;
    auto [end, error] = std::from_chars(first, last, number);
    if (error != std::errc() || end != last || !std::isfinite(number)) return false;
    out = number;
    return true;
  }

  const unsigned char* at_;
  const unsigned char* end_;
};

// ---- The writer -------------------------------------------------------------
//
// Writes what nlohmann's dump (compact, no ASCII escaping, invalid UTF-8
// replaced) writes, straight into one string. Floats go through nlohmann's
// own shortest-form conversion; a string with invalid UTF-8 and the value
// kinds parse never makes go through nlohmann's writer whole.

constexpr std::string_view kHexDigits = "0123456789abcdef";

void write_with_nlohmann(std::string& text, const Value& value) {
  const char unused_indent_char = ' ';
  const bool ensure_ascii = false;
  const bool pretty = false;
  nlohmann::detail::serializer<Value> writer(nlohmann::detail::output_adapter<char>(text),
                                             unused_indent_char, Value::error_handler_t::replace);
  writer.dump(value, pretty, ensure_ascii, 0);
}

// One pass: a string that turns out to hold invalid UTF-8 is taken back and
// written by nlohmann, which replaces the bad bytes.
void write_string(std::string& text, const std::string& string) {
  const std::size_t start = text.size();
  text += '"';
  const auto* at = reinterpret_cast<const unsigned char*>(string.data());
  const auto* end = at + string.size();
  while (at != end) {
    const auto* run = at;
    while (at != end && kStringBytes[*at] == ByteClass::Plain) ++at;
    text.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(at - run));
    if (at == end) break;
    if (kStringBytes[*at] == ByteClass::Multibyte) {
      const std::size_t length = utf8_length(at, end);
      if (length == 0) {
        text.resize(start);
        write_with_nlohmann(text, Value(string));
        return;
      }
      text.append(reinterpret_cast<const char*>(at), length);
      at += length;
      continue;
    }
    const unsigned char byte = *at++;
    switch (byte) {
      case '"': text += "\\\""; break;
      case '\\': text += "\\\\"; break;
      case '\b': text += "\\b"; break;
      case '\f': text += "\\f"; break;
      case '\n': text += "\\n"; break;
      case '\r': text += "\\r"; break;
      case '\t': text += "\\t"; break;
      default:
        text += "\\u00";
        text += kHexDigits[byte >> 4];
        text += kHexDigits[byte & 0xF];
    }
  }
  text += '"';
}

template <typename Integer>
void write_integer(std::string& text, Integer integer) {
  std::array<char, 24> digits{};
  auto [end, error] = std::to_chars(digits.data(), digits.data() + digits.size(), integer);
  static_cast<void>(error);
  text.append(digits.data(), end);
}

void write_float(std::string& text, double number) {
  if (!std::isfinite(number)) {
    text += "null";
    return;
  }
  std::array<char, 64> digits{};
  char* end = nlohmann::detail::to_chars(digits.data(), digits.data() + digits.size(), number);
  text.append(digits.data(), end);
}

void write_value(std::string& text, const Value& value) {
  switch (value.type()) {
    case Value::value_t::null: text += "null"; return;
    case Value::value_t::boolean: text += value.get<bool>() ? "true" : "false"; return;
    case Value::value_t::number_integer:
      write_integer(text, value.get<Value::number_integer_t>());
      return;
    case Value::value_t::number_unsigned:
      write_integer(text, value.get<Value::number_unsigned_t>());
      return;
    case Value::value_t::number_float: write_float(text, value.get<double>()); return;
    case Value::value_t::string: write_string(text, value.get_ref<const Value::string_t&>()); return;
    case Value::value_t::array: {
      text += '[';
      bool first = true;
      for (const Value& element : value.get_ref<const Value::array_t&>()) {
        if (!first) text += ',';
        first = false;
        write_value(text, element);
      }
      text += ']';
      return;
    }
    case Value::value_t::object: {
      text += '{';
      bool first = true;
      for (const auto& [name, member] : value.get_ref<const Value::object_t&>()) {
        if (!first) text += ',';
        first = false;
        write_string(text, name);
        text += ':';
        write_value(text, member);
      }
      text += '}';
      return;
    }
    default: write_with_nlohmann(text, value); return;
  }
}

bool equal_floats(double x, double y) {
  return x == y && std::signbit(x) == std::signbit(y);
}

bool equal_numbers(const Value& a, const Value& b) {
  if (a.is_number_float() || b.is_number_float()) {
    return a.is_number_float() && b.is_number_float() &&
           equal_floats(a.get<double>(), b.get<double>());
  }
  if (a.type() == b.type()) return a == b;
  // One signed, one unsigned integer: equal only if the signed one is not negative.
  const auto signed_number = (a.is_number_unsigned() ? b : a).get<Value::number_integer_t>();
  const auto unsigned_number = (a.is_number_unsigned() ? a : b).get<Value::number_unsigned_t>();
  return signed_number >= 0 &&
         static_cast<Value::number_unsigned_t>(signed_number) == unsigned_number;
}

bool equal_arrays(const Value& a, const Value& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t index = 0; index < a.size(); ++index) {
    if (!equal(a[index], b[index])) return false;
  }
  return true;
}

bool equal_objects(const Value& a, const Value& b) {
  if (a.size() != b.size()) return false;
  // Both maps hold their members in the same (byte) order.
  for (auto left = a.begin(), right = b.begin(); left != a.end(); ++left, ++right) {
    if (left.key() != right.key() || !equal(left.value(), right.value())) return false;
  }
  return true;
}

Result<Value, std::string> parse_with_reference(std::string_view text) {
  StrictBuilder builder;
  try {
    const bool strict = true;
    const bool ignore_comments = false;
    if (!Value::sax_parse(text.begin(), text.end(), &builder, Value::input_format_t::json,
                          strict, ignore_comments)) {
      return err(builder.failure());
    }
  } catch (const std::bad_alloc&) {
    return err(std::string("not enough memory to parse JSON"));
  } catch (const std::exception&) {
    return err(std::string("invalid JSON"));
  }
  return ok(builder.take_root());
}

Result<Value, std::string> parse_until_end(std::string_view text) {
  try {
    Value root;
    if (FastReader(text).read(root)) return ok(std::move(root));
  } catch (const std::bad_alloc&) {
    return err(std::string("not enough memory to parse JSON"));
  }
  return parse_with_reference(text);
}

}  // namespace

Result<Value, std::string> parse(std::string_view text) {
  // nlohmann takes a NUL byte for the end of input, which would accept
  // "{}\0garbage". A NUL is never part of valid JSON text (inside a string it
  // is an unescaped control character), so parse what precedes it and refuse
  // the text if that much was a complete value.
  const std::size_t nul_offset = text.find('\0');
  auto parsed = parse_until_end(text.substr(0, nul_offset));
  if (parsed && nul_offset != std::string_view::npos) return err(invalid_at(nul_offset));
  return parsed;
}

std::string serialize(const Value& value) {
  std::string text;
  serialize_to(text, value);
  return text;
}

void serialize_to(std::string& text, const Value& value) { write_value(text, value); }

bool equal(const Value& a, const Value& b) {
  if (a.is_number() && b.is_number()) return equal_numbers(a, b);
  if (a.type() != b.type()) return false;
  if (a.is_array()) return equal_arrays(a, b);
  if (a.is_object()) return equal_objects(a, b);
  return a == b;
}

}  // namespace mivora::json
