// Reading the shared vectors of the revision evidence checks, whose cases may
// expect the native and the front-end side to differ on purpose:
// "expected": {"native": …, "frontend": …}.
#pragma once

#include <string>
#include <vector>

#include "lib_vectors.h"
#include "mivora/json.h"
#include "mivora/media.h"

namespace mivora::test {

inline const json::Value& native_expectation(const json::Value& expected) {
  if (expected.is_object() && expected.contains("native")) return expected["native"];
  return expected;
}

// A case's native expectation as a boolean; a vector of another shape fails.
inline bool expected_validity(const VectorCase& vector_case) {
  const json::Value& expected = native_expectation(vector_case.expected);
  EXPECT_TRUE(expected.is_boolean()) << vector_case.name;
  return expected.is_boolean() && expected.get<bool>();
}

// An audio revision whose original is "aaa…a", with `extra` members added.
inline json::Value audio_revision(json::Value extra = json::Value::object()) {
  json::Value revision = {{"kind", "audio"},
                          {"mediaHash", std::string(media::kMediaHashLength, 'a')}};
  revision.update(extra);
  return revision;
}

}  // namespace mivora::test
