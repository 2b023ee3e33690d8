/*
 * Checks that store.search returns the same pages, cursors and snippets as one ranked FTS5
 * statement. That statement scores every match, orders by bm25 and then id, and reads one row past
 * the page. Each fixture is saved in turn, with a search after every save, so the index is built
 * early and later saves update it in place, moving row ids away from id order. For every query and
 * cursor, described renders both pages as text and compares them. The cases cover inbox filtering,
 * prefixes, phrases, empty results and cursors past the end.
 */
#include "store/search_query.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "store/search.h"
#include "store/storage.h"
#include "store/text_scan.h"

namespace mivora {
namespace {

using platform::sqlite::Connection;
using platform::sqlite::Statement;

// The page as the single ranked statement gives it: every match scored and
// snipped, ordered by score then id, one row beyond the page.
constexpr std::string_view kOneStatementSql =
    "SELECT id,title,kind,snippet(material_search,-1,'','','…',18)\n"
    "FROM material_search WHERE material_search MATCH ?1 AND (?2=0 OR inbox=1)\n"
    "ORDER BY bm25(material_search,0.0,0.0,0.0,6.0,1.0),id\n"
    "LIMIT ?3 OFFSET ?4";

json::Value query_note(const std::string& title, const std::string& body) {
  return {{"kind", "note"}, {"title", title}, {"body", body}};
}

json::Value query_workspace(json::Value objects, json::Value inbox) {
  return {{"version", 1},
          {"objects", std::move(objects)},
          {"inbox", std::move(inbox)},
          {"placements", json::Value::array()},
          {"edges", json::Value::array()}};
}

// Pads to four digits so byte order follows numeric order: numbered("m", 37) is "m0037". The
// number must have at most four digits.
std::string numbered(const std::string& prefix, int number) {
  std::string digits = std::to_string(number);
  return prefix + std::string(4 - digits.size(), '0') + digits;
}

// A query without terms gives an empty page. Otherwise LIMIT asks for one row more than a page and
// OFFSET skips cursor rows.
search::Page one_statement_page(Store& store, const std::string& query, bool inbox_only,
                                std::uint64_t cursor) {
  auto expression = search::match_expression(query);
  EXPECT_TRUE(expression);
  if (!expression || !expression.value()) return {};
  auto page = store.with_connection([&](Connection& connection) -> Result<search::Page, StoreError> {
    auto prepared = Statement::prepare(connection, kOneStatementSql);
    if (!prepared) return err(StoreError::database(prepared.error()));
    Statement& statement = prepared.value();
    static_cast<void>(statement.bind_text(1, *expression.value()));
    static_cast<void>(statement.bind_int64(2, inbox_only ? 1 : 0));
    static_cast<void>(statement.bind_int64(3, search::kHitsPerPage + 1));
    static_cast<void>(statement.bind_int64(4, static_cast<std::int64_t>(cursor)));
    search::Page page;
    // A failed step ends the page just as the end of the rows does.
    while (statement.step().value_or(false)) {
      // A row that arrives while the page is already full means another page exists. The next
      // cursor then moves on by exactly kHitsPerPage.
      if (page.hits.size() == search::kHitsPerPage) {
        page.next_cursor = cursor + search::kHitsPerPage;
        break;
      }
      // The snippet is cut to kMaxSnippetCodePoints code points, the limit the store's own
      // snippets keep.
      page.hits.push_back(search::Hit{
          std::string(statement.column_text(0)), std::string(statement.column_text(1)),
          std::string(statement.column_text(2)),
          text_scan::first_code_points(statement.column_text(3), search::kMaxSnippetCodePoints)});
    }
    return ok(std::move(page));
  });
  EXPECT_TRUE(page);
  return page ? page.value() : search::Page{};
}

// Rendering hits and cursor as text makes a difference in order, in any field, or in the cursor
// show up as a readable diff.
std::string described(const search::Page& page) {
  std::string text;
  for (const search::Hit& hit : page.hits) {
    text += hit.id + " | " + hit.title + " | " + hit.kind + " | " + hit.snippet + "\n";
  }
  return text + "next: " + (page.next_cursor ? std::to_string(*page.next_cursor) : "none") + "\n";
}

// Workspaces whose index was built and then moved by saves, so row ids no
// longer follow ids, with many materials that score alike.
struct Fixture {
  std::string name;
  std::vector<json::Value> saves;  // each saved in turn; a search runs after the first
};

// Bodies of one length score alike; "river bank" in titles scores apart.
json::Value tied_workspace(int materials, int first_number) {
  json::Value objects = json::Value::object();
  json::Value inbox = json::Value::array();
  // For numbers 0 to 259, (number * 37) % 1000 gives distinct ids out of insertion order: 1 gives
  // m0037, 27 gives m0999 and 28 gives m0036.
  for (int number = first_number; number < first_number + materials; ++number) {
    const std::string id = numbered("m", (number * 37) % 1000);
    // Both bodies have five words, so most matches tie on score. Every seventh material gets a
    // longer body and every eleventh a "River bank" title, and these break the tie.
    std::string body = number % 3 == 0 ? "the river bank at dawn" : "a bank of the broad river";
    if (number % 7 == 0) body += " and more river water";
    const std::string title = number % 11 == 0 ? "River bank" : "Field note";
    objects[id] = query_note(title, body);
    // Even numbers go to the inbox, so inbox-only queries see about half of each tie group.
    if (number % 2 == 0) inbox.push_back(id);
  }
  // One material outside the tie groups, for queries with a single hit or a prefix of it.
  objects["rare"] = query_note("Quetzal", "one quetzalcoatl sighting");
  return query_workspace(std::move(objects), std::move(inbox));
}

// Tied matches that all sort after many materials that do not match.
json::Value late_ties_workspace() {
  json::Value objects = json::Value::object();
  // The fillers a0000 to a0599 sort before every z id and never match river, so the 200 tied
  // matches all come after 600 rows.
  for (int number = 0; number < 600; ++number) objects[numbered("a", number)] = query_note("Filler", "plain words");
  for (int number = 0; number < 200; ++number) objects[numbered("z", number)] = query_note("Late", "river");
  return query_workspace(std::move(objects), json::Value::array());
}

std::vector<Fixture> fixtures() {
  json::Value moved = tied_workspace(260, 0);
  // New materials with early ids get the latest row ids.
  json::Value grown = moved;
  for (int number = 0; number < 30; ++number) {
    // "0new" ids sort before every "m" id, yet their rows are written last.
    grown["objects"][numbered("0new", number)] = query_note("Field note", "the river bank at dawn");
  }
  // m0037 (number 1) is removed and m0074 (number 2) gets the matching title, so one row leaves a
  // tie group and another moves up among the titled ones.
  grown["objects"].erase(numbered("m", 37));
  grown["objects"][numbered("m", 74)] = query_note("River bank", "a bank of the broad river");
  return {{"tied materials, then new early ids and edits", {moved, grown}},
          {"a large tie group behind many other materials", {late_ties_workspace()}}};
}

struct QueryCase {
  std::string query;
  bool inbox_only = false;
};

TEST(SearchQuery, PagesAreThoseOfTheSingleRankedStatement) {
  const std::vector<QueryCase> queries = {
      {"river"},         {"river", true}, {"ri"},         {"bank riv"},     {"\"river bank\""},
      {"\"bank river\""}, {"quetzalcoatl"}, {"quetz"},     {"nothinglikeit"}, {"dawn", true},
  };
  // Cursors step by 40 into the results; 1000 lies past every fixture's matches and must give an
  // empty page with no next cursor.
  const std::vector<std::uint64_t> cursors = {0, 40, 80, 120, 200, 280, 1000};
  for (const Fixture& fixture : fixtures()) {
    auto opened = Store::open(":memory:");
    ASSERT_TRUE(opened);
    Store& store = *opened.value();
    std::int64_t revision = 0;
    for (const json::Value& document : fixture.saves) {
      auto saved = store.save_document(revision, document, SaveKind::Local);
      ASSERT_TRUE(saved) << saved.error().debug_text();
      revision = saved.value();
      // Searching after each save builds the index, so the following save updates existing rows
      // instead of saving into an unbuilt index.
      ASSERT_TRUE(store.search("river", false, 0));
    }
    for (const QueryCase& query : queries) {
      for (const std::uint64_t cursor : cursors) {
        auto page = store.search(query.query, query.inbox_only, cursor);
        ASSERT_TRUE(page) << page.error().debug_text();
        EXPECT_EQ(described(page.value()),
                  described(one_statement_page(store, query.query, query.inbox_only, cursor)))
            << fixture.name << ": " << query.query << (query.inbox_only ? " (inbox)" : "")
            << " from " << cursor;
      }
    }
  }
}

}  // namespace
}  // namespace mivora
