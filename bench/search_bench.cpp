// Material search against its floor, over a generated workspace of 100,000
// materials: a rare term, a common term and a prefix.
//
//   search_bench [DATABASE-FOLDER]
//
// The floor is the ranked full-text query alone (row ids of the best 41), run
// by the sqlite3 tool over a copy of the same index. The store's side adds its
// transaction, the revision checks, the tie order by id, the page's titles
// and snippets and the building of hits. The same floor statement on the
// store's own connection is printed beside it.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "store/search.h"
#include "store/search_query.h"
#include "store/storage.h"

namespace {

using mivora::Result;
using mivora::Store;
using mivora::StoreError;
using mivora::search::QueryStatements;
using mivora::search::RankedMatch;
using mivora::platform::sqlite::Connection;
using mivora::platform::sqlite::Statement;
using Clock = std::chrono::steady_clock;

constexpr int kMaterials = 100'000;
constexpr int kVocabularyWords = 20'000;
constexpr int kTitleWords = 3;
constexpr int kBodyWords = 40;
constexpr int kRareEvery = 10'000;     // materials per occurrence of the rare term
constexpr int kCommonEvery = 4;        // materials per occurrence of the common term
constexpr std::uint32_t kSeed = 20'240'501;
constexpr int kWarmUpCalls = 3;
constexpr int kMinCalls = 15;
constexpr std::chrono::milliseconds kMinMeasureMs{1500};
constexpr double kGoalRatio = 1.2;

// The floor: the ranked full-text query alone, as the sqlite3 tool runs it.
constexpr std::string_view kFloorSql =
    "SELECT rowid FROM material_search WHERE material_search MATCH ?1 "
    "ORDER BY bm25(material_search,0.0,0.0,0.0,6.0,1.0) LIMIT 41";
constexpr int kToolRepeats = 60;
constexpr int kToolRuns = 5;
constexpr int kStepRuns = 41;

struct Term {
  const char* label;
  std::string query;
};

// Pronounceable made-up words, so prefixes of two to four letters are shared
// by many words as in real text.
std::string made_up_word(std::mt19937& random) {
  static constexpr std::string_view kConsonants = "bcdfghklmnprstvz";
  static constexpr std::string_view kVowels = "aeiou";
  std::uniform_int_distribution<int> syllables(2, 4);
  std::string word;
  for (int syllable = syllables(random); syllable > 0; --syllable) {
    word += kConsonants[random() % kConsonants.size()];
    word += kVowels[random() % kVowels.size()];
  }
  return word;
}

mivora::json::Value generated_workspace() {
  std::mt19937 random(kSeed);
  std::vector<std::string> vocabulary;
  for (int word = 0; word < kVocabularyWords; ++word) vocabulary.push_back(made_up_word(random));
  // Word frequencies of real text fall off steeply; a squared uniform draw
  // gives a few frequent words and a long tail.
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  auto pick = [&] {
    const double draw = unit(random);
    return vocabulary[static_cast<std::size_t>(draw * draw * (kVocabularyWords - 1))];
  };

  mivora::json::Value objects = mivora::json::Value::object();
  for (int number = 0; number < kMaterials; ++number) {
    std::string title = pick();
    for (int word = 1; word < kTitleWords; ++word) title.append(" ").append(pick());
    std::string body;
    for (int word = 0; word < kBodyWords; ++word) body.append(pick()).append(" ");
    if (number % kCommonEvery == 0) body += "river ";
    if (number % kRareEvery == 0) body += "quetzalcoatl ";
    std::string id = "m";
    id += std::to_string(number);
    objects[id] = {{"kind", "note"}, {"title", title}, {"body", body}};
  }
  return {{"version", 1},
          {"objects", std::move(objects)},
          {"placements", mivora::json::Value::array()},
          {"edges", mivora::json::Value::array()}};
}

double median(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

double elapsed_us(Clock::time_point start) {
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// The floor statement on the store's own connection, every row read.
std::size_t floor_in_process(Store& store, const std::string& expression) {
  auto rows = store.with_connection([&](Connection& connection) -> Result<std::size_t, StoreError> {
    auto prepared = Statement::prepare(connection, kFloorSql);
    if (!prepared) return mivora::err(StoreError::database(prepared.error()));
    Statement& statement = prepared.value();
    static_cast<void>(statement.bind_text(1, expression));
    std::size_t count = 0;
    while (statement.step().value_or(false)) {
      static_cast<void>(statement.column_int64(0));
      ++count;
    }
    return mivora::ok(count);
  });
  return rows ? rows.value() : 0;
}

std::size_t store_search(Store& store, const std::string& query) {
  auto page = store.search(query, false, 0);
  if (!page) {
    std::fprintf(stderr, "search failed: %s\n", page.error().debug_text().c_str());
    std::exit(1);
  }
  return page.value().hits.size() + (page.value().next_cursor ? 1 : 0);
}

std::string sql_literal(const std::string& text) {
  std::string literal = "'";
  for (char c : text) literal += c == '\'' ? std::string("''") : std::string(1, c);
  return literal + "'";
}

// Seconds for one run of the sqlite3 tool over a script of `repeats` copies of
// the floor statement.
double tool_run_seconds(const std::filesystem::path& file, const std::string& expression,
                        int repeats) {
  const std::filesystem::path script = file.parent_path() / "floor.sql";
  {
    std::string statement(kFloorSql);
    statement.replace(statement.find("?1"), 2, sql_literal(expression));
    std::FILE* out = std::fopen(script.c_str(), "w");
    std::fputs(".output /dev/null\n", out);
    for (int copy = 0; copy < repeats; ++copy) std::fprintf(out, "%s;\n", statement.c_str());
    std::fclose(out);
  }
  const std::string command = "sqlite3 '" + file.string() + "' < '" + script.string() + "'";
  const Clock::time_point start = Clock::now();
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "the sqlite3 tool failed\n");
    std::exit(1);
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Microseconds per statement in the sqlite3 tool: runs with and without the
// repeats, so the tool's start and the file's opening drop out.
double tool_floor_us(const std::filesystem::path& file, const std::string& expression) {
  std::vector<double> per_statement;
  for (int run = 0; run < kToolRuns; ++run) {
    const double full = tool_run_seconds(file, expression, kToolRepeats);
    const double empty = tool_run_seconds(file, expression, 0);
    per_statement.push_back((full - empty) * 1e6 / kToolRepeats);
  }
  return median(per_statement);
}

void measure(Store& store, const std::filesystem::path& tool_file, const Term& term) {
  auto expression = mivora::search::match_expression(term.query);
  if (!expression || !expression.value()) {
    std::fprintf(stderr, "no expression for %s\n", term.query.c_str());
    std::exit(1);
  }
  const std::string& match = *expression.value();
  for (int call = 0; call < kWarmUpCalls; ++call) {
    store_search(store, term.query);
    floor_in_process(store, match);
  }
  std::vector<double> searched_us;
  std::vector<double> floor_us;
  std::size_t rows = 0;
  const Clock::time_point begin = Clock::now();
  while (searched_us.size() < kMinCalls || Clock::now() - begin < kMinMeasureMs) {
    Clock::time_point start = Clock::now();
    rows = store_search(store, term.query);
    searched_us.push_back(elapsed_us(start));
    start = Clock::now();
    floor_in_process(store, match);
    floor_us.push_back(elapsed_us(start));
  }
  const double searched = median(searched_us);
  const double in_process = median(floor_us);
  const double tool = tool_floor_us(tool_file, match);
  std::printf("%-7s %-13s %3zu %11.1f %11.1f %7.3fx %11.1f %7.3fx %s\n", term.label,
              term.query.c_str(), rows, searched, tool, searched / tool, in_process,
              searched / in_process, searched / tool <= kGoalRatio ? "ok" : "over goal");
}

// Median microseconds of `step` over kStepRuns runs under the store's lock.
template <typename Step>
double step_us(Store& store, Step step) {
  std::vector<double> samples;
  auto timed = store.with_connection([&](Connection& connection) -> Result<void, StoreError> {
    for (int run = 0; run < kStepRuns; ++run) {
      const Clock::time_point start = Clock::now();
      if (!step(connection)) return mivora::err(StoreError{StoreError::Kind::Database, {}});
      samples.push_back(elapsed_us(start));
    }
    return mivora::ok();
  });
  if (!timed) {
    std::fprintf(stderr, "a step failed\n");
    std::exit(1);
  }
  return median(samples);
}

// Where one search call's time goes: each statement of it timed on the
// store's own connection, the kept statements reused as the store does.
void print_breakdown(Store& store, const Term& term) {
  const std::string match = *mivora::search::match_expression(term.query).value();
  std::unique_ptr<QueryStatements> kept;
  static_cast<void>(store.with_connection([&](Connection& connection) -> Result<void, StoreError> {
    kept = std::move(QueryStatements::prepare(connection)).value();
    return mivora::ok();
  }));
  QueryStatements& statements = *kept;
  const double prepare = step_us(store, [](Connection& connection) {
    return static_cast<bool>(QueryStatements::prepare(connection));
  });
  const double transaction = step_us(store, [&](Connection& connection) {
    return connection.execute("BEGIN DEFERRED") && statements.revisions() &&
           connection.execute("COMMIT");
  });
  const double ranked = step_us(store, [&](Connection&) {
    return static_cast<bool>(statements.ranked(match, false));
  });
  auto matches = statements.ranked(match, false).value();
  const double picked = step_us(store, [&](Connection&) {
    std::vector<RankedMatch> copy = matches;
    return static_cast<bool>(statements.page_matches(copy, 0, mivora::search::kHitsPerPage));
  });
  const auto page = statements.page_matches(matches, 0, mivora::search::kHitsPerPage).value();
  const double rows = step_us(store, [&](Connection&) {
    return static_cast<bool>(statements.page_rows(match, page));
  });
  std::printf("%-7s %7zu %13.1f %13.1f %11.1f %11.1f %11.1f\n", term.label, matches.size(),
              prepare, transaction, ranked, picked, rows);
}

// The index lives in the connection's temp schema; the sqlite3 tool gets the
// same rows in a file of its own.
void copy_index_for_tool(Store& store, const std::filesystem::path& file) {
  std::filesystem::remove(file);
  const std::string sql =
      "ATTACH '" + file.string() + "' AS floor;"
      "CREATE VIRTUAL TABLE floor.material_search USING fts5(id UNINDEXED, inbox UNINDEXED, "
      "kind UNINDEXED, title, content, tokenize='unicode61 remove_diacritics 0', prefix='2 3 4');"
      "INSERT INTO floor.material_search(rowid,id,inbox,kind,title,content) "
      "SELECT rowid,id,inbox,kind,title,content FROM temp.material_search;"
      "DETACH floor;";
  auto copied = store.with_connection([&](Connection& connection) -> Result<void, StoreError> {
    auto done = connection.execute(sql);
    if (!done) return mivora::err(StoreError::database(done.error()));
    return mivora::ok();
  });
  if (!copied) {
    std::fprintf(stderr, "copy failed: %s\n", copied.error().debug_text().c_str());
    std::exit(1);
  }
}

int run(const std::filesystem::path& database) {
  auto opened = Store::open(database.string());
  if (!opened) {
    std::fprintf(stderr, "open failed: %s\n", opened.error().debug_text().c_str());
    return 1;
  }
  Store& store = *opened.value();

  Clock::time_point start = Clock::now();
  const mivora::json::Value document = generated_workspace();
  auto saved = store.save_document(0, document, mivora::SaveKind::Local);
  if (!saved) {
    std::fprintf(stderr, "save failed: %s\n", saved.error().debug_text().c_str());
    return 1;
  }
  std::printf("generated and saved %d materials in %.0f ms\n", kMaterials, elapsed_us(start) / 1000);
  start = Clock::now();
  store_search(store, "river");
  std::printf("first search, building the index: %.0f ms\n", elapsed_us(start) / 1000);

  const std::filesystem::path tool_file = database.parent_path() / "floor.sqlite3";
  copy_index_for_tool(store, tool_file);
  std::printf("%-7s %-13s %3s %11s %11s %8s %11s %8s\n", "term", "query", "rows", "search us",
              "sqlite3 us", "ratio", "same conn", "ratio");
  const std::vector<Term> terms = {Term{"rare", "quetzalcoatl"}, Term{"common", "river"},
                                   Term{"prefix", "ba"}};
  for (const Term& term : terms) measure(store, tool_file, term);
  std::printf("\nsteps of one call, us (median of %d):\n%-7s %7s %13s %13s %11s %11s %11s\n",
              kStepRuns, "term", "matches", "prepare (1x)", "begin..commit", "rank", "pick page",
              "page rows");
  for (const Term& term : terms) print_breakdown(store, term);
  std::printf("prepare (1x): what each call would pay without the kept statements; begin..commit: "
              "the read transaction with the revision check\n");
  double load = 0;
  if (getloadavg(&load, 1) == 1) std::printf("load average (1 min): %.2f\n", load);
  std::printf("floor: the ranked query alone (LIMIT 41) in the sqlite3 tool, its start "
              "subtracted; goal: search within %.1fx of it\n", kGoalRatio);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const bool own_folder = argc <= 1;
  const std::filesystem::path folder =
      own_folder ? std::filesystem::temp_directory_path() /
                       ("mivora-search-bench-" + std::to_string(::getpid()))
                 : std::filesystem::path(argv[1]);
  std::filesystem::create_directories(folder);
  const std::filesystem::path database = folder / "workspace.sqlite3";
  std::filesystem::remove(database);
  const int status = run(database);
  if (own_folder) std::filesystem::remove_all(folder);
  return status;
}
