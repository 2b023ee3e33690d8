#include "store/search_query.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "store/search_excerpt.h"

namespace mivora::search {

namespace {

using platform::sqlite::Connection;
using platform::sqlite::Error;
using platform::sqlite::Statement;

constexpr std::string_view kRevisionsSql =
    "SELECT (SELECT revision FROM workspace WHERE id=1),"
    "(SELECT current_revision FROM search_version)";
// Stops after ?3 rows: beyond that the matches are read in the steps below.
constexpr std::string_view kAllRowsSql =
    "SELECT rowid,bm25(material_search,0.0,0.0,0.0,6.0,1.0),id,title,kind,"
    "excerpt(material_search) FROM material_search\n"
    "WHERE material_search MATCH ?1 AND (?2=0 OR inbox=1) LIMIT ?3";
// No ORDER BY: the matches come in row order and are ranked in memory, so
// the id that breaks ties is read only where a tie decides the page.
constexpr std::string_view kRankedSql =
    "SELECT rowid,bm25(material_search,0.0,0.0,0.0,6.0,1.0) FROM material_search\n"
    "WHERE material_search MATCH ?1 AND (?2=0 OR inbox=1)";
constexpr std::string_view kIdOfRowSql = "SELECT id FROM search_objects WHERE search_id=?1";
constexpr std::string_view kRowsByIdSql = "SELECT search_id FROM search_objects ORDER BY id";
// excerpt needs a cursor of the MATCH, so the page's rows are found by one
// more pass over the matches, bounded by the page's lowest and highest row
// ids. The unary plus keeps that pass from seeking each row id, which costs
// a whole pass per row for a prefix longer than the prefix indexes.
constexpr std::string_view kPageSql =
    "SELECT rowid,id,title,kind,excerpt(material_search) FROM material_search\n"
    "WHERE material_search MATCH ?1 AND rowid BETWEEN ?2 AND ?3\n"
    "AND +rowid IN (SELECT value FROM json_each(?4))";
// A tie group at most this many times the rows it must give is ordered by
// looking up each member's id; a larger one by walking the ids in order
// until enough members turned up.
constexpr std::size_t kLookupsPerNeededRow = 4;

// Resets a kept statement however its use ends, so it holds no read open.
class ResetOnExit {
 public:
  explicit ResetOnExit(Statement& statement) : statement_(statement) {}
  ResetOnExit(const ResetOnExit&) = delete;
  ResetOnExit& operator=(const ResetOnExit&) = delete;
  ~ResetOnExit() { statement_.reset(); }

 private:
  Statement& statement_;
};

bool by_score(const RankedMatch& a, const RankedMatch& b) { return a.score < b.score; }

bool by_score_then_id(const PageRow& a, const PageRow& b) {
  if (a.score != b.score) return a.score < b.score;
  return a.hit.id < b.hit.id;
}

// The rows that scored exactly `score`, and how many scored better.
struct TieGroup {
  std::vector<std::int64_t> rows;
  std::size_t better = 0;
};

TieGroup tie_group(const std::vector<RankedMatch>& matches, double score) {
  TieGroup group;
  for (const RankedMatch& match : matches) {
    if (match.score < score) {
      ++group.better;
    } else if (match.score == score) {
      group.rows.push_back(match.search_row);
    }
  }
  return group;
}

// Membership of row ids, one bit each between the lowest and the highest:
// a tie group can hold every match of a common word, and a hash set of
// those costs more than the walk it serves.
class RowSet {
 public:
  explicit RowSet(const std::vector<std::int64_t>& rows) {
    if (rows.empty()) return;
    const auto [lowest, highest] = std::minmax_element(rows.begin(), rows.end());
    first_ = *lowest;
    bits_.resize(static_cast<std::size_t>(*highest - *lowest) + 1);
    for (const std::int64_t row : rows) bits_[static_cast<std::size_t>(row - first_)] = true;
  }

  bool contains(std::int64_t row) const {
    return row >= first_ && row - first_ < static_cast<std::int64_t>(bits_.size()) &&
           bits_[static_cast<std::size_t>(row - first_)];
  }

 private:
  std::int64_t first_ = 0;
  std::vector<bool> bits_;
};

std::string json_list(const std::vector<RankedMatch>& matches) {
  std::string list = "[";
  for (const RankedMatch& match : matches) {
    if (list.size() > 1) list += ',';
    list += std::to_string(match.search_row);
  }
  return list + "]";
}

}  // namespace

QueryStatements::QueryStatements(Statement revisions, Statement all_rows, Statement ranked,
                                 Statement id_of_row, Statement rows_by_id, Statement page)
    : revisions_(std::move(revisions)),
      all_rows_(std::move(all_rows)),
      ranked_(std::move(ranked)),
      id_of_row_(std::move(id_of_row)),
      rows_by_id_(std::move(rows_by_id)),
      page_(std::move(page)) {}

Result<std::unique_ptr<QueryStatements>, Error> QueryStatements::prepare(
    const Connection& connection) {
  if (auto registered = register_excerpt(connection); !registered) return err(registered.error());
  auto revisions = Statement::prepare(connection, kRevisionsSql);
  if (!revisions) return err(revisions.error());
  auto all_rows = Statement::prepare(connection, kAllRowsSql);
  if (!all_rows) return err(all_rows.error());
  auto ranked = Statement::prepare(connection, kRankedSql);
  if (!ranked) return err(ranked.error());
  auto id_of_row = Statement::prepare(connection, kIdOfRowSql);
  if (!id_of_row) return err(id_of_row.error());
  auto rows_by_id = Statement::prepare(connection, kRowsByIdSql);
  if (!rows_by_id) return err(rows_by_id.error());
  auto page = Statement::prepare(connection, kPageSql);
  if (!page) return err(page.error());
  return ok(std::unique_ptr<QueryStatements>(new QueryStatements(
      std::move(revisions).value(), std::move(all_rows).value(), std::move(ranked).value(), std::move(id_of_row).value(),
      std::move(rows_by_id).value(), std::move(page).value())));
}

Result<Revisions, Error> QueryStatements::revisions() {
  ResetOnExit reset(revisions_);
  auto row = revisions_.step();
  if (!row) return err(row.error());
  Revisions revisions;
  if (!row.value()) return ok(revisions);
  if (!revisions_.is_null(0)) revisions.stored = revisions_.column_int64(0);
  if (!revisions_.is_null(1)) revisions.indexed = revisions_.column_int64(1);
  return ok(revisions);
}

Result<std::optional<std::vector<PageRow>>, Error> QueryStatements::all_rows(
    const std::string& expression, bool inbox_only, std::size_t most) {
  ResetOnExit reset(all_rows_);
  for (auto bound : {all_rows_.bind_text(1, expression), all_rows_.bind_int64(2, inbox_only ? 1 : 0),
                     all_rows_.bind_int64(3, static_cast<std::int64_t>(most) + 1)}) {
    if (!bound) return err(bound.error());
  }
  std::vector<PageRow> rows;
  for (;;) {
    auto row = all_rows_.step();
    if (!row) return err(row.error());
    if (!row.value()) break;
    if (rows.size() == most) return ok(std::optional<std::vector<PageRow>>());
    rows.push_back(PageRow{all_rows_.column_double(1), all_rows_.column_int64(0),
                           Hit{std::string(all_rows_.column_text(2)),
                               std::string(all_rows_.column_text(3)),
                               std::string(all_rows_.column_text(4)),
                               std::string(all_rows_.column_text(5))}});
  }
  std::sort(rows.begin(), rows.end(), by_score_then_id);
  return ok(std::optional<std::vector<PageRow>>(std::move(rows)));
}

Result<std::vector<RankedMatch>, Error> QueryStatements::ranked(const std::string& expression,
                                                                bool inbox_only) {
  ResetOnExit reset(ranked_);
  for (auto bound : {ranked_.bind_text(1, expression), ranked_.bind_int64(2, inbox_only ? 1 : 0)}) {
    if (!bound) return err(bound.error());
  }
  std::vector<RankedMatch> matches;
  for (;;) {
    auto row = ranked_.step();
    if (!row) return err(row.error());
    if (!row.value()) break;
    matches.push_back(RankedMatch{ranked_.column_double(1), ranked_.column_int64(0)});
  }
  return ok(std::move(matches));
}

Result<std::vector<RankedMatch>, Error> QueryStatements::page_matches(
    std::vector<RankedMatch>& matches, std::uint64_t first, std::size_t count) {
  std::vector<RankedMatch> page;
  if (first >= matches.size() || count == 0) return ok(std::move(page));
  const std::size_t low = static_cast<std::size_t>(first);
  const std::size_t high = std::min(matches.size(), low + count);
  // Places [low, high) by score alone, ties in no particular order.
  std::nth_element(matches.begin(), matches.begin() + static_cast<std::ptrdiff_t>(low),
                   matches.end(), by_score);
  std::nth_element(matches.begin() + static_cast<std::ptrdiff_t>(low),
                   matches.begin() + static_cast<std::ptrdiff_t>(high - 1), matches.end(),
                   by_score);
  const double lowest = std::min_element(matches.begin() + static_cast<std::ptrdiff_t>(low),
                                         matches.begin() + static_cast<std::ptrdiff_t>(high),
                                         by_score)
                            ->score;
  const double highest = matches[high - 1].score;

  // A score strictly between the edges puts its rows on the page whatever
  // their ids; at an edge score, ids decide which of the tied rows make it.
  for (std::size_t place = low; place < high; ++place) {
    if (matches[place].score > lowest && matches[place].score < highest) {
      page.push_back(matches[place]);
    }
  }
  // Of the rows tied at `score`, those at places [from_place, to_place).
  auto take = [&](double score, const TieGroup& group, std::size_t from_place,
                  std::size_t to_place) -> Result<void, Error> {
    auto ordered = first_by_id(group.rows, to_place - group.better);
    if (!ordered) return err(ordered.error());
    for (std::size_t rank = from_place - group.better; rank < ordered.value().size(); ++rank) {
      page.push_back(RankedMatch{score, ordered.value()[rank]});
    }
    return ok();
  };
  const TieGroup lowest_group = tie_group(matches, lowest);
  if (lowest == highest) {
    if (auto taken = take(lowest, lowest_group, low, high); !taken) return err(taken.error());
    return ok(std::move(page));
  }
  if (auto taken = take(lowest, lowest_group, low, lowest_group.better + lowest_group.rows.size());
      !taken) {
    return err(taken.error());
  }
  const TieGroup highest_group = tie_group(matches, highest);
  if (auto taken = take(highest, highest_group, highest_group.better, high); !taken) {
    return err(taken.error());
  }
  return ok(std::move(page));
}

Result<std::vector<std::int64_t>, Error> QueryStatements::first_by_id(
    const std::vector<std::int64_t>& group, std::size_t count) {
  count = std::min(count, group.size());
  if (group.size() > kLookupsPerNeededRow * count) {
    auto scanned = first_by_id_scan(group, count);
    if (!scanned) return err(scanned.error());
    if (scanned.value()) return ok(std::move(*scanned.value()));
  }
  return first_by_id_lookups(group, count);
}

Result<std::vector<std::int64_t>, Error> QueryStatements::first_by_id_lookups(
    const std::vector<std::int64_t>& group, std::size_t count) {
  std::vector<std::pair<std::string, std::int64_t>> by_id;
  by_id.reserve(group.size());
  for (const std::int64_t row : group) {
    ResetOnExit reset(id_of_row_);
    if (auto bound = id_of_row_.bind_int64(1, row); !bound) return err(bound.error());
    auto found = id_of_row_.step();
    if (!found) return err(found.error());
    if (found.value()) by_id.emplace_back(std::string(id_of_row_.column_text(0)), row);
  }
  count = std::min(count, by_id.size());
  std::partial_sort(by_id.begin(), by_id.begin() + static_cast<std::ptrdiff_t>(count), by_id.end());
  std::vector<std::int64_t> rows;
  rows.reserve(count);
  for (std::size_t rank = 0; rank < count; ++rank) rows.push_back(by_id[rank].second);
  return ok(std::move(rows));
}

// Bounded by the group's size, so a group whose members all have late ids
// costs at most twice its lookups.
Result<std::optional<std::vector<std::int64_t>>, Error> QueryStatements::first_by_id_scan(
    const std::vector<std::int64_t>& group, std::size_t count) {
  ResetOnExit reset(rows_by_id_);
  const RowSet members(group);
  std::vector<std::int64_t> rows;
  rows.reserve(count);
  for (std::size_t walked = 0; rows.size() < count; ++walked) {
    if (walked == group.size()) return ok(std::optional<std::vector<std::int64_t>>());
    auto row = rows_by_id_.step();
    if (!row) return err(row.error());
    if (!row.value()) break;
    const std::int64_t search_row = rows_by_id_.column_int64(0);
    if (members.contains(search_row)) rows.push_back(search_row);
  }
  return ok(std::optional<std::vector<std::int64_t>>(std::move(rows)));
}

Result<std::vector<PageRow>, Error> QueryStatements::page_rows(
    const std::string& expression, const std::vector<RankedMatch>& matches) {
  std::vector<PageRow> rows;
  if (matches.empty()) return ok(std::move(rows));
  std::unordered_map<std::int64_t, double> score_of_row;
  std::int64_t first_row = matches.front().search_row;
  std::int64_t last_row = first_row;
  for (const RankedMatch& match : matches) {
    score_of_row.emplace(match.search_row, match.score);
    first_row = std::min(first_row, match.search_row);
    last_row = std::max(last_row, match.search_row);
  }
  ResetOnExit reset(page_);
  for (auto bound : {page_.bind_text(1, expression), page_.bind_int64(2, first_row),
                     page_.bind_int64(3, last_row), page_.bind_text(4, json_list(matches))}) {
    if (!bound) return err(bound.error());
  }
  for (;;) {
    auto row = page_.step();
    if (!row) return err(row.error());
    if (!row.value()) break;
    const std::int64_t search_row = page_.column_int64(0);
    const auto score = score_of_row.find(search_row);
    if (score == score_of_row.end()) continue;
    rows.push_back(PageRow{score->second, search_row,
                           Hit{std::string(page_.column_text(1)), std::string(page_.column_text(2)),
                               std::string(page_.column_text(3)),
                               std::string(page_.column_text(4))}});
  }
  std::sort(rows.begin(), rows.end(), by_score_then_id);
  return ok(std::move(rows));
}

}  // namespace mivora::search
