/*
 * Reads capture records from JSON, checks them and writes them back. Each reader opens a Fields
 * view that accepts either an array in field order or an object with known keys, then converts
 * each field with as_text, as_float or as_unsigned, giving error messages that name the type
 * found. Reading does not validate; the valid methods check sizes, characters, identifiers and
 * URLs on the decoded records. The ordered writers emit keys in a fixed order, so the same record
 * always gives the same text, which the queue's resubmission check compares.
 */
#include "capture/capture_records.h"

#include <cmath>
#include <string_view>
#include <vector>

#include <mivora/json.h>
#include <mivora/media.h>
#include <mivora/text.h>
#include <nlohmann/json.hpp>

#include "capture/url_parse.h"

namespace mivora {

namespace {

constexpr std::size_t kMaxIdBytes = 100;
constexpr std::uint64_t kMaxSectionIndex = 100'000;
constexpr std::size_t kMaxNameBytes = 2'048;
constexpr double kMaxCoordinate = 9'999'000;
constexpr std::size_t kMaxMimeBytes = 64;
constexpr std::size_t kMaxFilenameBytes = 1'024;
constexpr std::size_t kMaxOriginUrlBytes = 4'096;
constexpr std::size_t kMaxAttributionBytes = 1'024;

// Words the found value for error messages: scalars show their JSON text, such as integer `5` or
// string "a", and containers only their kind.
std::string kind_of(const json::Value& value) {
  switch (value.type()) {
    case json::Value::value_t::null: return "null";
    case json::Value::value_t::boolean: return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case json::Value::value_t::string: return "string " + value.dump();
    case json::Value::value_t::number_integer:
    case json::Value::value_t::number_unsigned: return "integer `" + value.dump() + "`";
    case json::Value::value_t::number_float: return "floating point `" + value.dump() + "`";
    case json::Value::value_t::array: return "sequence";
    case json::Value::value_t::object: return "map";
    default: return "value";
  }
}

// The fields of one record, read by position from an array or by name from
// an object.
class Fields {
 public:
  // Array form: exactly one element per key, in key order, such as [1.5, 2] for a point. Object
  // form: any subset of the keys, where an unknown key fails and a key left out stays null. The
  // stored pointers point into `value`, which must outlive the Fields.
  static Result<Fields, std::string> open(const json::Value& value, const char* record,
                                          std::vector<const char*> keys) {
    Fields fields;
    fields.values_.assign(keys.size(), nullptr);
    const std::string name = std::string("struct ") + record;
    if (value.is_array()) {
      if (value.size() != keys.size()) {
        return err("invalid length " + std::to_string(value.size()) + ", expected " + name + " with " +
                   std::to_string(keys.size()) + " elements");
      }
      for (std::size_t i = 0; i < keys.size(); ++i) fields.values_[i] = &value[i];
      return ok(std::move(fields));
    }
    if (!value.is_object()) return err("invalid type: " + kind_of(value) + ", expected " + name);
    for (const auto& [key, member] : value.items()) {
      std::size_t found = keys.size();
      for (std::size_t i = 0; i < keys.size(); ++i) {
        if (key == keys[i]) found = i;
      }
      if (found == keys.size()) return err("unknown field `" + key + "`");
      fields.values_[found] = &member;
    }
    // keys_ is set only for the object form; an array fills every slot, so required never needs a
    // name for it.
    fields.keys_ = std::move(keys);
    return ok(std::move(fields));
  }

  // The field, or nullptr when absent (or null, for optional fields).
  const json::Value* optional(std::size_t index) const {
    const json::Value* value = values_[index];
    // A JSON null counts as absent, so {"sectionId": null} reads like no sectionId.
    return value && !value->is_null() ? value : nullptr;
  }

  // Unlike optional, this returns a present null, and the type check that follows reports it as
  // "invalid type: null".
  Result<const json::Value*, std::string> required(std::size_t index) const {
    if (!values_[index]) return err("missing field `" + std::string(keys_.empty() ? "" : keys_[index]) + "`");
    return ok(values_[index]);
  }

 private:
  std::vector<const json::Value*> values_;
  std::vector<const char*> keys_;
};

Result<std::string, std::string> as_text(const json::Value& value) {
  if (!value.is_string()) return err("invalid type: " + kind_of(value) + ", expected a string");
  return ok(value.get<std::string>());
}

Result<double, std::string> as_float(const json::Value& value) {
  // Any JSON number is accepted, integers included, and read as a double.
  if (!value.is_number()) return err("invalid type: " + kind_of(value) + ", expected f64");
  return ok(value.get<double>());
}

// Only non-negative integers pass; -1 and 3.0 are both refused.
Result<std::uint64_t, std::string> as_unsigned(const json::Value& value) {
  if (value.is_number_unsigned()) return ok(value.get<std::uint64_t>());
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
    return ok(static_cast<std::uint64_t>(value.get<std::int64_t>()));
  }
  return err("invalid type: " + kind_of(value) + ", expected u64");
}

Result<std::string, std::string> required_text(const Fields& fields, std::size_t index) {
  auto value = fields.required(index);
  if (!value) return err(value.error());
  return as_text(*value.value());
}

Result<std::optional<std::string>, std::string> optional_text(const Fields& fields, std::size_t index) {
  const json::Value* value = fields.optional(index);
  if (!value) return ok(std::optional<std::string>());
  auto text = as_text(*value);
  if (!text) return err(text.error());
  return ok(std::optional<std::string>(std::move(text).value()));
}

Result<CapturePoint, std::string> read_point(const json::Value& value) {
  auto fields = Fields::open(value, "CapturePoint", {"x", "y"});
  if (!fields) return err(fields.error());
  CapturePoint point;
  // Index 0 is x and 1 is y, following the key order given to Fields::open.
  for (std::size_t i = 0; i < 2; ++i) {
    auto field = fields.value().required(i);
    if (!field) return err(field.error());
    auto number = as_float(*field.value());
    if (!number) return err(number.error());
    (i == 0 ? point.x : point.y) = number.value();
  }
  return ok(point);
}

Result<CaptureOrigin, std::string> read_origin(const json::Value& value) {
  auto fields = Fields::open(value, "CaptureOrigin", {"imageUrl", "pageUrl", "attribution"});
  if (!fields) return err(fields.error());
  CaptureOrigin origin;
  // Slots follow the key order; each of the three may be missing or null.
  std::optional<std::string>* slots[] = {&origin.image_url, &origin.page_url, &origin.attribution};
  for (std::size_t i = 0; i < 3; ++i) {
    auto text = optional_text(fields.value(), i);
    if (!text) return err(text.error());
    *slots[i] = std::move(text).value();
  }
  return ok(std::move(origin));
}

Result<CaptureOriginal, std::string> read_original(const json::Value& value) {
  auto fields = Fields::open(value, "CaptureOriginal", {"hash", "mime", "filename", "origin"});
  if (!fields) return err(fields.error());
  CaptureOriginal original;
  // hash, mime and filename are required strings; origin at index 3 is optional.
  std::string* slots[] = {&original.hash, &original.mime, &original.filename};
  for (std::size_t i = 0; i < 3; ++i) {
    auto text = required_text(fields.value(), i);
    if (!text) return err(text.error());
    *slots[i] = std::move(text).value();
  }
  if (const json::Value* origin = fields.value().optional(3)) {
    auto read = read_origin(*origin);
    if (!read) return err(read.error());
    original.origin = std::move(read).value();
  }
  return ok(std::move(original));
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// C0 controls, DEL and the C1 range.
bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// Whether any code point of the text passes `test`; text that is not valid
// UTF-8 counts as passing, so checks on it fail safe.
template <typename Test>
bool any_code_point(std::string_view text, Test test) {
  while (!text.empty()) {
    std::optional<text::CodePoint> point = text::decode_first(text);
    if (!point || test(point->value)) return true;
    text.remove_prefix(point->byte_length);
  }
  return false;
}

// Empty text, or text of white space only, is blank.
bool blank(std::string_view text) { return !any_code_point(text, [](char32_t c) { return !is_white_space(c); }); }

// From 1 to 100 bytes of ASCII letters, digits, '_' and '-'; the names __proto__, prototype and
// constructor are refused even though their characters pass.
bool valid_id(std::string_view id) {
  if (id.empty() || id.size() > kMaxIdBytes) return false;
  if (id == "__proto__" || id == "prototype" || id == "constructor") return false;
  for (char c : id) {
    const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                      c == '-';
    if (!safe) return false;
  }
  return true;
}

bool valid_coordinate(double value) {
  // NaN and infinities fail isfinite; each axis must lie within ±9,999,000.
  return std::isfinite(value) && value >= -kMaxCoordinate && value <= kMaxCoordinate;
}

bool valid_origin_url(const std::string& text) {
  if (text.size() > kMaxOriginUrlBytes) return false;
  // White space or a control character anywhere rejects the text before it is parsed.
  if (any_code_point(text, [](char32_t c) { return is_white_space(c) || is_control(c); })) return false;
  std::optional<url::Url> url = url::parse(text);
  // Only http or https with a host and no user name or password is accepted.
  return url && (url->scheme == "http" || url->scheme == "https") && url->host && url->username.empty() &&
         url->password.empty();
}

bool valid_origin(const CaptureOrigin& origin) {
  if (origin.image_url && !valid_origin_url(*origin.image_url)) return false;
  if (origin.page_url && !valid_origin_url(*origin.page_url)) return false;
  if (origin.attribution) {
    const std::string& attribution = *origin.attribution;
    // An attribution must have visible content, at most 1,024 bytes, and no control characters.
    if (blank(attribution) || attribution.size() > kMaxAttributionBytes) return false;
    if (any_code_point(attribution, is_control)) return false;
  }
  return true;
}

nlohmann::ordered_json ordered(const CaptureTarget& target) {
  // Keys are written in a fixed order and absent optional fields are left out, so equal targets
  // dump to equal text.
  nlohmann::ordered_json value = nlohmann::ordered_json::object();
  value["boardId"] = target.board_id;
  value["name"] = target.name;
  value["point"] = {{"x", target.point.x}, {"y", target.point.y}};
  if (target.section_id) value["sectionId"] = *target.section_id;
  if (target.section_index) value["sectionIndex"] = *target.section_index;
  return value;
}

nlohmann::ordered_json ordered(const CaptureOriginal& original) {
  nlohmann::ordered_json value = nlohmann::ordered_json::object();
  value["hash"] = original.hash;
  value["mime"] = original.mime;
  value["filename"] = original.filename;
  if (original.origin) {
    nlohmann::ordered_json origin = nlohmann::ordered_json::object();
    if (original.origin->image_url) origin["imageUrl"] = *original.origin->image_url;
    if (original.origin->page_url) origin["pageUrl"] = *original.origin->page_url;
    if (original.origin->attribution) origin["attribution"] = *original.origin->attribution;
    value["origin"] = std::move(origin);
  }
  return value;
}

nlohmann::ordered_json ordered(const CaptureDetails& details) {
  nlohmann::ordered_json value = nlohmann::ordered_json::object();
  if (details.destination) value["destination"] = ordered(*details.destination);
  if (details.original) value["original"] = ordered(*details.original);
  return value;
}

}  // namespace

bool CaptureTarget::valid() const {
  // Checks stop at the first failure: ids first, then the section index (at most 100,000), the
  // name (at most 2,048 bytes and not blank) and last the point.
  if (!valid_id(board_id)) return false;
  if (section_id && !valid_id(*section_id)) return false;
  if (section_index && *section_index > kMaxSectionIndex) return false;
  if (name.size() > kMaxNameBytes || blank(name)) return false;
  return valid_coordinate(point.x) && valid_coordinate(point.y);
}

bool CaptureOriginal::valid() const {
  if (!media::valid_hash(hash)) return false;
  if (mime.size() > kMaxMimeBytes) return false;
  if (filename.size() > kMaxFilenameBytes || blank(filename)) return false;
  // The filename must hold no path separator and no control character.
  if (any_code_point(filename, [](char32_t c) { return is_control(c) || c == '/' || c == '\\'; })) return false;
  if (origin) {
    // An origin is allowed only on an image original, one whose mime starts with "image/".
    if (!mime.starts_with("image/")) return false;
    if (!valid_origin(*origin)) return false;
  }
  return true;
}

Result<CaptureTarget, std::string> read_capture_target(const json::Value& value) {
  // Array form order: boardId, name, point, sectionId, sectionIndex; point is read as a nested
  // record in either form.
  auto fields = Fields::open(value, "CaptureTarget", {"boardId", "name", "point", "sectionId", "sectionIndex"});
  if (!fields) return err(fields.error());
  CaptureTarget target;
  auto board = required_text(fields.value(), 0);
  if (!board) return err(board.error());
  target.board_id = std::move(board).value();
  auto name = required_text(fields.value(), 1);
  if (!name) return err(name.error());
  target.name = std::move(name).value();
  auto point_field = fields.value().required(2);
  if (!point_field) return err(point_field.error());
  auto point = read_point(*point_field.value());
  if (!point) return err(point.error());
  target.point = point.value();
  auto section = optional_text(fields.value(), 3);
  if (!section) return err(section.error());
  target.section_id = std::move(section).value();
  // sectionIndex must be a non-negative integer when present.
  if (const json::Value* index = fields.value().optional(4)) {
    auto number = as_unsigned(*index);
    if (!number) return err(number.error());
    target.section_index = number.value();
  }
  return ok(std::move(target));
}

Result<CaptureDetails, std::string> read_capture_details(const json::Value& value) {
  auto fields = Fields::open(value, "CaptureDetails", {"destination", "original"});
  if (!fields) return err(fields.error());
  CaptureDetails details;
  // Both parts are optional; an empty object or [null, null] gives details with neither, which
  // enqueue treats as no details.
  if (const json::Value* destination = fields.value().optional(0)) {
    auto target = read_capture_target(*destination);
    if (!target) return err(target.error());
    details.destination = std::move(target).value();
  }
  if (const json::Value* original = fields.value().optional(1)) {
    auto read = read_original(*original);
    if (!read) return err(read.error());
    details.original = std::move(read).value();
  }
  return ok(std::move(details));
}

// Converts the ordered text into json::Value by dumping it and parsing it again.
json::Value to_json(const CaptureTarget& target) { return json::parse(ordered(target).dump()).value(); }

json::Value to_json(const PendingCapture& pending) {
  json::Value value = json::Value::object();
  // id and body are always written; details only when present.
  value["id"] = pending.id;
  value["body"] = pending.body;
  if (pending.details) value["details"] = json::parse(ordered(*pending.details).dump()).value();
  return value;
}

Result<std::string, std::string> details_text(const CaptureDetails& details) {
  try {
    // dump throws on a string that is not valid UTF-8; the error text is returned in place of the
    // exception.
    return ok(ordered(details).dump());
  } catch (const nlohmann::json::exception& error) {
    return err(std::string(error.what()));
  }
}

}  // namespace mivora
