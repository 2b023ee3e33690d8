/*
 * Tests Store's search. match_expression turns user text into a quoted FTS5 expression or refuses
 * it. Other tests cover ranking, snippets, paging, the inbox and trash filters, PDF highlights,
 * and how saves, resets and other connections keep the index in step. SearchStore wraps a Store
 * and passes each save the revision the previous save returned. It also reads the index tables
 * directly to check row ids, consistency and the indexed revision. Most tests save a document
 * built with note, pdf_material and workspace, then search it; the first search, not a save,
 * builds the index.
 */
#include "store/search.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

#include "store/search_schema.h"
#include "store/storage.h"
#include "store/storage_document.h"

namespace mivora {
namespace {

using platform::sqlite::Connection;
using platform::sqlite::Statement;

// The text a refused search shows; CursorLimit compares the error's display text with it.
constexpr const char* kInvalidSearchText = "Use up to 12 words and 160 characters to search.";

json::Value note(const std::string& title, const std::string& body) {
  return {{"kind", "note"}, {"title", title}, {"body", body}};
}

json::Value pdf_material(const std::string& title, const std::string& active_revision) {
  return {{"kind", "pdf"}, {"title", title}, {"activeRevisionId", active_revision}};
}

json::Value pdf_revision(const std::string& source_id, std::vector<std::string> highlights) {
  json::Value list = json::Value::array();
  for (const std::string& text : highlights) list.push_back({{"id", "h"}, {"text", text}});
  return {{"sourceId", source_id}, {"kind", "pdf"}, {"title", "Scan"}, {"pdfHighlights", list}};
}

json::Value workspace(json::Value objects) {
  return {{"version", 1},
          {"objects", std::move(objects)},
          {"placements", json::Value::array()},
          {"edges", json::Value::array()}};
}

// Ids whose byte order is their number's order.
std::string padded_id(int number) {
  constexpr std::size_t kIdDigits = 3;
  const std::string digits = std::to_string(number);
  std::string id = "m";
  // Three digits: padded_id(7) is "m007"; numbers above 999 do not fit.
  id.append(kIdDigits - digits.size(), '0');
  id += digits;
  return id;
}

// A store in memory with the revision of its last save.
class SearchStore {
 public:
  SearchStore() : SearchStore(":memory:") {}
  explicit SearchStore(const std::string& path) {
    auto opened = Store::open(path);
    EXPECT_TRUE(opened) << (opened ? "" : opened.error().debug_text());
    store_ = opened.value();
  }

  Store& store() { return *store_; }

  // Saves against the revision of the previous save, 0 before any, and keeps the returned revision
  // for the next one.
  void save(const json::Value& document) {
    auto saved = store_->save_document(revision_, document, SaveKind::Local);
    ASSERT_TRUE(saved) << saved.error().debug_text();
    revision_ = saved.value();
  }

  // Ids of the hits of a search that must succeed.
  std::vector<std::string> ids(const std::string& query, bool inbox_only = false,
                               std::uint64_t cursor = 0) {
    std::vector<std::string> found;
    for (const search::Hit& hit : page(query, inbox_only, cursor).hits) found.push_back(hit.id);
    return found;
  }

  // A failed search is recorded as a test failure and yields an empty page, so the caller's checks
  // still run.
  search::Page page(const std::string& query, bool inbox_only = false, std::uint64_t cursor = 0) {
    auto page = store_->search(query, inbox_only, cursor);
    EXPECT_TRUE(page) << (page ? "" : page.error().debug_text());
    return page ? page.value() : search::Page{};
  }

  // Material id -> row id of its index row.
  std::map<std::string, std::int64_t> index_rows() {
    auto rows = store_->with_connection(
        [](Connection& connection) -> Result<std::map<std::string, std::int64_t>, StoreError> {
          // search_objects maps each material id to the rowid of its full-text row; a changed
          // rowid shows that the material was tokenised again.
          auto select = Statement::prepare(connection, "SELECT id, search_id FROM search_objects");
          if (!select) return err(StoreError::database(select.error()));
          std::map<std::string, std::int64_t> rows;
          while (select.value().step().value_or(false)) {
            rows[std::string(select.value().column_text(0))] = select.value().column_int64(1);
          }
          return ok(std::move(rows));
        });
    EXPECT_TRUE(rows);
    return rows ? rows.value() : std::map<std::string, std::int64_t>{};
  }

  // Exactly one full-text row per mapped material, and no other rows.
  bool index_is_consistent() {
    auto consistent = store_->with_connection([](Connection& connection) -> Result<bool, StoreError> {
      // True only when both tables hold equally many rows and every mapping points at a full-text
      // row with the same rowid and id.
      auto select = Statement::prepare(
          connection,
          "SELECT (SELECT count(*) FROM material_search) = (SELECT count(*) FROM search_objects) "
          "AND NOT EXISTS (SELECT 1 FROM search_objects o WHERE NOT EXISTS "
          "(SELECT 1 FROM material_search s WHERE s.rowid = o.search_id AND s.id = o.id))");
      if (!select) return err(StoreError::database(select.error()));
      // A failed step or a failed query counts as inconsistent.
      return ok(select.value().step().value_or(false) && select.value().column_int64(0) == 1);
    });
    return consistent && consistent.value();
  }

  // No value until an index has been built; after that, the document revision the index reflects.
  std::optional<std::int64_t> indexed_revision() {
    auto revision = store_->with_connection(
        [](Connection& connection) -> Result<std::optional<std::int64_t>, StoreError> {
          auto indexed = search::indexed_revision(connection);
          if (!indexed) return err(StoreError::database(indexed.error()));
          return ok(indexed.value());
        });
    EXPECT_TRUE(revision);
    return revision ? revision.value() : std::nullopt;
  }

 private:
  std::shared_ptr<Store> store_;
  std::int64_t revision_ = 0;
};

// ---- MATCH expression -------------------------------------------------------

struct ExpressionCase {
  std::string name;
  std::string query;
  std::optional<std::string> expression;  // none: no terms
  // A refused query must fail with InvalidSearch, which is not the same as succeeding with no
  // terms.
  bool refused = false;
};

TEST(MatchExpression, BuildsPrefixQueriesPhrasesOrRefuses) {
  // Worked traces: "Hello, hello HELLO" lowercases to one repeated word and gives one prefix term.
  // A quoted phrase keeps word order and repeats but drops punctuation. A lone opening quote turns
  // its words into ordinary terms. Operators, column filters, carets and NUL act only as words or
  // separators. Limits: 12 distinct words pass and 13 are refused, while 13 copies of one word are
  // a single term. 161 characters, an 81-letter word and invalid UTF-8 are refused.
  const std::vector<ExpressionCase> cases = {
      {"two terms", "bridge river", "\"bridge\"* AND \"river\"*"},
      {"repeated and mixed case", "Hello, hello HELLO", "\"hello\"*"},
      {"quoted phrase with punctuation", "\"Hello, World\"", "\"hello world\""},
      {"phrase with spaces around the quotes", "  \"New York\"  ", "\"new york\""},
      {"phrase within Unicode white space", "\u3000\"New York\"\u00A0\u2009", "\"new york\""},
      {"only the opening quote", "\"New York", "\"new\"* AND \"york\"*"},
      {"quotes inside a phrase", "\"a \"b\" c\"", "\"a b c\""},
      {"phrase keeps repeated words", "\"to be or not to be\"", "\"to be or not to be\""},
      {"lone quote", "\"", std::nullopt},
      {"two quotes", "\"\"", std::nullopt},
      {"punctuation only", "?!  -- ...", std::nullopt},
      {"empty", "", std::nullopt},
      {"operators are words", "NEAR(a b, 2) OR c NOT d", "\"near\"* AND \"a\"* AND \"b\"* AND \"2\"* AND \"or\"* AND \"c\"* AND \"not\"* AND \"d\"*"},
      {"column filter and caret", "title:^draft*", "\"title\"* AND \"draft\"*"},
      {"NUL separates words", std::string("left\0right", 10), "\"left\"* AND \"right\"*"},
      {"same word 13 times is one term", "echo echo echo echo echo echo echo echo echo echo echo echo echo", "\"echo\"*"},
      {"12 different words", "a b c d e f g h i j k l", "\"a\"* AND \"b\"* AND \"c\"* AND \"d\"* AND \"e\"* AND \"f\"* AND \"g\"* AND \"h\"* AND \"i\"* AND \"j\"* AND \"k\"* AND \"l\"*"},
      {"13 different words", "a b c d e f g h i j k l m", std::nullopt, true},
      {"161 characters", std::string(161, ' '), std::nullopt, true},
      {"641 bytes", std::string(160, ' ') + "\xF0\x9F\xA6\x8A", std::nullopt, true},
      {"81-letter word", std::string(81, 'x'), std::nullopt, true},
      {"10,000 characters", std::string(10'000, 'q'), std::nullopt, true},
      {"invalid UTF-8", "caf\xC3", std::nullopt, true},
  };
  for (const ExpressionCase& test : cases) {
    SCOPED_TRACE(test.name);
    auto expression = search::match_expression(test.query);
    if (test.refused) {
      ASSERT_FALSE(expression);
      EXPECT_EQ(expression.error().kind, StoreError::Kind::InvalidSearch);
      continue;
    }
    ASSERT_TRUE(expression);
    // The expected optional is compared whole, so "no terms" and a real expression are told apart.
    EXPECT_EQ(expression.value(), test.expression);
  }
}

// ---- Searching ----------------------------------------------------------------

TEST(MaterialSearch, EmptyDatabaseAndTermlessQueriesGiveAnEmptyPage) {
  // With nothing ever saved, a search still succeeds with an empty page.
  SearchStore empty;
  search::Page page = empty.page("bridge");
  EXPECT_TRUE(page.hits.empty());
  EXPECT_EQ(page.next_cursor, std::nullopt);

  SearchStore saved;
  saved.save(workspace({{"a", note("Bridge", "river")}}));
  EXPECT_TRUE(saved.page("?!").hits.empty());
  // "?!" has no terms, so the search returns before building any index.
  EXPECT_EQ(saved.indexed_revision(), std::nullopt) << "a query without terms built the index";
}

TEST(MaterialSearch, RanksTitleMatchesFirstThenBm25ThenId) {
  SearchStore workspace_store;
  workspace_store.save(workspace({
      {"c-content", note("Notes", "the bridge over the river")},
      {"b-content", note("Notes", "the bridge over the river")},
      {"z-title", note("Bridge", "unrelated words here")},
      {"d-dense", note("Notes", "bridge bridge bridge")},
      {"e-none", note("Notes", "nothing here")},
  }));
  // z-title leads for its title match and d-dense follows for three body matches. b-content and
  // c-content tie and go by id. The prefix "bri" ranks them the same way. "bridge river" needs
  // both words, so only the two bodies containing both remain.
  EXPECT_EQ(workspace_store.ids("bridge"),
            (std::vector<std::string>{"z-title", "d-dense", "b-content", "c-content"}));
  EXPECT_EQ(workspace_store.ids("bri"),
            (std::vector<std::string>{"z-title", "d-dense", "b-content", "c-content"}));
  EXPECT_EQ(workspace_store.ids("bridge river"),
            (std::vector<std::string>{"b-content", "c-content"}));

  // A changed material gets a new row after the others; equal scores still
  // go by id, not by the order the rows were written.
  workspace_store.save(workspace({
      {"c-content", note("Notes", "the bridge over the river")},
      {"b-content", note("Notes", "the river over the bridge")},
      {"z-title", note("Bridge", "unrelated words here")},
      {"d-dense", note("Notes", "bridge bridge bridge")},
      {"e-none", note("Notes", "nothing here")},
  }));
  EXPECT_EQ(workspace_store.ids("bridge river"),
            (std::vector<std::string>{"b-content", "c-content"}));
}

TEST(MaterialSearch, PhraseQueriesNeedTheWordsInOrder) {
  SearchStore workspace_store;
  workspace_store.save(workspace({
      {"in-order", note("A", "New York in spring")},
      {"reversed", note("B", "York is new to me")},
  }));
  EXPECT_EQ(workspace_store.ids("\"new york\""), (std::vector<std::string>{"in-order"}));
  EXPECT_EQ(workspace_store.ids("new york"), (std::vector<std::string>{"in-order", "reversed"}));
}

TEST(MaterialSearch, HitsCarryTitleKindAndAPlainSnippet) {
  SearchStore workspace_store;
  std::string long_body;
  // The needle sits after 60 filler words, so the snippet window cannot start at the beginning of
  // the text and must begin with '…'.
  for (int word = 0; word < 60; ++word) long_body += "filler ";
  long_body += "needle";
  for (int word = 0; word < 60; ++word) long_body += " padding";
  json::Value link = {{"kind", "source"}, {"title", "Atlas"}, {"url", "https://example.org/needle"}};
  // The link has the word only in its url yet still counts as a hit, so the note's hit is chosen
  // by id.
  workspace_store.save(workspace({{"n", note("Field notes", long_body)}, {"s", link}}));

  search::Page page = workspace_store.page("needle");
  ASSERT_EQ(page.hits.size(), 2u);
  const search::Hit& hit = page.hits[0].id == "n" ? page.hits[0] : page.hits[1];
  EXPECT_EQ(hit.title, "Field notes");
  EXPECT_EQ(hit.kind, "note");
  EXPECT_NE(hit.snippet.find("needle"), std::string::npos);
  // The first and last occurrence are at the same position, so needle appears exactly once in the
  // snippet.
  EXPECT_EQ(hit.snippet.find("needle"), hit.snippet.rfind("needle"));
  EXPECT_EQ(hit.snippet.substr(0, 3), "…") << "text before the excerpt is marked as left out";
  // No highlight marks surround the matched word.
  EXPECT_EQ(hit.snippet.find_first_of("[]<>"), std::string::npos);
}

TEST(MaterialSearch, SnippetsAreCutTo220CodePoints) {
  // 18 tokens of 20 two-byte letters and a space: the 220th code point lies
  // inside the eleventh token.
  std::string word;
  for (int letter = 0; letter < 20; ++letter) word += "é";
  std::string body;
  for (int token = 0; token < 18; ++token) body += word + " ";
  SearchStore workspace_store;
  workspace_store.save(workspace({{"long", note("Long", body)}}));

  search::Page page = workspace_store.page(word);
  ASSERT_EQ(page.hits.size(), 1u);
  std::size_t code_points = 0;
  // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), which is one per code
  // point.
  for (char byte : page.hits[0].snippet) code_points += (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
  EXPECT_EQ(code_points, search::kMaxSnippetCodePoints);
  // Ten whole tokens take 10 × 41 bytes and the ten code points taken from the eleventh take 20
  // bytes, 430 in all. An odd count would mean a two-byte letter was cut in half.
  EXPECT_EQ(page.hits[0].snippet.size(), 10 * (2 * 20 + 1) + 2 * 10) << "a cut split a character";
}

TEST(MaterialSearch, PagesHold40HitsAndTheCursorOfTheNext) {
  // 40 materials fill exactly one page with no next cursor, 41 spill one hit onto a second page,
  // and 81 need three; (materials + 39) / 40 gives 1, 2 and 3.
  for (int materials : {40, 41, 81}) {
    SCOPED_TRACE(materials);
    json::Value objects = json::Value::object();
    // All materials score alike, so the pages must follow padded id order.
    for (int number = 0; number < materials; ++number) objects[padded_id(number)] = note("Same", "lake");
    SearchStore workspace_store;
    workspace_store.save(workspace(objects));

    std::vector<std::string> seen;
    std::optional<std::uint64_t> cursor = 0;
    int pages = 0;
    // Follows next_cursor until a page gives none; every page that has one must be full and
    // advance the cursor by one page.
    while (cursor) {
      search::Page page = workspace_store.page("lake", false, *cursor);
      ASSERT_LE(page.hits.size(), search::kHitsPerPage);
      if (page.next_cursor) {
        EXPECT_EQ(page.hits.size(), search::kHitsPerPage);
        EXPECT_EQ(*page.next_cursor, *cursor + search::kHitsPerPage);
      }
      for (const search::Hit& hit : page.hits) seen.push_back(hit.id);
      cursor = page.next_cursor;
      ++pages;
    }
    EXPECT_EQ(pages, (materials + 39) / 40);
    ASSERT_EQ(seen.size(), static_cast<std::size_t>(materials));
    for (int number = 0; number < materials; ++number) EXPECT_EQ(seen[number], padded_id(number));
  }
}

TEST(MaterialSearch, CursorLimit) {
  SearchStore workspace_store;
  workspace_store.save(workspace({{"a", note("Lake", "")}}));
  // kMaxCursor itself is accepted and gives an empty page. One beyond it is refused even for a
  // query without terms, so the cursor is checked before the terms.
  search::Page far = workspace_store.page("lake", false, search::kMaxCursor);
  EXPECT_TRUE(far.hits.empty());
  EXPECT_EQ(far.next_cursor, std::nullopt);

  auto refused = workspace_store.store().search("lake", false, search::kMaxCursor + 1);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display_text(), kInvalidSearchText);
  auto refused_termless = workspace_store.store().search("", false, search::kMaxCursor + 1);
  ASSERT_FALSE(refused_termless);
  EXPECT_EQ(refused_termless.error().kind, StoreError::Kind::InvalidSearch);
}

TEST(MaterialSearch, InboxOnlyListsMaterialsOfTheInbox) {
  json::Value document = workspace({{"a", note("Lake", "")}, {"b", note("Lake", "")}, {"c", note("Lake", "")}});
  // Entries that are not strings, and ids with no material, are ignored; hits still come by id,
  // not in inbox order.
  document["inbox"] = {"c", 7, "a", "missing"};
  SearchStore workspace_store;
  workspace_store.save(document);
  EXPECT_EQ(workspace_store.ids("lake", true), (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(workspace_store.ids("lake", false), (std::vector<std::string>{"a", "b", "c"}));

  document["inbox"] = {"b"};
  workspace_store.save(document);
  EXPECT_EQ(workspace_store.ids("lake", true), (std::vector<std::string>{"b"}));
}

TEST(MaterialSearch, TrashedMaterialsAreLeftOutAndComeBackWhenRestored) {
  json::Value document = workspace({{"a", note("Lake", "")}, {"b", note("Lake", "")}});
  // b is trashed, while a's null entry leaves a searchable.
  document["trash"] = {{"b", {{"trashedAt", 1}}}, {"a", nullptr}};
  SearchStore workspace_store;
  workspace_store.save(document);
  EXPECT_EQ(workspace_store.ids("lake"), (std::vector<std::string>{"a"}));

  // Only the latest save's trash counts: a is now trashed and b is restored.
  document["trash"] = {{"a", {{"trashedAt", 2}}}};
  workspace_store.save(document);
  EXPECT_EQ(workspace_store.ids("lake"), (std::vector<std::string>{"b"}));

  document["trash"] = json::Value::object();
  workspace_store.save(document);
  EXPECT_EQ(workspace_store.ids("lake"), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(workspace_store.index_is_consistent());
}

TEST(MaterialSearch, FindsHighlightsOfArchivedAndActivePdfRevisions) {
  json::Value document = workspace({{"p", pdf_material("Report", "r2")}});
  document["sourceRevisions"] = {{"r1", pdf_revision("p", {"glacier retreat"})},
                                 {"r2", pdf_revision("p", {"moraine deposits"})}};
  SearchStore workspace_store;
  workspace_store.save(document);
  EXPECT_EQ(workspace_store.ids("glacier"), (std::vector<std::string>{"p"}));
  EXPECT_EQ(workspace_store.ids("moraine"), (std::vector<std::string>{"p"}));

  // A highlight added to the revision that is not active changes no material
  // value, only the archived highlights.
  document["sourceRevisions"]["r1"] = pdf_revision("p", {"glacier retreat", "permafrost thaw"});
  workspace_store.save(document);
  EXPECT_EQ(workspace_store.ids("permafrost"), (std::vector<std::string>{"p"}));

  // With r1 active and r2 emptied, permafrost is still found through the material, and moraine is
  // found nowhere.
  document["objects"]["p"]["activeRevisionId"] = "r1";
  document["sourceRevisions"]["r2"] = pdf_revision("p", {});
  workspace_store.save(document);
  EXPECT_EQ(workspace_store.ids("permafrost"), (std::vector<std::string>{"p"}));
  EXPECT_TRUE(workspace_store.ids("moraine").empty());
}

TEST(ArchivedPdfHighlights, CollectsTextsOfInactivePdfRevisionsInRevisionOrder) {
  json::Value other = pdf_material("Other", "");
  other["activeRevisionId"] = 4;
  json::Value document = workspace({{"p", pdf_material("Report", "r-active")}, {"q", other}});
  json::Value odd_highlights = pdf_revision("q", {"kept"});
  odd_highlights["pdfHighlights"].push_back({{"text", 5}});
  odd_highlights["pdfHighlights"].push_back("not an object");
  json::Value not_pdf = pdf_revision("p", {"audio words"});
  not_pdf["kind"] = "audio";
  json::Value no_list = pdf_revision("p", {});
  no_list["pdfHighlights"] = "none";
  document["sourceRevisions"] = {
      {"r-active", pdf_revision("p", {"active words"})},
      {"r-b", pdf_revision("p", {"second"})},
      {"r-a", pdf_revision("p", {"first", "also first"})},
      {"r-c", not_pdf},
      {"r-d", no_list},
      {"r-e", pdf_revision("q", {})},
      {"r-f", odd_highlights},
      {"r-g", pdf_revision("gone", {"orphan"})},
  };
  // p collects r-a before r-b because revisions go by key, and never its active r-active. r-c is
  // not a pdf and r-d has no list. In r-f only the object with string text counts. r-e adds
  // nothing. The orphan under "gone" is kept although no material has that id.
  search::ArchivedHighlights expected = {
      {"p", {"first", "also first", "second"}},
      {"q", {"kept"}},
      {"gone", {"orphan"}},
  };
  EXPECT_EQ(search::archived_pdf_highlights(document), expected);
  // A document that is not an object gives no highlights.
  EXPECT_TRUE(search::archived_pdf_highlights(json::Value::array()).empty());
}

// ---- Keeping the index in step ------------------------------------------------

TEST(MaterialSearch, SavesRetokeniseOnlyChangedMaterials) {
  json::Value document = workspace({{"a", note("Alpha", "lake")},
                                    {"b", note("Beta", "lake")},
                                    {"c", note("Gamma", "lake")},
                                    {"d", note("Delta", "lake")}});
  SearchStore workspace_store;
  workspace_store.save(document);
  ASSERT_EQ(workspace_store.ids("lake").size(), 4u);
  // Row ids before the edits; a material that did not change must keep its row.
  const std::map<std::string, std::int64_t> before = workspace_store.index_rows();

  document["boardViews"] = {{"root", {{"x", 1}, {"y", 2}, {"zoom", 1}}}};
  workspace_store.save(document);
  EXPECT_EQ(workspace_store.index_rows(), before) << "a camera move re-tokenised materials";

  // b's body changes, c only joins the inbox, d is removed and e is added. c gets a new row as
  // well, because its inbox flag is part of its row.
  document["objects"]["b"]["body"] = "harbour";
  document["inbox"] = {"c"};
  document["objects"].erase("d");
  document["objects"]["e"] = note("Epsilon", "lake");
  workspace_store.save(document);
  const std::map<std::string, std::int64_t> after = workspace_store.index_rows();
  EXPECT_EQ(after.at("a"), before.at("a"));
  EXPECT_NE(after.at("b"), before.at("b"));
  EXPECT_NE(after.at("c"), before.at("c"));
  EXPECT_EQ(after.count("d"), 0u);
  EXPECT_EQ(after.count("e"), 1u);
  // Three saves in all; after the first search built the index, each later save kept it at the
  // current revision.
  EXPECT_EQ(workspace_store.indexed_revision(), 3) << "the save hook left the index behind";
  EXPECT_EQ(workspace_store.ids("lake"), (std::vector<std::string>{"a", "c", "e"}));
  EXPECT_EQ(workspace_store.ids("harbour"), (std::vector<std::string>{"b"}));
  EXPECT_TRUE(workspace_store.index_is_consistent());
}

// A save plans its index update from what it found changed; the plan must be
// the one a comparison of the whole documents gives.
TEST(PlannedUpdate, FromTheChangedNamesIsTheWholeComparisonsPlan) {
  // Each case edits a copy of the same earlier document, so every plan starts from one shared
  // state.
  struct Case {
    const char* name;
    std::function<void(json::Value&)> edit;
  };
  const Case cases[] = {
      {"a body edited", [](json::Value& d) { d["objects"]["b"]["body"] = "harbour"; }},
      {"a material added and one removed",
       [](json::Value& d) {
         d["objects"].erase("a");
         d["objects"]["e"] = note("Epsilon", "lake");
       }},
      {"a material turned null", [](json::Value& d) { d["objects"]["b"] = nullptr; }},
      {"a null material filled", [](json::Value& d) { d["objects"]["n"] = note("Nu", "lake"); }},
      {"a trashed material edited", [](json::Value& d) { d["objects"]["t"]["title"] = "Still trashed"; }},
      {"a material added whose revisions were already there",
       [](json::Value& d) { d["objects"]["p2"] = pdf_material("Second scan", "r3"); }},
      {"the trash changed",
       [](json::Value& d) {
         d["trash"] = json::Value::object();
         d["objects"]["a"]["title"] = "Alpha 2";
       }},
      {"the inbox changed", [](json::Value& d) { d["inbox"] = {"a", "b"}; }},
      {"a revision changed", [](json::Value& d) { d["sourceRevisions"]["r2"] = pdf_revision("p", {"tide"}); }},
      {"the view alone", [](json::Value& d) { d["boardViews"] = {{"root", {{"x", 4}}}}; }},
  };
  json::Value previous = workspace({{"a", note("Alpha", "lake")},
                                    {"b", note("Beta", "lake")},
                                    {"n", nullptr},
                                    {"p", pdf_material("Scan", "r1")},
                                    {"t", note("Trashed", "lake")}});
  previous["trash"] = {{"t", {{"at", 1}}}};
  previous["inbox"] = {"a"};
  previous["sourceRevisions"] = {{"r1", pdf_revision("p", {"reef"})},
                                 {"r2", pdf_revision("p", {"shoal"})},
                                 {"r3", pdf_revision("p2", {"dune"})}};
  const json::Value earlier = previous;
  auto earlier_form = storage::stored_form(earlier);
  ASSERT_TRUE(earlier_form);
  // Removing a material that has no row changes nothing, so only removals
  // of rows that the earlier document's index holds count.
  std::set<std::string> earlier_rows;
  for (const search::IndexRow& row : search::planned_update(nullptr, earlier).added) earlier_rows.insert(row.id);
  // Lines of an update: the removals that count, then each added row with whether it replaces one,
  // its inbox flag, kind, title and content.
  auto described = [&](const search::IndexUpdate& update) {
    std::vector<std::string> lines;
    for (const std::string& id : update.removed) {
      if (earlier_rows.count(id) != 0) lines.push_back(id);
    }
    for (const search::IndexRow& row : update.added) {
      lines.push_back(row.id + (row.replaces ? " replaces " : " ") + (row.inbox ? "inbox " : "") + row.kind +
                      "|" + row.title + "|" + row.content);
    }
    return lines;
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    json::Value document = earlier;
    test.edit(document);
    // Comparing against the earlier stored form yields the delta a save would plan from.
    auto compared = storage::compared_form(document, &earlier_form.value());
    ASSERT_TRUE(compared);
    ASSERT_TRUE(compared.value().delta);
    const storage::DocumentDelta& delta = *compared.value().delta;
    // Left side: the plan from the earlier document and the delta. Right side: the plan from
    // comparing the two whole documents.
    EXPECT_EQ(described(search::planned_update(earlier, document, delta.members, delta.materials)),
              described(search::planned_update(&earlier, document)));
  }
}

TEST(MaterialSearch, TheFirstSaveBuildsNoIndexAndTheFirstSearchDoes) {
  SearchStore workspace_store;
  workspace_store.save(workspace({{"a", note("Lake", "")}}));
  workspace_store.save(workspace({{"a", note("Lake", "")}, {"b", note("Lake", "")}}));
  // Two saves and no search leave no index; the first search builds it at the latest revision, 2.
  EXPECT_EQ(workspace_store.indexed_revision(), std::nullopt);
  EXPECT_EQ(workspace_store.ids("lake"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(workspace_store.indexed_revision(), 2);
}

TEST(MaterialSearch, NullMaterialsNeverBreakLaterSaves) {
  json::Value document = workspace({{"a", note("Lake", "")}, {"b", nullptr}});
  SearchStore workspace_store;
  // b starts as null and has no row. Later edits to a and then filling b must add rows without
  // breaking any save in between.
  workspace_store.save(document);
  EXPECT_EQ(workspace_store.ids("lake"), (std::vector<std::string>{"a"}));
  document["objects"]["a"]["body"] = "changed";
  workspace_store.save(document);
  document["objects"]["b"] = note("Lake", "changed");
  workspace_store.save(document);
  EXPECT_EQ(workspace_store.ids("lake"), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(workspace_store.index_is_consistent());
}

class TemporaryDatabase : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep the folders of parallel runs and tests apart; remove_all
    // first clears anything an interrupted run left behind.
    folder_ = std::filesystem::temp_directory_path() /
              ("mivora-search-test-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  std::string path() const { return (folder_ / "workspace.sqlite3").string(); }

 private:
  std::filesystem::path folder_;
};

TEST_F(TemporaryDatabase, RebuildsWhenAnotherConnectionMovedTheRevision) {
  SearchStore first(path());
  first.save(workspace({{"a", note("Lake", "")}}));
  EXPECT_EQ(first.ids("lake"), (std::vector<std::string>{"a"}));

  // A second Store on the same file saves revision 2, replacing a with b, while the first store's
  // index still records revision 1.
  SearchStore second(path());
  auto loaded = second.store().load();
  ASSERT_TRUE(loaded && loaded.value());
  auto saved = second.store().save_document(loaded.value()->revision,
                                            workspace({{"b", note("Lake", "")}}), SaveKind::Local);
  ASSERT_TRUE(saved);

  EXPECT_EQ(first.indexed_revision(), 1);
  // The search sees a stored revision ahead of its index and rebuilds, so a is gone and the index
  // moves to revision 2.
  EXPECT_EQ(first.ids("lake"), (std::vector<std::string>{"b"}));
  EXPECT_EQ(first.indexed_revision(), 2);
}

TEST(MaterialSearch, ResetEmptiesTheIndexAndTheNextSearchRebuildsIt) {
  SearchStore workspace_store;
  workspace_store.save(workspace({{"a", note("Lake", "")}}));
  ASSERT_EQ(workspace_store.ids("lake").size(), 1u);
  // After the reset there is no indexed revision and no mapped rows until the next search rebuilds
  // them.
  ASSERT_TRUE(workspace_store.store().reset_search());
  EXPECT_EQ(workspace_store.indexed_revision(), std::nullopt);
  EXPECT_TRUE(workspace_store.index_rows().empty());
  EXPECT_EQ(workspace_store.ids("lake"), (std::vector<std::string>{"a"}));
}

TEST(MaterialSearch, AStoredTextThatDoesNotParseIsAnEncodingFailure) {
  SearchStore workspace_store;
  // SQLite's json_valid accepts a repeated member name; the store's reader does not.
  auto written = workspace_store.store().with_connection(
      [](Connection& connection) -> Result<void, StoreError> {
        // Writes row 1 directly, bypassing save, with a text that the store's reader refuses.
        auto inserted = connection.execute(
            R"(INSERT INTO workspace VALUES (1, 1, '{"objects":{},"objects":{}}'))");
        if (!inserted) return err(StoreError::database(inserted.error()));
        return ok();
      });
  ASSERT_TRUE(written);
  // The failure records no index, so the second search reads the text again and fails the same
  // way.
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto page = workspace_store.store().search("lake", false, 0);
    ASSERT_FALSE(page);
    EXPECT_EQ(page.error().kind, StoreError::Kind::Encoding);
  }
  EXPECT_EQ(workspace_store.indexed_revision(), std::nullopt);
  EXPECT_TRUE(workspace_store.page("?").hits.empty()) << "a query without terms reads no document";
}

// ---- Hostile queries ------------------------------------------------------------

TEST(MaterialSearch, NoQueryReachesSqlAsText) {
  SearchStore workspace_store;
  // The title and body hold SQL and FTS5 syntax; the lookups below show it is indexed as plain
  // words.
  workspace_store.save(workspace({
      {"a", note("Near", "or and not the quick fox")},
      {"b", note("Robert'); DROP TABLE workspace;--", "quoted \"text\" here")},
  }));
  // Quotes, FTS5 operators, column filters, NUL, SQL, lone combining marks, invalid UTF-8 and very
  // long inputs; each must either give a page or fail with InvalidSearch.
  const std::vector<std::string> queries = {
      "\"", "\"\"", "\"\"\"", "'", "''", "NEAR(a b, 2)", "near OR fox", "a OR b", "*", "fox*",
      "^fox", "title:fox", "content : fox", "-fox", "fox AND", "(fox", "fox)", "{title}: fox",
      "\"quoted \"text\"", "Robert'); DROP TABLE workspace;--", std::string("fox\0or", 6),
      std::string(1, '\0'), "\\", "%_", "\xCD\x85", "\xCC\x81", "İstanbul", "ﬁ", "１２３", "🦊",
      std::string(10'000, '"'), std::string(10'000, 'a'), "\xFF\xFE", "fox\xC3"};
  for (const std::string& query : queries) {
    SCOPED_TRACE(testing::PrintToString(query));
    for (bool inbox_only : {false, true}) {
      auto page = workspace_store.store().search(query, inbox_only, 0);
      if (!page) {
        EXPECT_EQ(page.error().kind, StoreError::Kind::InvalidSearch) << page.error().debug_text();
      }
    }
  }
  // Afterwards the data is intact: the SQL-looking title is found by its words, "near OR fox" is
  // three ordinary terms all found in a, and the document still loads.
  EXPECT_EQ(workspace_store.ids("robert drop table"), (std::vector<std::string>{"b"}));
  EXPECT_EQ(workspace_store.ids("near OR fox"), (std::vector<std::string>{"a"}));
  EXPECT_EQ(workspace_store.ids("\"quoted \"text\""), (std::vector<std::string>{"b"}));
  // A lone combining mark gives no match.
  EXPECT_TRUE(workspace_store.ids("\xCD\x85").empty());
  auto loaded = workspace_store.store().load();
  ASSERT_TRUE(loaded && loaded.value());
}

// ---- JSON -----------------------------------------------------------------------

TEST(MaterialSearchPage, SerialisesHitsAndCursor) {
  // Keys come out in name order, and a missing cursor serialises as null.
  search::Page page{{{"m1", "Title", "note", "text …"}}, 40};
  json::Value value = page;
  EXPECT_EQ(json::serialize(value),
            R"({"hits":[{"id":"m1","kind":"note","snippet":"text …","title":"Title"}],"next_cursor":40})");
  EXPECT_EQ(json::serialize(json::Value(search::Page{})), R"({"hits":[],"next_cursor":null})");
}

}  // namespace
}  // namespace mivora
