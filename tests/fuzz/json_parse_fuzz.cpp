// Every text from pages, files and servers goes through the strict JSON
// reader. It must never crash, must accept exactly what nlohmann's strict
// parser accepts less our own refusals (a NUL, nesting deeper than the limit,
// a repeated member name), must read the same value, and what the writer
// makes of that value must be nlohmann's dump of it and read back the same.
// The outline reader must refuse exactly what the reader refuses, with the
// same message, and outline the value the reader builds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include <mivora/json.h>
#include <mivora/json_outline.h>

namespace {

using mivora::json::Value;

struct ReferenceReading {
  Value value;
  bool refused_by_us_too = false;  // deeper than the limit or a repeated name
};

// nlohmann's own strict reading, noting what only our reader refuses.
ReferenceReading read_with_nlohmann(std::string_view text) {
  ReferenceReading reading;
  std::vector<std::set<std::string>> open_names;
  std::size_t open = 0;
  auto watch = [&](int, Value::parse_event_t event, Value& parsed) {
    switch (event) {
      case Value::parse_event_t::object_start:
        open_names.emplace_back();
        [[fallthrough]];
      case Value::parse_event_t::array_start:
        if (++open > mivora::json::kMaxJsonDepth) reading.refused_by_us_too = true;
        break;
      case Value::parse_event_t::object_end:
        open_names.pop_back();
        [[fallthrough]];
      case Value::parse_event_t::array_end:
        --open;
        break;
      case Value::parse_event_t::key:
        if (!open_names.back().insert(parsed.get<std::string>()).second) reading.refused_by_us_too = true;
        break;
      default:
        break;
    }
    return true;
  };
  const bool no_exceptions = false;
  reading.value = Value::parse(text.begin(), text.end(), watch, no_exceptions);
  return reading;
}

mivora::json::Kind kind_of(const Value& value) {
  using mivora::json::Kind;
  if (value.is_object()) return Kind::Object;
  if (value.is_array()) return Kind::Array;
  if (value.is_string()) return Kind::String;
  if (value.is_boolean()) return Kind::Boolean;
  if (value.is_null()) return Kind::Null;
  return Kind::Number;
}

bool outlines(const mivora::json::Outline& outline, const Value& value) {
  if (outline.root != kind_of(value)) return false;
  if (!value.is_object()) return outline.members.empty();
  if (outline.members.size() != value.size()) return false;
  for (const auto& [name, member] : value.items()) {
    auto listed = outline.members.find(name);
    if (listed == outline.members.end() || listed->second.kind != kind_of(member)) return false;
    const std::size_t entries = member.is_array() || member.is_object() ? member.size() : 0;
    const std::string text = member.is_string() ? member.get<std::string>() : std::string();
    if (listed->second.entries != entries || listed->second.text != text) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto ours = mivora::json::parse(input);
  const auto outline = mivora::json::outline(input);
  if (outline.ok() != ours.ok()) std::abort();
  if (!ours && outline.error() != ours.error()) std::abort();
  if (ours && !outlines(outline.value(), ours.value())) std::abort();
  const bool has_nul = input.find('\0') != std::string_view::npos;
  const ReferenceReading reference = read_with_nlohmann(input);
  const bool reference_accepts = !reference.value.is_discarded() && !has_nul && !reference.refused_by_us_too;
  if (ours.ok() != reference_accepts) std::abort();
  if (!ours) return 0;

  if (!mivora::json::equal(ours.value(), reference.value)) std::abort();
  const std::string text = mivora::json::serialize(ours.value());
  if (text != reference.value.dump(-1, ' ', false, Value::error_handler_t::replace)) std::abort();
  const auto again = mivora::json::parse(text);
  if (!again || mivora::json::serialize(again.value()) != text) std::abort();
  return 0;
}
