// Reading the shared test vectors of the entity-map functions: files under
// MIVORA_VECTORS_DIR of the form {"function", "cases": [{name, input, expected}]}.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "mivora/entity_map.h"
#include "mivora/json.h"

namespace mivora::test {

struct VectorCase {
  std::string name;
  json::Value input;
  json::Value expected;
};

inline json::Value read_vector_file(std::string_view relative_path) {
  const std::string path = std::string(MIVORA_VECTORS_DIR) + "/" + std::string(relative_path);
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  auto parsed = json::parse(text.str());
  if (!file || !parsed) {
    ADD_FAILURE() << "cannot read " << path << (parsed ? "" : ": " + parsed.error());
    return json::Value();
  }
  return std::move(parsed).value();
}

// The cases of a vector file, which must name `function`.
inline std::vector<VectorCase> vector_cases(std::string_view relative_path,
                                            std::string_view function) {
  const json::Value file = read_vector_file(relative_path);
  std::vector<VectorCase> cases;
  if (!file.is_object() || file.value("function", "") != function) {
    ADD_FAILURE() << relative_path << " does not hold cases of " << function;
    return cases;
  }
  for (const json::Value& entry : file.at("cases")) {
    cases.push_back({entry.at("name").get<std::string>(), entry.at("input"), entry.at("expected")});
  }
  EXPECT_FALSE(cases.empty()) << relative_path;
  return cases;
}

// A JSON object read as an entity map; anything else fails the test.
inline EntityMap as_entity_map(const json::Value& value) {
  if (!value.is_object()) {
    ADD_FAILURE() << "not an entity map: " << json::serialize(value);
    return {};
  }
  return value.get_ref<const EntityMap&>();
}

inline testing::AssertionResult same_json(const json::Value& actual, const json::Value& expected) {
  if (json::equal(actual, expected)) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "\n  actual:   " << json::serialize(actual)
                                     << "\n  expected: " << json::serialize(expected);
}

}  // namespace mivora::test
