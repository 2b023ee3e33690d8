// The front end validates every document that enters from outside the editor;
// the native library answers the same documents with `valid_graph` over their
// entity map. Both read these cases, so the two checks cannot drift apart
// except where a case records a different answer per side.
#include <gtest/gtest.h>

#include "lib_vectors.h"
#include "mivora/lib.h"

namespace mivora {
namespace {

// null: both sides accept; a text: both refuse (the front end's message);
// {"native": bool, "frontend": ...}: the sides differ on purpose.
bool native_graph_expectation(const json::Value& expected) {
  if (expected.is_object()) return expected.at("native").get<bool>();
  return expected.is_null();
}

class ValidateVectors : public ::testing::TestWithParam<std::string> {};

TEST_P(ValidateVectors, GraphValidationAgreesWithTheFrontEnd) {
  for (const test::VectorCase& each : test::vector_cases(GetParam(), "validate_workspace")) {
    EXPECT_EQ(valid_graph(flatten(each.input)), native_graph_expectation(each.expected)) << each.name;
  }
}

INSTANTIATE_TEST_SUITE_P(Files, ValidateVectors,
                         ::testing::Values("validate/boards.json", "validate/records.json",
                                           "validate/view_state.json"));

}  // namespace
}  // namespace mivora
