/*
 * Checks that the excerpt function that search::register_excerpt installs gives exactly what
 * SQLite FTS5's snippet() gives with empty highlight marks, a '…' ellipsis and an 18-token window.
 * index_of builds an in-memory index from rows. expect_same_excerpts runs one MATCH expression
 * that selects both excerpts for each row and compares them. The two tests feed it hand-made edge
 * cases and 600 generated texts. Each test also requires a minimum number of matched rows, so
 * queries that stop matching fail the test instead of passing with nothing compared.
 */
#include "store/search_excerpt.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "store/search_schema.h"

namespace mivora {
namespace {

using platform::sqlite::Connection;
using platform::sqlite::Statement;

// Every matching row with the engine's own excerpt beside ours.
constexpr std::string_view kBothSql =
    "SELECT rowid,snippet(material_search,-1,'','','…',18),excerpt(material_search)\n"
    "FROM material_search WHERE material_search MATCH ?1";

struct Row {
  std::string title;
  std::string content;
};

// Rows get the ids m0, m1, … in vector order. The temporary-table schema must run before
// register_excerpt and before the insert into material_search. Failures are only recorded with
// EXPECT, so a broken setup shows up as failed expectations while the test goes on.
Connection index_of(const std::vector<Row>& rows) {
  auto opened = Connection::open(":memory:");
  EXPECT_TRUE(opened);
  Connection connection = std::move(opened).value();
  EXPECT_TRUE(connection.execute(search::kTemporaryTablesSql));
  EXPECT_TRUE(search::register_excerpt(connection));
  auto insert = Statement::prepare(
      connection,
      "INSERT INTO material_search(id,inbox,kind,title,content) VALUES (?1,0,'note',?2,?3)");
  EXPECT_TRUE(insert);
  for (std::size_t number = 0; number < rows.size(); ++number) {
    // reset lets the one prepared insert be reused for every row; the bindings are then replaced
    // one by one.
    insert.value().reset();
    EXPECT_TRUE(insert.value().bind_text(1, "m" + std::to_string(number)));
    EXPECT_TRUE(insert.value().bind_text(2, rows[number].title));
    EXPECT_TRUE(insert.value().bind_text(3, rows[number].content));
    EXPECT_TRUE(insert.value().run());
  }
  return connection;
}

// Compares the two excerpts of every row that `expression` matches; returns
// how many rows matched.
int expect_same_excerpts(const Connection& connection, const std::string& expression) {
  auto select = Statement::prepare(connection, kBothSql);
  EXPECT_TRUE(select);
  EXPECT_TRUE(select.value().bind_text(1, expression));
  int matched = 0;
  for (;;) {
    auto row = select.value().step();
    EXPECT_TRUE(row) << expression;
    // step yields an error, true for a row, or false once the rows run out; both an error and the
    // end stop the loop.
    if (!row || !row.value()) break;
    ++matched;
    // Column 2 is the excerpt under test and column 1 is the engine's snippet; the rowid in the
    // message points at the row that differs.
    EXPECT_EQ(select.value().column_text(2), select.value().column_text(1))
        << expression << " in row " << select.value().column_int64(0);
  }
  return matched;
}

// Numbered filler words: words_from(3, 3) gives "w3 w4 w5". Runs with different starts never share
// a word, so only the intended words match.
std::string words_from(int first, int count) {
  std::string text;
  for (int word = first; word < first + count; ++word) {
    if (!text.empty()) text += ' ';
    text += "w" + std::to_string(word);
  }
  return text;
}

TEST(SearchExcerpt, IsTheEnginesPlainSnippetAtTheTextsEdgesAndSentences) {
  // The cases sit at the edges of the 18-token window: seventeen words then river make exactly 18
  // tokens, while eighteen words then river make 19, so a word must be dropped. Other cases put
  // sentence marks, colons with line breaks, '.x', several matches or multi-byte text before and
  // after the match.
  const std::vector<Row> rows = {
      {"River notes", "nothing here"},
      {"", "river"},
      {"", "  (river) and more  "},
      {"", words_from(0, 17) + " river"},
      {"", words_from(0, 18) + " river"},
      {"", "river " + words_from(0, 40) + "."},
      {"", words_from(0, 20) + " river " + words_from(20, 20) + " ..."},
      {"", words_from(0, 60) + " river"},
      {"", words_from(0, 10) + ". " + words_from(10, 6) + " river " + words_from(16, 30)},
      {"", words_from(0, 10) + ":\n\t" + words_from(10, 2) + " river " + words_from(12, 30)},
      {"", words_from(0, 10) + ".x " + words_from(10, 12) + " river " + words_from(22, 30)},
      {"", words_from(0, 30) + ". river " + words_from(30, 30)},
      {"", "river " + words_from(0, 12) + " bank " + words_from(12, 30) + " river bank"},
      {"", words_from(0, 25) + " river " + words_from(25, 3) + " river " + words_from(28, 25) +
               " bank"},
      {"River bank", words_from(0, 30) + " river"},
      {words_from(0, 25) + " river", words_from(0, 30) + " bank"},
      {"", "Größe " + words_from(0, 20) + " Straße café river naïve 東京 日本語 " + words_from(20, 20) +
               " ünd 😀 ende"},
      {"", "東京 日本語 " + words_from(0, 30) + " — «river» — " + words_from(30, 4) + " 😀😀"},
      {"", words_from(0, 40) + " riverside rivers riverbank " + words_from(40, 10)},
  };
  const Connection connection = index_of(rows);
  // Expressions in the quoted-term form that match_expression produces; the prefix "w2"* also
  // matches w20 to w29, so it reaches many rows at once.
  const std::vector<std::string> expressions = {
      "\"river\"*", "\"river\"", "\"bank\"* AND \"river\"*", "\"river bank\"", "\"w2\"*",
      "\"w1\" AND \"w30\"", "\"東京\"", "\"straße\"*", "\"w20 river w21\"", "\"ende\"",
  };
  int matched = 0;
  // Counts are summed over every expression, so the guard below covers the whole table rather than
  // any single query.
  for (const std::string& expression : expressions) {
    matched += expect_same_excerpts(connection, expression);
  }
  EXPECT_GT(matched, 40) << "the table no longer reaches its cases";
}

// Texts of a small vocabulary with sentence marks, blanks of every kind and
// runs of punctuation between the words; all in ASCII, or with accented,
// non-Latin and emoji characters among them.
std::string random_text(std::mt19937& random, int most_words, bool ascii) {
  static const std::vector<std::string> kAsciiWords = {
      "river", "rivers", "bank", "banks", "dawn", "field", "note", "x1", "42", "rain", "ray",
      "rainbow", "b", "a", "River", "BANK"};
  static const std::vector<std::string> kOtherWords = {"straße", "größe", "café", "東京", "日本",
                                                       "riverß", "éa"};
  static const std::vector<std::string> kAsciiGaps = {" ", " ", " ", ", ", ". ", ": ", ".\n",
                                                      "\t", "  ", ".", " - ", "! ", ":\r\n", "_"};
  static const std::vector<std::string> kOtherGaps = {" … ", "😀 ", "\u00a0", "·"};
  // With ascii true the second list is never used and only one number is drawn per pick; otherwise
  // about one pick in five comes from the non-ASCII list.
  auto pick = [&](const std::vector<std::string>& plain, const std::vector<std::string>& other) {
    if (!ascii && random() % 5 == 0) return other[random() % other.size()];
    return plain[random() % plain.size()];
  };
  std::string text;
  // A leading gap appears with chance 1/4 and a trailing one with chance 1/3, so texts both start
  // and end on words and on gaps.
  if (random() % 4 == 0) text += pick(kAsciiGaps, kOtherGaps);
  // count lies in [1, most_words]; most_words must be positive, because it is used as a divisor.
  const int count = 1 + static_cast<int>(random() % static_cast<unsigned>(most_words));
  for (int word = 0; word < count; ++word) {
    if (word > 0) text += pick(kAsciiGaps, kOtherGaps);
    text += pick(kAsciiWords, kOtherWords);
  }
  if (random() % 3 == 0) text += pick(kAsciiGaps, kOtherGaps);
  return text;
}

TEST(SearchExcerpt, IsTheEnginesPlainSnippetForManyGeneratedTexts) {
  // A fixed seed keeps the generated rows, and so any failing row, the same from run to run.
  std::mt19937 random(7);
  std::vector<Row> rows;
  for (int number = 0; number < 600; ++number) {
    // Even rows are ASCII only and odd rows mix in the other words and gaps. Every fifth row gets
    // a title of up to 30 words and the rest up to 6; contents reach 80 words.
    const bool ascii = number % 2 == 0;
    rows.push_back(
        {random_text(random, number % 5 == 0 ? 30 : 6, ascii), random_text(random, 80, ascii)});
  }
  const Connection connection = index_of(rows);
  const std::vector<std::string> expressions = {
      "\"river\"*", "\"ra\"*", "\"bank\" AND \"dawn\"", "\"river\"* AND \"rain\"* AND \"note\"",
      "\"river bank\"", "\"東京\"", "\"größe\"*", "\"field note\"", "\"a\"", "\"b\" AND \"a\"*",
      "\"rainbow river bank\"", "\"riverß\"", "\"x1\" AND \"42\"",
  };
  int matched = 0;
  for (const std::string& expression : expressions) {
    matched += expect_same_excerpts(connection, expression);
  }
  EXPECT_GT(matched, 1000) << "the generated texts no longer match the queries";
}

}  // namespace
}  // namespace mivora
