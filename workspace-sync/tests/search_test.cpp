/*
 * Checks the search module's terms, words, indexed_text and Hit serialization against shared JSON
 * vector files and a few hand-written cases. Vector inputs and expectations are expanded into
 * plain strings by text_of and texts_of. Optional term lists become JSON through as_json, and
 * expected multi-line index text is built by joined_lines before comparing. The locale test
 * switches the ICU default to tr_TR, captures results, then restores the previous default before
 * asserting.
 */
#include "mivora/search.h"

#include <gtest/gtest.h>
#include <unicode/uloc.h>

#include <optional>
#include <string>
#include <vector>

#include "lib_vectors.h"
#include "mivora/json.h"

namespace mivora::search {
namespace {

using test::same_json;
using test::vector_cases;

// A text of the search vectors: a string, or an array of pieces joined, a
// piece being a string or [string, times].
std::string text_of(const json::Value& written) {
  // A plain string is returned as is; otherwise pieces append in order, so ["ab", ["x", 3]] gives
  // "abxxx".
  if (written.is_string()) return written.get<std::string>();
  std::string text;
  for (const json::Value& piece : written) {
    if (piece.is_string()) {
      text += piece.get_ref<const std::string&>();
      continue;
    }
    const auto& repeated = piece.at(0).get_ref<const std::string&>();
    // The count comes from the second element; a count of 0 appends nothing.
    for (auto times = piece.at(1).get<std::size_t>(); times > 0; --times) text += repeated;
  }
  return text;
}

json::Value texts_of(const json::Value& written) {
  json::Value texts = json::Value::array();
  for (const json::Value& text : written) texts.push_back(text_of(text));
  return texts;
}

json::Value as_json(const std::optional<std::vector<std::string>>& found) {
  // nullopt, meaning a refused query, becomes JSON null so it can match a null expectation.
  return found ? json::Value(*found) : json::Value();
}

std::string joined_lines(const json::Value& lines) {
  std::string text;
  for (std::size_t index = 0; index < lines.size(); ++index) {
    // The newline goes only between lines, so ["a", "b"] gives "a\nb" with no trailing newline,
    // and an empty array gives "".
    if (index > 0) text += '\n';
    text += lines.at(index).get_ref<const std::string&>();
  }
  return text;
}

TEST(SearchTerms, SharedVectors) {
  for (const auto& vector : vector_cases("search/terms.json", "terms")) {
    SCOPED_TRACE(vector.name);
    const json::Value expected =
        vector.expected.is_null() ? vector.expected : texts_of(vector.expected);
    EXPECT_TRUE(same_json(as_json(terms(text_of(vector.input))), expected));
  }
}

TEST(SearchWords, SharedVectors) {
  for (const auto& vector : vector_cases("search/words.json", "words")) {
    SCOPED_TRACE(vector.name);
    EXPECT_TRUE(same_json(json::Value(words(text_of(vector.input))), texts_of(vector.expected)));
  }
}

TEST(SearchTerms, InvalidUtf8QueryIsRefused) {
  // The literal is split so that "cd" is not read as more hex digits of the \xFF escape.
  EXPECT_EQ(terms("ab\xFF"
                  "cd"),
            std::nullopt);
  EXPECT_EQ(terms("\xC0\xAF"), std::nullopt);  // an overlong "/"
}

TEST(SearchWords, InvalidUtf8BytesSeparateWords) {
  // Each invalid byte ends a word, "Cd" is lowercased, and the incomplete sequence at the end
  // yields no word.
  EXPECT_EQ(words("ab\xFF"
                  "Cd\xE2\x82"),
            (std::vector<std::string>{"ab", "cd"}));
}

// A Turkish or Lithuanian default locale would lowercase "I" to a dotless
// or dotted form of its own; terms must not depend on the process locale.
TEST(SearchTerms, IgnoreTheDefaultLocale) {
  // The default is copied into a std::string because the pointer ICU returns need not keep its
  // text after uloc_setDefault.
  const std::string previous_locale = uloc_getDefault();
  UErrorCode status = U_ZERO_ERROR;
  uloc_setDefault("tr_TR", &status);
  ASSERT_TRUE(U_SUCCESS(status));
  const auto turkish_default = terms("ISTANBUL İZMİR");
  const auto words_under_turkish = words("ISTANBUL");
  // The default is restored before any EXPECT, so a failure cannot leave tr_TR in place for later
  // tests.
  uloc_setDefault(previous_locale.c_str(), &status);

  EXPECT_EQ(turkish_default, (std::vector<std::string>{"istanbul", "i\u0307zmi\u0307r"}));
  EXPECT_EQ(words_under_turkish, (std::vector<std::string>{"istanbul"}));
}

TEST(SearchIndexedText, SharedVectors) {
  for (const auto& vector : vector_cases("search/indexed_text.json", "indexed_text")) {
    SCOPED_TRACE(vector.name);
    const json::Value& input = vector.input;
    const auto revision = input.find("revision");
    // A missing "revision" key is passed as nullptr.
    const std::string text =
        indexed_text(input.at("material"), revision == input.end() ? nullptr : &*revision);
    EXPECT_EQ(text, joined_lines(vector.expected));
  }
}

TEST(SearchIndexedText, MaterialThatIsNotAnObjectGivesTheEmptyText) {
  const json::Value revision = {{"title", "revision title"}};
  EXPECT_EQ(indexed_text(json::Value("a string"), nullptr), "");
  // Material that is not an object contributes nothing, so only the revision title remains.
  EXPECT_EQ(indexed_text(json::Value::array({"body"}), &revision), "revision title");
}

Hit hit_of(const json::Value& fields) {
  return {fields.at("id").get<std::string>(), fields.at("title").get<std::string>(),
          fields.at("kind").get<std::string>(), fields.at("snippet").get<std::string>()};
}

TEST(SearchHit, SharedVectors) {
  for (const auto& vector : vector_cases("search/hit.json", "serialize_hit")) {
    SCOPED_TRACE(vector.name);
    const Hit hit = hit_of(vector.input);
    EXPECT_EQ(serialize(hit), vector.expected.get<std::string>());
    // The Hit must also convert back to exactly the input object.
    EXPECT_TRUE(same_json(json::Value(hit), vector.input));
  }
}

}  // namespace
}  // namespace mivora::search
