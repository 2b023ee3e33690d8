/*
 * Tests the text module's UTF-16 length and cut helpers and decode_first. The first test reads a
 * shared vector file from MIVORA_VECTORS_DIR. Hand-written tables then cover invalid UTF-8, which
 * every call must refuse, and the bounds of each UTF-8 sequence length.
 */
#include "mivora/text.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mivora/json.h"

namespace mivora::text {
namespace {

json::Value read_vectors(const std::string& relative_path) {
  // The file is read in binary mode so that its bytes reach the JSON parser unchanged.
  std::ifstream file(std::string(MIVORA_VECTORS_DIR) + "/" + relative_path, std::ios::binary);
  const std::string content{std::istreambuf_iterator<char>(file), {}};
  auto parsed = json::parse(content);
  EXPECT_TRUE(parsed.ok()) << relative_path << ": " << (parsed.ok() ? "" : parsed.error());
  // On a parse error the failure is recorded and an empty object is returned, so the caller's
  // ASSERT on "function" stops the test.
  return parsed.ok() ? std::move(parsed).value() : json::Value::object();
}

TEST(Utf16, SharedVectors) {
  const json::Value vectors = read_vectors("text/utf16.json");
  ASSERT_EQ(vectors.value("function", ""), "utf16");
  // This keeps an empty case list from passing without checking anything.
  ASSERT_FALSE(vectors["cases"].empty());
  for (const json::Value& test_case : vectors["cases"]) {
    SCOPED_TRACE(test_case["name"].get<std::string>());
    const auto& text = test_case["input"]["text"].get_ref<const std::string&>();
    const auto limit = test_case["input"]["limit"].get<std::size_t>();
    EXPECT_EQ(utf16_length(text), test_case["expected"]["length"].get<std::size_t>());
    EXPECT_EQ(utf16_cut(text, limit), test_case["expected"]["cut"].get<std::string>());
  }
}

TEST(Utf16, CutViewsTheInput) {
  const std::string text = "ab\xF0\x9F\x98\x80";
  // "ab" takes 2 UTF-16 units and the four-byte sequence needs 2 more, so 4 exceeds 3 and only the
  // 2 bytes of "ab" are kept.
  const std::optional<std::string_view> cut = utf16_cut(text, 3);
  ASSERT_TRUE(cut.has_value());
  // An equal data pointer shows the result is a view into text, not a copy.
  EXPECT_EQ(cut->data(), text.data());
  EXPECT_EQ(cut->size(), 2u);
}

struct InvalidCase {
  std::string label;
  std::string bytes;
};

// Each of these is refused wherever it stands, also after the cut point, so
// the answer never depends on how far a cut reads.
TEST(Utf16, InvalidUtf8HasNoLength) {
  const std::vector<InvalidCase> cases = {
      {"lone continuation byte", "a\x80"},
      {"truncated two-byte sequence", "a\xC3"},
      {"truncated four-byte sequence", "a\xF0\x9F\x98"},
      {"lead byte followed by ASCII", "\xC3" "a"},
      {"overlong slash", "\xC0\xAF"},
      {"overlong three-byte NUL", "\xE0\x80\x80"},
      {"overlong four-byte", "\xF0\x8F\xBF\xBF"},
      {"encoded high surrogate", "\xED\xA0\x80"},
      {"encoded low surrogate", "\xED\xBF\xBF"},
      {"above U+10FFFF", "\xF4\x90\x80\x80"},
      {"byte F5", "\xF5\x80\x80\x80"},
      {"byte FF", "\xFF"},
      {"valid text then garbage far past the cut", "abcdef\xFE"},
  };
  for (const InvalidCase& invalid : cases) {
    SCOPED_TRACE(invalid.label);
    EXPECT_EQ(utf16_length(invalid.bytes), std::nullopt);
    // Limit 0 would keep no bytes, yet the result must still be nullopt, so the whole input is
    // checked.
    EXPECT_EQ(utf16_cut(invalid.bytes, 0), std::nullopt);
    EXPECT_EQ(utf16_cut(invalid.bytes, 1), std::nullopt);
  }
}

struct DecodeCase {
  std::string label;
  std::string bytes;
  char32_t value;
  std::size_t byte_length;
};

TEST(DecodeFirst, ReadsEachSequenceLengthAtItsBounds) {
  const std::vector<DecodeCase> cases = {
      {"NUL", std::string("\0z", 2), 0x0, 1},
      {"last one-byte", "\x7F", 0x7F, 1},
      {"first two-byte", "\xC2\x80", 0x80, 2},
      {"last two-byte", "\xDF\xBF", 0x7FF, 2},
      {"first three-byte", "\xE0\xA0\x80", 0x800, 3},
      {"just below the surrogates", "\xED\x9F\xBF", 0xD7FF, 3},
      {"just above the surrogates", "\xEE\x80\x80", 0xE000, 3},
      {"last three-byte", "\xEF\xBF\xBF", 0xFFFF, 3},
      {"first four-byte", "\xF0\x90\x80\x80", 0x10000, 4},
      {"last code point", "\xF4\x8F\xBF\xBF", 0x10FFFF, 4},
      {"only the first code point is read", "\xC3\xA9\xFF", 0xE9, 2},
  };
  for (const DecodeCase& decode : cases) {
    SCOPED_TRACE(decode.label);
    const std::optional<CodePoint> code_point = decode_first(decode.bytes);
    ASSERT_TRUE(code_point.has_value());
    EXPECT_EQ(code_point->value, decode.value);
    EXPECT_EQ(code_point->byte_length, decode.byte_length);
  }
  // Empty input has no first code point, so the result is nullopt.
  EXPECT_EQ(decode_first(""), std::nullopt);
}

}  // namespace
}  // namespace mivora::text
