// The declarations of the strict JSON layer without nlohmann/json's full
// header: what a header needs to name json::Value in signatures, pointers and
// references. Code that reads or builds values includes mivora/json.h, which
// also holds the contract.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "mivora/result.h"

namespace mivora::json {

using Value = nlohmann::json;

inline constexpr std::size_t kMaxJsonDepth = 128;

Result<Value, std::string> parse(std::string_view text);

std::string serialize(const Value& value);
// Appends serialize(value) to `text`.
void serialize_to(std::string& text, const Value& value);

bool equal(const Value& a, const Value& b);

}  // namespace mivora::json
