#include "mivora/json_outline.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <system_error>
#include <utility>
#include <vector>

#include "json_text.h"
#include "mivora/json.h"

namespace mivora::json {
namespace {

using text::ByteClass;
using text::kStringBytes;

constexpr std::uint64_t kEveryByte = 0x0101010101010101ULL;
constexpr std::uint64_t kHighBits = kEveryByte * 0x80;
// An integer this short fits both int64 and uint64.
constexpr std::ptrdiff_t kSafeIntegerDigits = 18;

// True when none of the eight bytes at `at` ends a plain run of a string:
// no quote, backslash, control byte or byte above 0x7F. Each test is the
// usual "has a zero byte" word trick, exact as a yes or no.
bool eight_plain(const unsigned char* at) {
  std::uint64_t word = 0;
  std::memcpy(&word, at, sizeof word);
  const std::uint64_t quote = word ^ (kEveryByte * '"');
  const std::uint64_t backslash = word ^ (kEveryByte * '\\');
  const std::uint64_t below_space = word - kEveryByte * 0x20;
  const std::uint64_t special = ((quote - kEveryByte) | (backslash - kEveryByte) | below_space) & ~word;
  return ((special | word) & kHighBits) == 0;
}

Kind kind_of(const Value& value) {
  switch (value.type()) {
    case Value::value_t::null: return Kind::Null;
    case Value::value_t::boolean: return Kind::Boolean;
    case Value::value_t::string: return Kind::String;
    case Value::value_t::array: return Kind::Array;
    case Value::value_t::object: return Kind::Object;
    default: return Kind::Number;
  }
}

Outline outline_of(const Value& value) {
  Outline read;
  read.root = kind_of(value);
  if (!value.is_object()) return read;
  for (const auto& [name, member] : value.get_ref<const Value::object_t&>()) {
    MemberOutline& listed = read.members[name];
    listed.kind = kind_of(member);
    if (member.is_array() || member.is_object()) listed.entries = member.size();
    if (member.is_string()) listed.text = member.get<std::string>();
  }
  return read;
}

// Walks the text by the strict reader's grammar and limits without building
// values. It accepts a subset of what that reader accepts: it also gives up
// when an object's names are not in strictly increasing byte order (which
// every text this program writes keeps), so a repeated name is always left
// to the full parse, as is every refusal and every number the fast reader
// would leave to the reference reader.
class OutlineReader {
 public:
  explicit OutlineReader(std::string_view text)
      : at_(reinterpret_cast<const unsigned char*>(text.data())),
        end_(at_ + text.size()),
        names_(kMaxJsonDepth + 1) {}

  // False when the full parse must decide.
  bool read(Outline& read) {
    text::skip_byte_order_mark(at_, end_);
    skip_whitespace();
    if (at_ == end_) return false;
    read.root = kind_at();
    const bool walked = read.root == Kind::Object ? root_object(read.members) : value(0, nullptr);
    if (!walked) return false;
    skip_whitespace();
    return at_ == end_;
  }

 private:
  Kind kind_at() const {
    switch (*at_) {
      case '{': return Kind::Object;
      case '[': return Kind::Array;
      case '"': return Kind::String;
      case 't':
      case 'f': return Kind::Boolean;
      case 'n': return Kind::Null;
      default: return Kind::Number;
    }
  }

  void skip_whitespace() { text::skip_whitespace(at_, end_); }
  bool literal(std::string_view word) { return text::literal(at_, end_, word); }

  // `entries` receives an array's or object's size when not null.
  bool value(std::size_t open, std::size_t* entries) {
    if (at_ == end_) return false;
    switch (*at_) {
      case '{':
        return object(open, entries, [this](const std::string&, std::size_t inner) {
          return value(inner, nullptr);
        });
      case '[': return array(open, entries);
      case '"': return string(nullptr);
      case 't': return literal("true");
      case 'f': return literal("false");
      case 'n': return literal("null");
      default: return number();
    }
  }

  bool root_object(std::map<std::string, MemberOutline, std::less<>>& members) {
    return object(0, nullptr, [&](const std::string& name, std::size_t inner) {
      MemberOutline& member = members.emplace_hint(members.end(), name, MemberOutline{})->second;
      if (at_ == end_) return false;
      member.kind = kind_at();
      if (member.kind == Kind::String) return string(&member.text);
      return value(inner, &member.entries);
    });
  }

  // `read_member(name, depth)` reads the member's value.
  template <typename ReadMember>
  bool object(std::size_t open, std::size_t* entries, ReadMember&& read_member) {
    if (open == kMaxJsonDepth) return false;
    ++at_;
    skip_whitespace();
    std::size_t count = 0;
    if (at_ != end_ && *at_ == '}') {
      ++at_;
      if (entries) *entries = count;
      return true;
    }
    // This level's two name buffers: the current name and the one before.
    std::array<std::string, 2>& names = names_[open];
    std::size_t current = 0;
    while (true) {
      if (at_ == end_ || *at_ != '"') return false;
      std::string& name = names[current];
      name.clear();
      if (!string(&name)) return false;
      if (count > 0 && !(names[1 - current] < name)) return false;
      skip_whitespace();
      if (at_ == end_ || *at_ != ':') return false;
      ++at_;
      skip_whitespace();
      if (!read_member(name, open + 1)) return false;
      ++count;
      current = 1 - current;
      skip_whitespace();
      if (at_ == end_) return false;
      if (*at_ == '}') {
        ++at_;
        if (entries) *entries = count;
        return true;
      }
      if (*at_ != ',') return false;
      ++at_;
      skip_whitespace();
    }
  }

  bool array(std::size_t open, std::size_t* entries) {
    if (open == kMaxJsonDepth) return false;
    ++at_;
    skip_whitespace();
    std::size_t count = 0;
    if (at_ != end_ && *at_ == ']') {
      ++at_;
      if (entries) *entries = count;
      return true;
    }
    while (true) {
      if (!value(open + 1, nullptr)) return false;
      ++count;
      skip_whitespace();
      if (at_ == end_) return false;
      if (*at_ == ']') {
        ++at_;
        if (entries) *entries = count;
        return true;
      }
      if (*at_ != ',') return false;
      ++at_;
      skip_whitespace();
    }
  }

  // At the opening quote; appends the decoded string to `out` when given.
  bool string(std::string* out) {
    ++at_;
    while (true) {
      const unsigned char* run = at_;
      while (end_ - at_ >= 8 && eight_plain(at_)) at_ += 8;
      while (at_ != end_ && kStringBytes[*at_] == ByteClass::Plain) ++at_;
      if (out) out->append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(at_ - run));
      if (at_ == end_) return false;
      switch (kStringBytes[*at_]) {
        case ByteClass::Quote: ++at_; return true;
        case ByteClass::Escape:
          if (!escape(out)) return false;
          break;
        case ByteClass::Multibyte: {
          const std::size_t length = text::utf8_length(at_, end_);
          if (length == 0) return false;
          if (out) out->append(reinterpret_cast<const char*>(at_), length);
          at_ += length;
          break;
        }
        default: return false;
      }
    }
  }

  // At the backslash.
  bool escape(std::string* out) {
    std::uint32_t unit = 0;
    if (!text::escape(at_, end_, unit)) return false;
    if (out) text::append_utf8(*out, unit);
    return true;
  }

  // Accepts the numbers the fast reader accepts and no other.
  bool number() {
    const unsigned char* start = at_;
    text::NumberShape shape;
    if (!text::number_shape(at_, end_, shape)) return false;
    if (!shape.fraction_or_exponent && at_ - start <= kSafeIntegerDigits) return true;
    const char* first = reinterpret_cast<const char*>(start);
    const char* last = reinterpret_cast<const char*>(at_);
    if (!shape.fraction_or_exponent && fits_an_integer(first, last, shape.negative)) return true;
    double number = 0;
    auto [end, error] = std::from_chars(first, last, number);
    return error == std::errc() && end == last && std::isfinite(number);
  }

  static bool fits_an_integer(const char* first, const char* last, bool negative) {
    if (negative) {
      Value::number_integer_t integer = 0;
      auto [end, error] = std::from_chars(first, last, integer);
      return error == std::errc() && end == last;
    }
    Value::number_unsigned_t integer = 0;
    auto [end, error] = std::from_chars(first, last, integer);
    return error == std::errc() && end == last;
  }

  const unsigned char* at_;
  const unsigned char* end_;
  // Two name buffers per nesting level, reused from object to object.
  std::vector<std::array<std::string, 2>> names_;
};

}  // namespace

Result<Outline, std::string> outline(std::string_view text) {
  try {
    Outline read;
    if (OutlineReader(text).read(read)) return ok(std::move(read));
  } catch (const std::bad_alloc&) {
    return err(std::string("not enough memory to parse JSON"));
  }
  auto parsed = parse(text);
  if (!parsed) return err(parsed.error());
  return ok(outline_of(parsed.value()));
}

}  // namespace mivora::json
