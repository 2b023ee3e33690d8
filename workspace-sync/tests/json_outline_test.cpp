/*
 * outline() is checked against parse() on a table of texts and on every prefix of one document.
 * Both must accept and refuse the same inputs, with the same message. For an accepted text, the
 * outline's root kind and its top-level members must match what the fully parsed value shows.
 * expected_outline derives that outline from the parsed value, and expect_same_outline compares
 * the two member by member.
 */
#include "mivora/json_outline.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mivora/json.h"

namespace mivora::json {
namespace {

// What the outline must say, worked out from the fully parsed value.
Outline expected_outline(const Value& value) {
  Outline expected;
  // Number comes last in the chain, so any value the earlier tests do not match is expected as
  // Kind::Number.
  expected.root = value.is_object()   ? Kind::Object
                  : value.is_array()  ? Kind::Array
                  : value.is_string() ? Kind::String
                  : value.is_boolean() ? Kind::Boolean
                  : value.is_null()   ? Kind::Null
                                      : Kind::Number;
  if (!value.is_object()) return expected;
  for (const auto& [name, member] : value.items()) {
    MemberOutline& listed = expected.members[name];
    // Recursing gives the member's kind; for an object member it also builds that member's own
    // outline, of which only the root is kept.
    listed.kind = expected_outline(member).root;
    // Only containers set entries and only strings set text; other members keep MemberOutline's
    // defaults, which the outline must match too.
    if (member.is_array() || member.is_object()) listed.entries = member.size();
    if (member.is_string()) listed.text = member.get<std::string>();
  }
  return expected;
}

void expect_same_outline(const Outline& actual, const Outline& expected) {
  EXPECT_EQ(actual.root, expected.root);
  // A count mismatch ends this helper before the per-name checks.
  ASSERT_EQ(actual.members.size(), expected.members.size());
  for (const auto& [name, member] : expected.members) {
    SCOPED_TRACE(name);
    auto found = actual.members.find(name);
    ASSERT_NE(found, actual.members.end());
    EXPECT_EQ(found->second.kind, member.kind);
    EXPECT_EQ(found->second.entries, member.entries);
    EXPECT_EQ(found->second.text, member.text);
  }
}

// The outline must accept and refuse exactly what parse() does, with the
// same message, whether its own walk decides or the full parse does.
void expect_agrees_with_parse(const std::string& text) {
  const auto parsed = parse(text);
  const auto read = outline(text);
  // The message is only built when the check fails; then, if parse succeeded, the outline must
  // have failed, so each branch asks for the error of the side that holds one.
  ASSERT_EQ(read.ok(), parsed.ok()) << (parsed ? read.error() : parsed.error());
  if (!parsed) {
    EXPECT_EQ(read.error(), parsed.error());
    return;
  }
  expect_same_outline(read.value(), expected_outline(parsed.value()));
}

std::string nested_arrays(std::size_t depth) {
  return std::string(depth, '[') + "0" + std::string(depth, ']');
}

TEST(JsonOutline, AgreesWithParseTable) {
  // The depth cases straddle the limit: 128 and 129 arrays at the top, then 127 and 128 inside an
  // object member, where the object adds one level, so 127 + 1 = 128 is at the limit and 128 + 1 =
  // 129 is over it.
  const std::vector<std::string> texts = {
      R"({"boardTitle":"Field work","objects":{"a":{"k":1},"b":[]},"placements":[1,2,3],"version":1})",
      R"({"version":1,"objects":{"b":1,"a":2},"boardTitle":"out of order"})",
      R"({"boardTitle":"caf\u00e9 \ud83d\ude00 \"quoted\"\n","objects":[]})",
      R"({"objects":{"x":1,"x":2}})",
      R"({"objects":{"x":1},"objects":{}})",
      R"({"a":1,"\u0061":2})",
      R"({"a":{"k":1,"k":2}})",
      R"({"ab":1,"a":2})",
      "{\"text\":\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80 and a long plain run of ascii text\"}",
      "{\"text\":\"\xff\"}",
      "{\"text\":\"tab\tinside\"}",
      R"("\ud800")",
      R"({"n":[0,-0,1.5e-7,18446744073709551615,18446744073709551616,-9223372036854775809]})",
      "[1e400]",
      R"({"n":01})",
      "[1,]",
      R"({"a":1,})",
      std::string("{\"a\":1}\0", 8),
      std::string("{\"a\":\"x\0\"}", 10),
      "\xef\xbb\xbf {\"objects\" : { } , \"boardTitle\" : 7 }\n",
      "  [ true , false , null ]  ",
      "\"top-level string\"",
      "42",
      "",
      " ",
      "{} {}",
      nested_arrays(128),
      nested_arrays(129),
      "{\"deep\":" + nested_arrays(127) + "}",
      "{\"deep\":" + nested_arrays(128) + "}",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.substr(0, 80));
    expect_agrees_with_parse(text);
  }
}

TEST(JsonOutline, EveryTruncationIsRefusedAsParseRefusesIt) {
  const std::string document =
      R"({"boardTitle":"caf\u00e9","edges":[],"objects":{"m1":{"body":"a long body of plain text)"
      R"( that spans several words","n":-12.5e3},"m2":{"tags":["x","y"]}},"version":1})";
  // The bound includes the whole document, so the last step also compares an accepted text's
  // outline, and length 0 checks the empty input.
  for (std::size_t length = 0; length <= document.size(); ++length) {
    SCOPED_TRACE(length);
    expect_agrees_with_parse(document.substr(0, length));
  }
}

}  // namespace
}  // namespace mivora::json
