// Lenient reads of entity and document values: a member of a value that is
// not an object, or a missing member, reads as nothing, so malformed input is
// skipped or defaulted by the caller instead of failing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "mivora/json.h"

namespace mivora::json_lookup {

inline const json::Value* member(const json::Value& value, std::string_view name) {
  if (!value.is_object()) return nullptr;
  const auto found = value.find(name);
  return found == value.end() ? nullptr : &*found;
}

// The same through a value that may itself be missing.
inline const json::Value* member(const json::Value* value, std::string_view name) {
  return value == nullptr ? nullptr : member(*value, name);
}

// The text of a JSON string, or nothing.
inline std::optional<std::string_view> string_of(const json::Value* value) {
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get_ref<const std::string&>();
}

// A member that is a JSON string, or nothing.
inline const std::string* text_member(const json::Value* value, std::string_view name) {
  const json::Value* found = member(value, name);
  return found != nullptr && found->is_string() ? &found->get_ref<const std::string&>() : nullptr;
}

// A JSON integer that is not negative; floats (2.0 included) are not integers.
inline std::optional<std::uint64_t> non_negative_integer(const json::Value& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer()) {
    const auto number = value.get<std::int64_t>();
    if (number >= 0) return static_cast<std::uint64_t>(number);
  }
  return std::nullopt;
}

inline bool is_integer(const json::Value& value, std::uint64_t expected) {
  return non_negative_integer(value) == expected;
}

inline bool is_string(const json::Value* value, std::string_view expected) {
  return value != nullptr && value->is_string() && value->get_ref<const std::string&>() == expected;
}

// Both lack the member, or both hold it and the values are json::equal.
inline bool same_member(const json::Value& left, const json::Value& right, std::string_view name) {
  const json::Value* left_value = member(left, name);
  const json::Value* right_value = member(right, name);
  if (left_value == nullptr || right_value == nullptr) return left_value == right_value;
  return json::equal(*left_value, *right_value);
}

}  // namespace mivora::json_lookup
