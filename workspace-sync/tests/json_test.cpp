/*
 * parse, serialize and equal are pinned down by tables. They cover what parse accepts, the exact
 * message for what it refuses, the depth and duplicate-name limits, how large integers are typed,
 * member order and number kinds in output, and when two values are equal. Two tests compare
 * directly with nlohmann. parse must yield the value nlohmann's parser yields, and serialize must
 * write what its compact dump writes with invalid UTF-8 replaced. The nested helper builds the
 * deep documents several tests share.
 */
#include "mivora/json.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mivora::json {
namespace {

// `depth` nested containers around `innermost`, cycling through `kinds`
// ('a' = array, 'o' = object with the single member "k").
std::string nested(std::size_t depth, std::string_view kinds, std::string_view innermost = "0") {
  std::string opening;
  std::string closing;
  for (std::size_t level = 0; level < depth; ++level) {
    // kinds must not be empty; level modulo its size cycles through it from the outermost level
    // inward.
    const bool array = kinds[level % kinds.size()] == 'a';
    opening += array ? "[" : "{\"k\":";
    closing += array ? ']' : '}';
  }
  // Closing characters are collected outermost first and so are reversed: depth 2 with "ao" gives
  // opening [{"k": and closing "]}", and the result [{"k":0}].
  return opening + std::string(innermost) + std::string(closing.rbegin(), closing.rend());
}

constexpr std::size_t kAllowed = kMaxJsonDepth;
constexpr std::size_t kTooDeep = kMaxJsonDepth + 1;
// Compared verbatim with parse's message, so this text must stay in step with kMaxJsonDepth.
const std::string kTooDeepFailure = "JSON nested deeper than 128 levels";

struct ParseCase {
  std::string label;
  std::string text;
  std::string failure;  // empty: the text is accepted
};

TEST(JsonParse, AcceptsAndRefusesTable) {
  // A failure is parse's exact message, byte offset included.
  const std::vector<ParseCase> cases = {
      {"arrays at the depth limit", nested(kAllowed, "a"), ""},
      {"objects at the depth limit", nested(kAllowed, "o"), ""},
      {"mixed at the depth limit", nested(kAllowed, "ao"), ""},
      {"arrays one too deep", nested(kTooDeep, "a"), kTooDeepFailure},
      {"objects one too deep", nested(kTooDeep, "o"), kTooDeepFailure},
      {"mixed one too deep", nested(kTooDeep, "oa"), kTooDeepFailure},
      // Depth is nesting, not the number of containers seen so far.
      {"siblings each at the limit",
       "[" + nested(kAllowed - 1, "a") + "," + nested(kAllowed - 1, "o") + "]", ""},

      {"same name in sibling objects", R"({"a":{"x":1},"b":{"x":1}})", ""},
      {"duplicate at top level", R"({"x":1,"y":2,"x":1})", R"(duplicate member name "x")"},
      {"duplicate nested", R"({"a":[{"k":1,"k":[]}]})", R"(duplicate member name "k")"},
      {"duplicate spelled with an escape", R"({"a":1,"\u0061":2})",
       R"(duplicate member name "a")"},

      {"surrogate pair", R"("\ud83d\ude00")", ""},
      // nlohmann refuses unpaired surrogates; we keep that, so every string
      // we hold is valid UTF-8.
      {"lone high surrogate", R"("\ud800")", "invalid JSON at byte 7"},
      {"lone low surrogate", R"("\udc00")", "invalid JSON at byte 6"},
      {"invalid UTF-8 in a string", "\"\xff\"", "invalid JSON at byte 1"},
      {"overlong UTF-8 encoding", "\"\xc0\xaf\"", "invalid JSON at byte 1"},
      {"raw control character in a string", "\"a\tb\"", "invalid JSON at byte 2"},

      {"trailing comma in an array", "[1,]", "invalid JSON at byte 3"},
      {"trailing comma in an object", R"({"a":1,})", "invalid JSON at byte 7"},
      {"NaN literal", "NaN", "invalid JSON at byte 0"},
      {"Infinity literal", "[Infinity]", "invalid JSON at byte 1"},
      {"leading zero", "01", "invalid JSON at byte 1"},
      {"single quotes", "'a'", "invalid JSON at byte 0"},
      {"line comment", "[1] // note", "invalid JSON at byte 4"},
      {"block comment", "/* note */ 1", "invalid JSON at byte 0"},
      {"trailing garbage", "{}x", "invalid JSON at byte 2"},
      {"second value", "{} {}", "invalid JSON at byte 3"},
      // nlohmann alone would stop at the NUL and accept these two.
      {"NUL after the value", std::string("{}\0", 3), "invalid JSON at byte 2"},
      {"NUL and garbage after the value", std::string("[1]\0x", 5), "invalid JSON at byte 3"},
      {"NUL inside a string", std::string("[\"a\0\"]", 6), "invalid JSON at byte 3"},
      {"empty input", "", "invalid JSON at byte 0"},
      {"only whitespace", " \n", "invalid JSON at byte 2"},
      {"float overflow", "[1e400]", "number out of range at byte 1"},
      // nlohmann skips a UTF-8 byte order mark, as RFC 8259 allows.
      {"byte order mark", "\xef\xbb\xbf{}", ""},
  };
  // An accepted case that fails to parse prints parse's own error.
  for (const auto& [label, text, failure] : cases) {
    SCOPED_TRACE(label);
    const auto parsed = parse(text);
    if (failure.empty()) {
      EXPECT_TRUE(parsed) << parsed.error();
    } else {
      // ASSERT ends the test here, so error() is only compared for a failed result.
      ASSERT_FALSE(parsed);
      EXPECT_EQ(parsed.error(), failure);
    }
  }
}

TEST(JsonParse, NeverThrowsOnATruncatedDocument) {
  const std::string document =
      R"({"name":"caf\u00e9 \ud83d\ude00","list":[1,-2,3.5e-7,true,null],"deep":[[{"k":{}}]]})";
  // The full document must parse, so every refusal below comes from the cut alone.
  ASSERT_TRUE(parse(document));
  // Only strict prefixes, from the empty string up to all but the final brace; each must be
  // refused.
  for (std::size_t length = 0; length < document.size(); ++length) {
    SCOPED_TRACE(length);
    // Stays empty if parse throws, so a throw also fails the comparison with false, not only
    // EXPECT_NO_THROW.
    std::optional<bool> accepted;
    EXPECT_NO_THROW(accepted = parse(std::string_view(document).substr(0, length)).ok());
    EXPECT_EQ(accepted, false);
  }
}

TEST(JsonParse, IntegersBeyondSixtyFourBitsBecomeFloats) {
  struct NumberCase {
    std::string text;
    Value::value_t kind;
  };
  // The largest unsigned 64-bit value and one past it, the smallest signed 64-bit value and one
  // below it; a value neither type holds becomes a float.
  const std::vector<NumberCase> cases = {
      {"18446744073709551615", Value::value_t::number_unsigned},
      {"18446744073709551616", Value::value_t::number_float},
      {"-9223372036854775808", Value::value_t::number_integer},
      {"-9223372036854775809", Value::value_t::number_float},
      {"100000000000000000000000000000", Value::value_t::number_float},
  };
  for (const auto& [text, kind] : cases) {
    SCOPED_TRACE(text);
    const auto parsed = parse(text);
    ASSERT_TRUE(parsed) << parsed.error();
    EXPECT_EQ(parsed.value().type(), kind);
  }
  // One past the largest unsigned value is a power of two, so a double holds it exactly and the
  // comparison can be exact.
  EXPECT_EQ(parse("18446744073709551616").value().get<double>(), 18446744073709551616.0);
}

TEST(JsonSerialize, MembersComeInByteOrderOfTheirNames) {
  // Uppercase sorts before lowercase, and the UTF-8 bytes of "é" (0xC3 0xA9)
  // after every ASCII name.
  const auto parsed = parse(R"({"b":1,"\u00e9":2,"Z":3,"a":4,"":5})");
  ASSERT_TRUE(parsed) << parsed.error();
  // The empty name is a prefix of every other name, so it comes first.
  EXPECT_EQ(serialize(parsed.value()), "{\"\":5,\"Z\":3,\"a\":4,\"b\":1,\"\xc3\xa9\":2}");
}

TEST(JsonSerialize, RoundTripIsDeterministic) {
  const std::vector<std::string> documents = {
      R"( { "z" : [ 1 , 1.0 , -0.0 , 0.1 , 1e300 , 5e-324 , -9223372036854775808 ] ,
            "a" : { "s" : "tab\t quote\" slash\/ \u00e9 \ud83d\ude00 \u0000" } } )",
      R"([null,true,false,"",[],{}])",
      "18446744073709551615",
      nested(kAllowed, "ao"),
  };
  for (const auto& document : documents) {
    SCOPED_TRACE(document.substr(0, 40));
    const auto first = parse(document);
    ASSERT_TRUE(first) << first.error();
    const std::string text = serialize(first.value());
    const auto second = parse(text);
    ASSERT_TRUE(second) << second.error();
    // Written, read back and written again, the text must come out the same and both values must
    // compare equal, so serialize's output is a fixed point of the round trip.
    EXPECT_EQ(serialize(second.value()), text);
    EXPECT_TRUE(equal(first.value(), second.value()));
  }
}

TEST(JsonSerialize, KeepsTheKindOfEveryNumber) {
  const auto parsed = parse("[1,1.0,-0.0,-0,0.1]");
  ASSERT_TRUE(parsed) << parsed.error();
  // "-0" is an integer, and integer zero has no sign.
  EXPECT_EQ(serialize(parsed.value()), "[1,1.0,-0.0,0,0.1]");
}

TEST(JsonSerialize, InvalidUtf8BuiltInCodeIsReplacedNotThrown) {
  std::string text;
  // A Value built in code bypasses parse, so it can hold bytes parse would refuse; serialize must
  // still return text.
  EXPECT_NO_THROW(text = serialize(Value("a\xff")));
  EXPECT_EQ(text, "\"a\xef\xbf\xbd\"");
}

// The reader and the writer are our own; nlohmann's strict parser and its
// dump (compact, no ASCII escaping, bad UTF-8 replaced) are what they must
// agree with, value for value and byte for byte.
TEST(JsonParse, ReadsWhatNlohmannReadsIntoTheSameValue) {
  const std::vector<std::string> texts = {
      R"({"b":[1,-1,0,-0,1.5,-2.5e-3,1E+2,0.0],"a":{"":null,"x":[true,false]}})",
      R"(["\"\\\/\b\f\n\r\t","\u0041\u00e9\u20ac\ud83d\ude00\u0000","\u007f\u001f"])",
      "[\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 \xf4\x8f\xbf\xbf \xed\x9f\xbf \x7f\"]",
      "[18446744073709551615,18446744073709551616,-9223372036854775808,-9223372036854775809]",
      "[1e-400,5e-324,2.2250738585072014e-308,1.7976931348623157e308,123456789012345678901234567890]",
      "[0.1,0.30000000000000004,1e21,1e-7,123456789012345680000]",
      " \t\r\n[ 1 , { \"k\" : [ ] } ] \n",
      R"({"z":1,"y":2,"x":{"c":3,"b":4,"a":5}})",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    const auto ours = parse(text);
    ASSERT_TRUE(ours) << ours.error();
    // nlohmann's own parser; it throws instead of returning an error, and only texts our parse
    // accepted reach it.
    const Value reference = Value::parse(text);
    EXPECT_TRUE(equal(ours.value(), reference));
    // Comparing dump() output also covers number kinds and float formatting, beyond what equal()
    // compares.
    EXPECT_EQ(ours.value().dump(), reference.dump());
  }
}

TEST(JsonSerialize, WritesWhatNlohmannDumpWrites) {
  const std::vector<Value> values = {
      Value("plain"),
      Value(std::string("\x01\x08\x09\x0a\x0b\x0c\x0d\x1f\x7f \"\\/", 14)),
      Value("bad \xff byte, cut \xe2\x82 sequence, overlong \xc0\xaf, surrogate \xed\xa0\x80 end"),
      Value("\xf0\x9f\x98\x80 \xe2\x82\xac"),
      Value::array({0.0, -0.0, 1.0, 0.1, 1e21, 1e-7, 1.7976931348623157e308, 5e-324, -2.5, 1e16}),
      Value::array({std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::uint64_t>::max(), -1, 0}),
      Value(std::numeric_limits<double>::infinity()),
      Value::binary({1, 2, 3}),
      Value{{"b\xff", 1}, {"a", {{"\n", nullptr}}}, {"c", Value::array()}},
  };
  for (const Value& value : values) {
    // No indentation, no ASCII escaping, and invalid UTF-8 replaced instead of thrown; infinity
    // and binary must come out exactly as dump writes them.
    const std::string expected =
        value.dump(-1, ' ', false, Value::error_handler_t::replace);
    EXPECT_EQ(serialize(value), expected);
  }
}

struct EqualCase {
  std::string label;
  Value a;
  Value b;
  bool equal;
};

// Only for texts that parse: value() is read without a check.
Value parsed(std::string_view text) { return parse(text).value(); }

TEST(JsonEqual, Table) {
  // NaN must not equal itself, so this case expects false even for one value.
  const auto nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<EqualCase> cases = {
      {"integer and float of the same value", parsed("1"), parsed("1.0"), false},
      {"floats of the same value", parsed("1.0"), parsed("10e-1"), true},
      {"integers of the same value", parsed("10"), parsed("10"), true},
      // Signed zeros serialise differently, so they are different values.
      {"negative and positive float zero", parsed("-0.0"), parsed("0.0"), false},
      {"negative and positive integer zero", parsed("-0"), parsed("0"), true},
      {"signed and unsigned 1", Value(std::int64_t{1}), Value(std::uint64_t{1}), true},
      {"unsigned and signed 1", Value(std::uint64_t{1}), Value(std::int64_t{1}), true},
      {"-1 and the largest unsigned", Value(std::int64_t{-1}),
       Value(std::numeric_limits<std::uint64_t>::max()), false},
      {"NaN and itself", Value(nan), Value(nan), false},
      {"member order", parsed(R"({"a":1,"b":[2]})"), parsed(R"({"b":[2],"a":1})"), true},
      {"member value kind", parsed(R"({"a":1})"), parsed(R"({"a":1.0})"), false},
      {"member names", parsed(R"({"a":1})"), parsed(R"({"b":1})"), false},
      {"extra member", parsed(R"({"a":1})"), parsed(R"({"a":1,"b":1})"), false},
      {"array order", parsed("[1,2]"), parsed("[2,1]"), false},
      {"array element kind", parsed("[[1]]"), parsed("[[1.0]]"), false},
      {"array length", parsed("[1]"), parsed("[1,1]"), false},
      {"strings by bytes, not by normalisation", parsed(R"("\u00e9")"),
       parsed(R"("e\u0301")"), false},
      {"same string", parsed(R"("\u00e9")"), parsed("\"\xc3\xa9\""), true},
      {"empty object and empty array", parsed("{}"), parsed("[]"), false},
      {"null and false", parsed("null"), parsed("false"), false},
      {"false and 0", parsed("false"), parsed("0"), false},
      {"deep and equal", parsed(nested(kAllowed, "ao")), parsed(nested(kAllowed, "ao")), true},
      {"deep and different at the bottom", parsed(nested(kAllowed, "oa")),
       parsed(nested(kAllowed, "oa", "1")), false},
  };
  for (const auto& [label, a, b, expected] : cases) {
    SCOPED_TRACE(label);
    EXPECT_EQ(equal(a, b), expected);
    // Both orders, so every case also checks that equal is symmetric, the mixed signed and
    // unsigned pairs among them.
    EXPECT_EQ(equal(b, a), expected);
  }
}

}  // namespace
}  // namespace mivora::json
