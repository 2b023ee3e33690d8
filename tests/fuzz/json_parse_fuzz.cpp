// Every text from pages, files and servers goes through the strict JSON
// reader. It must never crash, must accept exactly what nlohmann's strict
// parser accepts less our own refusals (a NUL, nesting deeper than the limit,
// a repeated member name), must read the same value, and what the writer
// makes of that value must be nlohmann's dump of it and read back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include <mivora/json.h>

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto ours = mivora::json::parse(input);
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
