/*
 * Tests the bridge's Arguments reader and its window rules. Each test builds Arguments from a
 * command name and a body, held either as text or as raw bytes, calls parse(), and then reads keys
 * with typed accessors. Each accessor returns a result that converts to false and carries error()
 * text. Malformed, duplicate-key or over-deep bodies fail in parse itself. Required reads refuse
 * values that are missing, null or of the wrong type. The optional_ reads treat absent and null
 * both as empty but still refuse a wrong type.
 */
#include "commands/bridge.h"

#include <gtest/gtest.h>

namespace mivora::commands {
namespace {

using Body = std::variant<std::string, platform::Bytes>;

// `accepted` says whether the read of `key` from `body` should succeed.
struct ArgumentCase {
  std::string body;
  std::string key;
  bool accepted;
};

// Reads `key` from `body` with `read` and checks the outcome; a refusal must
// name the command and the key.
template <typename Read>
void expect_cases(const std::vector<ArgumentCase>& cases, Read read) {
  for (const ArgumentCase& each : cases) {
    Body body = each.body;
    // The command name is fixed so that every refusal can be checked for it.
    Arguments arguments("save_workspace", body);
    // Every body here is valid JSON, so parse must succeed and only the typed read is under test.
    ASSERT_TRUE(arguments.parse()) << each.body;
    auto result = read(arguments, each.key);
    EXPECT_EQ(static_cast<bool>(result), each.accepted) << each.body;
    if (!result) {
      EXPECT_NE(result.error().find("`" + each.key + "`"), std::string::npos) << result.error();
      EXPECT_NE(result.error().find("save_workspace"), std::string::npos) << result.error();
    }
  }
}

TEST(Arguments, IntegersMustBeIntegralAndInRange) {
  // The form of the number counts, not only its value: 4.0 and 1e2 are integral but are refused,
  // and 9223372036854775808 is 2^63, one above the int64 maximum.
  expect_cases({{R"({"revision": 4})", "revision", true},
                {R"({"revision": -4})", "revision", true},
                {R"({"revision": 4.5})", "revision", false},
                {R"({"revision": 4.0})", "revision", false},
                {R"({"revision": 1e2})", "revision", false},
                {R"({"revision": 9223372036854775808})", "revision", false},
                {R"({"revision": "4"})", "revision", false},
                {R"({"revision": null})", "revision", false},
                {R"({})", "revision", false}},
               [](Arguments& a, const std::string& key) { return a.int64(key); });
  // 18446744073709551615 is 2^64−1, the uint64 maximum; one more overflows, and any negative
  // number is refused.
  expect_cases({{R"({"cursor": 18446744073709551615})", "cursor", true},
                {R"({"cursor": -1})", "cursor", false},
                {R"({"cursor": 18446744073709551616})", "cursor", false}},
               [](Arguments& a, const std::string& key) { return a.uint64(key); });
  // The int32 bounds are −2^31 and 2^31−1, and one step past either end is refused.
  expect_cases({{R"({"track": 2147483647})", "track", true},
                {R"({"track": -2147483648})", "track", true},
                {R"({"track": 2147483648})", "track", false},
                {R"({"track": -2147483649})", "track", false}},
               [](Arguments& a, const std::string& key) { return a.int32(key); });
}

TEST(Arguments, IntegerValuesAreReadExactly) {
  // The extremes of each type must come back exactly; 18446744073709551615, for one, has no exact
  // double form.
  Body body = std::string(R"({"a": -9223372036854775808, "b": 18446744073709551615, "c": 4})");
  Arguments arguments("command", body);
  ASSERT_TRUE(arguments.parse());
  EXPECT_EQ(arguments.int64("a").value(), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(arguments.uint64("b").value(), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(arguments.int32("c").value(), 4);
}

TEST(Arguments, OptionalKeysTreatAbsentAndNullAlike) {
  Body body = std::string(R"({"preview": null, "imagesOnly": true, "track": 3, "extra": [1]})");
  Arguments arguments("command", body);
  ASSERT_TRUE(arguments.parse());
  EXPECT_FALSE(arguments.optional_flag("preview").value().has_value());
  EXPECT_FALSE(arguments.optional_flag("absent").value().has_value());
  EXPECT_EQ(arguments.optional_flag("imagesOnly").value(), std::optional<bool>(true));
  EXPECT_EQ(arguments.optional_int32("track").value(), std::optional<std::int32_t>(3));
  // A null value reads as empty for optional_int32, just as it does for optional_flag.
  EXPECT_FALSE(arguments.optional_int32("preview").value().has_value());
  EXPECT_FALSE(arguments.optional_text("absent").value().has_value());
  // An optional read still refuses a present value of the wrong type: "track" holds a number, not
  // a flag.
  EXPECT_FALSE(arguments.optional_flag("track"));
}

TEST(Arguments, TextsFlagsListsAndValues) {
  expect_cases({{R"({"hash": "abc"})", "hash", true},
                {R"({"hash": 1})", "hash", false},
                {R"({"hash": null})", "hash", false}},
               [](Arguments& a, const std::string& key) { return a.text(key); });
  expect_cases({{R"({"local": false})", "local", true}, {R"({"local": 0})", "local", false}},
               [](Arguments& a, const std::string& key) { return a.flag(key); });
  expect_cases({{R"({"ids": ["a", "b"]})", "ids", true},
                {R"({"ids": []})", "ids", true},
                {R"({"ids": ["a", 1]})", "ids", false},
                {R"({"ids": "a"})", "ids", false}},
               [](Arguments& a, const std::string& key) { return a.text_list(key); });
  // value() takes any JSON, null included, and refuses only a missing key.
  expect_cases({{R"({"document": null})", "document", true},
                {R"({"document": {"a": [1, 2.5]}})", "document", true},
                {R"({})", "document", false}},
               [](Arguments& a, const std::string& key) { return a.value(key); });
}

TEST(Arguments, BodiesWithoutKeysSupplyNone) {
  // Bodies that are not JSON objects, the empty text among them, still parse; every key then reads
  // as missing, so required reads fail and optional ones are empty.
  for (std::string text : {"[1, 2]", "\"hash\"", "7", ""}) {
    Body body = text;
    Arguments arguments("read_image", body);
    ASSERT_TRUE(arguments.parse()) << text;
    EXPECT_FALSE(arguments.text("hash")) << text;
    EXPECT_FALSE(arguments.optional_flag("preview").value().has_value()) << text;
  }
}

TEST(Arguments, RawBytesCannotSupplyKeys) {
  Body body = platform::Bytes{1, 2, 3};
  Arguments arguments("read_image", body);
  ASSERT_TRUE(arguments.parse());
  auto hash = arguments.text("hash");
  ASSERT_FALSE(hash);
  EXPECT_NE(hash.error().find("`hash`"), std::string::npos);
  // Unlike a text body without keys, a byte body makes even an optional read fail.
  EXPECT_FALSE(arguments.optional_flag("preview"));
  // raw_body gives back the bytes exactly as they were passed in.
  ASSERT_NE(arguments.raw_body(), nullptr);
  EXPECT_EQ(*arguments.raw_body(), (platform::Bytes{1, 2, 3}));
}

TEST(Arguments, MalformedOrTooDeepBodiesAreRefusedWithTheCommandsName) {
  // 129 nested arrays inside the outer object, deep enough that parse must refuse the body.
  std::string too_deep = std::string(129, '[') + std::string(129, ']');
  // The cases are a truncated object, a duplicated key "a", and the over-deep value.
  for (std::string text : {std::string("{\"a\": "), std::string("{\"a\":1,\"a\":2}"),
                           "{\"value\": " + too_deep + "}"}) {
    Body body = text;
    Arguments arguments("automation_echo", body);
    auto parsed = arguments.parse();
    ASSERT_FALSE(parsed) << text;
    EXPECT_NE(parsed.error().find("automation_echo"), std::string::npos) << parsed.error();
  }
}

TEST(WindowRule, EachSetAcceptsItsLabelsExactly) {
  struct Case {
    WindowSet set;
    std::string_view label;
    bool accepted;
  };
  // Labels must match exactly, so a change of case or a trailing space is refused.
  const Case cases[] = {
      {WindowSet::Workspace, "main", true},
      {WindowSet::Workspace, "quick-capture", false},
      {WindowSet::Workspace, "Main", false},
      {WindowSet::Workspace, "main ", false},
      {WindowSet::WorkspaceOrQuickCapture, "main", true},
      {WindowSet::WorkspaceOrQuickCapture, "quick-capture", true},
      {WindowSet::WorkspaceOrQuickCapture, "other", false},
      {WindowSet::QuickCapture, "quick-capture", true},
      {WindowSet::QuickCapture, "main", false},
  };
  for (const Case& each : cases) {
    EXPECT_EQ(window_accepted(each.set, each.label), each.accepted) << each.label;
  }
  EXPECT_EQ(refusal_text(WindowSet::Workspace), "Workspace window required");
  EXPECT_EQ(refusal_text(WindowSet::WorkspaceOrQuickCapture),
            "Workspace or Quick Capture window required");
  EXPECT_EQ(refusal_text(WindowSet::QuickCapture), "Quick Capture window required");
}

}  // namespace
}  // namespace mivora::commands
