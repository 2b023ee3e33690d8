// The top level of a JSON text, read without building the values below it:
// for callers that need a count or a title from many large texts but must
// refuse each text exactly when parse() would.
//
// Contract:
//   - outline(text) fails exactly when json::parse(text) fails, with the
//     same message; every rule of parse() applies to the whole text.
//   - On success it holds the root's kind and, when the root is an object,
//     each of its members: the member's kind, the number of entries when it
//     is an array or object, and the decoded text when it is a string.
//   - Pure; may be called from any thread.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "mivora/result.h"

namespace mivora::json {

enum class Kind { Null, Boolean, Number, String, Array, Object };

struct MemberOutline {
  Kind kind = Kind::Null;
  std::size_t entries = 0;  // arrays and objects
  std::string text;         // strings
};

struct Outline {
  Kind root = Kind::Null;
  std::map<std::string, MemberOutline, std::less<>> members;  // an object root's
};

Result<Outline, std::string> outline(std::string_view text);

}  // namespace mivora::json
