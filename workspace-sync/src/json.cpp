#include "mivora/json.h"

#include <cmath>
#include <exception>
#include <new>
#include <utility>
#include <vector>

namespace mivora::json {
namespace {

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

Result<Value, std::string> parse_until_end(std::string_view text) {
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
  const int compact = -1;
  const char unused_indent_char = ' ';
  const bool ensure_ascii = false;
  return value.dump(compact, unused_indent_char, ensure_ascii, Value::error_handler_t::replace);
}

bool equal(const Value& a, const Value& b) {
  if (a.is_number() && b.is_number()) return equal_numbers(a, b);
  if (a.type() != b.type()) return false;
  if (a.is_array()) return equal_arrays(a, b);
  if (a.is_object()) return equal_objects(a, b);
  return a == b;
}

}  // namespace mivora::json
