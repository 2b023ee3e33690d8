// One page of a material search, read from the index in the connection's
// temp schema (search.h) with statements prepared once per connection.
//
// A page is the slice of the matches in the order (bm25 score, material id),
// exactly as one ranked statement with LIMIT and OFFSET would give it, but
// read in three cheap steps: one pass scores every match without touching
// its stored text; the page's rows are picked from the scores in memory, ids
// being looked up only where scores tie at the page's edges; titles and
// snippets are then made for the page's rows alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <mivora/result.h>
#include <mivora/search.h>

#include "platform/sqlite.h"

namespace mivora::search {

// A match and its bm25 score; lower scores rank first.
struct RankedMatch {
  double score = 0;
  std::int64_t search_row = 0;  // the row id in material_search
};

// The stored workspace's revision and the one the index reflects; none
// where the row is missing.
struct Revisions {
  std::optional<std::int64_t> stored;
  std::optional<std::int64_t> indexed;
};

// A hit before it is cut for the page, with what orders it.
struct PageRow {
  double score = 0;
  std::int64_t search_row = 0;
  Hit hit;
};

// The statements of a search. Owned by the store beside its connection and
// used only under its lock; each is reset after use, so none holds a read
// open between searches.
class QueryStatements {
 public:
  static Result<std::unique_ptr<QueryStatements>, platform::sqlite::Error> prepare(
      const platform::sqlite::Connection& connection);

  Result<Revisions, platform::sqlite::Error> revisions();

  // Every match of `expression` with its id, title, kind and snippet (not
  // cut yet), in the order (score, id); none when there are more than
  // `most` matches.
  Result<std::optional<std::vector<PageRow>>, platform::sqlite::Error> all_rows(
      const std::string& expression, bool inbox_only, std::size_t most);

  // Every match of `expression` with its score, in no particular order.
  Result<std::vector<RankedMatch>, platform::sqlite::Error> ranked(const std::string& expression,
                                                                   bool inbox_only);

  // The matches at places [first, first + count) of the order (score, id),
  // in no particular order. Reorders `matches`.
  Result<std::vector<RankedMatch>, platform::sqlite::Error> page_matches(
      std::vector<RankedMatch>& matches, std::uint64_t first, std::size_t count);

  // Id, title, kind and snippet of the given matches, in the order (score,
  // id); the snippets are not cut yet.
  Result<std::vector<PageRow>, platform::sqlite::Error> page_rows(
      const std::string& expression, const std::vector<RankedMatch>& matches);

 private:
  QueryStatements(platform::sqlite::Statement revisions, platform::sqlite::Statement all_rows,
                  platform::sqlite::Statement ranked, platform::sqlite::Statement id_of_row,
                  platform::sqlite::Statement rows_by_id, platform::sqlite::Statement page);

  // The first `count` rows of `group` (matches of one score) in id order.
  Result<std::vector<std::int64_t>, platform::sqlite::Error> first_by_id(
      const std::vector<std::int64_t>& group, std::size_t count);
  Result<std::vector<std::int64_t>, platform::sqlite::Error> first_by_id_lookups(
      const std::vector<std::int64_t>& group, std::size_t count);
  // None when the scan met too few of the group within its bound.
  Result<std::optional<std::vector<std::int64_t>>, platform::sqlite::Error> first_by_id_scan(
      const std::vector<std::int64_t>& group, std::size_t count);

  platform::sqlite::Statement revisions_;
  platform::sqlite::Statement all_rows_;
  platform::sqlite::Statement ranked_;
  platform::sqlite::Statement id_of_row_;
  platform::sqlite::Statement rows_by_id_;
  platform::sqlite::Statement page_;
};

}  // namespace mivora::search
