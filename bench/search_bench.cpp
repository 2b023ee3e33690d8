// Material search against its floor, over a generated workspace of 100,000
// materials (or as many as asked): a rare term, a common term and a prefix.
//
//   search_bench [--materials N] [DATABASE-FOLDER]
//
// The floor is the ranked full-text query alone (row ids of the best 41),
// run through the SQLite C API on the store's own connection, its statement
// prepared once; each search call is followed by one floor run, so both meet
// the same caches and the same load. The store's side adds its transaction,
// the revision checks, the tie order by id, the page's titles and snippets
// and the building of hits.
//
// First prints how long building the whole index takes, in alternating runs
// against its floor: the same rows inserted into a full-text table of the
// same definition on the same connection in one transaction, the rows made
// beforehand. The store builds it two ways: inside the first search after a
// start (reading and parsing the stored document, working out every row,
// writing them and their mapping), and on its build thread right after a
// load, a few hundred rows per locked step, while a search waits for it.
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
#include <vector>

#include <sqlite3.h>
#include <time.h>
#include <unistd.h>

#include "bench_support.h"
#include "store/search.h"
#include "store/search_query.h"
#include "store/search_schema.h"
#include "store/storage.h"

namespace {

using mivora::Result;
using mivora::Store;
using mivora::StoreError;
using mivora::search::QueryStatements;
using mivora::search::RankedMatch;
using mivora::platform::sqlite::Connection;
using Clock = std::chrono::steady_clock;

constexpr int kDefaultMaterials = 100'000;
constexpr int kMaxMaterials = 1'000'000;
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

// The floor: the ranked full-text query alone.
constexpr const char* kFloorSql =
    "SELECT rowid FROM material_search WHERE material_search MATCH ?1 "
    "ORDER BY bm25(material_search,0.0,0.0,0.0,6.0,1.0) LIMIT 41";
constexpr int kStepRuns = 41;
constexpr int kBuildRuns = 3;

// The floor's table: the index's own definition under another name.
constexpr const char* kFloorTableSql =
    "CREATE VIRTUAL TABLE temp.floor_search USING fts5(id UNINDEXED, inbox UNINDEXED, "
    "kind UNINDEXED, title, content, tokenize='unicode61 remove_diacritics 0', "
    "prefix='2 3 4')";
constexpr const char* kFloorDropSql = "DROP TABLE temp.floor_search";
constexpr const char* kFloorInsertSql =
    "INSERT INTO floor_search(id,inbox,kind,title,content) VALUES (?1,?2,?3,?4,?5)";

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

mivora::json::Value generated_workspace(int materials) {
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
  for (int number = 0; number < materials; ++number) {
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

// The floor statement, prepared once on the store's own connection through
// the SQLite C API and run under the store's lock, every row read.
class Floor {
 public:
  explicit Floor(Store& store) : store_(store) {
    auto prepared = store_.with_connection([&](Connection& connection) -> Result<void, StoreError> {
      if (sqlite3_prepare_v3(connection.handle(), kFloorSql, -1, SQLITE_PREPARE_PERSISTENT, &statement_,
                             nullptr) != SQLITE_OK) {
        return mivora::err(StoreError{StoreError::Kind::Database, {}});
      }
      return mivora::ok();
    });
    if (!prepared) {
      std::fprintf(stderr, "the floor statement could not be prepared\n");
      std::exit(1);
    }
  }
  Floor(const Floor&) = delete;
  Floor& operator=(const Floor&) = delete;
  ~Floor() { sqlite3_finalize(statement_); }

  std::size_t run(const std::string& expression) {
    auto rows = store_.with_connection([&](Connection&) -> Result<std::size_t, StoreError> {
      sqlite3_bind_text(statement_, 1, expression.data(), static_cast<int>(expression.size()), SQLITE_STATIC);
      std::size_t count = 0;
      while (sqlite3_step(statement_) == SQLITE_ROW) {
        static_cast<void>(sqlite3_column_int64(statement_, 0));
        ++count;
      }
      const int finished = sqlite3_reset(statement_);
      sqlite3_clear_bindings(statement_);
      if (finished != SQLITE_OK) return mivora::err(StoreError{StoreError::Kind::Database, {}});
      return mivora::ok(count);
    });
    if (!rows) {
      std::fprintf(stderr, "the floor statement failed\n");
      std::exit(1);
    }
    return rows.value();
  }

 private:
  Store& store_;
  sqlite3_stmt* statement_ = nullptr;
};

std::size_t store_search(Store& store, const std::string& query) {
  auto page = store.search(query, false, 0);
  if (!page) {
    std::fprintf(stderr, "search failed: %s\n", page.error().debug_text().c_str());
    std::exit(1);
  }
  return page.value().hits.size() + (page.value().next_cursor ? 1 : 0);
}

void measure(Store& store, Floor& floor, const Term& term) {
  auto expression = mivora::search::match_expression(term.query);
  if (!expression || !expression.value()) {
    std::fprintf(stderr, "no expression for %s\n", term.query.c_str());
    std::exit(1);
  }
  const std::string& match = *expression.value();
  for (int call = 0; call < kWarmUpCalls; ++call) {
    store_search(store, term.query);
    floor.run(match);
  }
  std::vector<double> searched_us;
  std::vector<double> floor_us;
  std::vector<double> ratios;
  std::size_t rows = 0;
  std::size_t floor_rows = 0;
  const Clock::time_point begin = Clock::now();
  while (searched_us.size() < kMinCalls || Clock::now() - begin < kMinMeasureMs) {
    Clock::time_point start = Clock::now();
    rows = store_search(store, term.query);
    searched_us.push_back(elapsed_us(start));
    start = Clock::now();
    floor_rows = floor.run(match);
    floor_us.push_back(elapsed_us(start));
    ratios.push_back(searched_us.back() / floor_us.back());
  }
  const double searched = median(searched_us);
  const double floor_median = median(floor_us);
  const double ratio = searched / floor_median;
  const auto [searched_fastest, searched_slowest] = mivora::bench::spread(searched_us);
  const auto [floor_fastest, floor_slowest] = mivora::bench::spread(floor_us);
  const auto [ratio_lowest, ratio_highest] = mivora::bench::spread(ratios);
  std::printf("%-7s %-13s %4zu %4zu %5zu %10.1f %10.1f-%-10.1f %10.1f %10.1f-%-10.1f %7.3fx %6.2f-%-6.2f %s\n",
              term.label, term.query.c_str(), rows, floor_rows, searched_us.size(), searched, searched_fastest,
              searched_slowest, floor_median, floor_fastest, floor_slowest, ratio, ratio_lowest, ratio_highest,
              ratio <= kGoalRatio ? "ok" : "over goal");
}

// Wall-clock and CPU time of the whole process: under a heavy load the
// wall clock mostly measures waiting for a processor, the CPU time does not.
struct BuildTime {
  double wall_ms = 0;
  double cpu_ms = 0;
};

double process_cpu_ms() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

class Timer {
 public:
  BuildTime elapsed() const {
    return BuildTime{mivora::bench::milliseconds_since(wall_), process_cpu_ms() - cpu_};
  }

 private:
  Clock::time_point wall_ = Clock::now();
  double cpu_ = process_cpu_ms();
};

void fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::exit(1);
}

bool execute(sqlite3* handle, const char* sql) {
  return sqlite3_exec(handle, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// The floor of a build: `rows` inserted into a new table of the index's
// definition in one transaction through the SQLite C API; the table is
// made before the clock starts and dropped after it stops.
BuildTime floor_build(Store& store, const std::vector<mivora::search::IndexRow>& rows) {
  BuildTime elapsed;
  auto built = store.with_connection([&](Connection& connection) -> Result<void, StoreError> {
    sqlite3* handle = connection.handle();
    if (!execute(handle, kFloorTableSql)) return mivora::err(StoreError{StoreError::Kind::Database, {}});
    const Timer timer;
    sqlite3_stmt* insert = nullptr;
    bool inserted = execute(handle, "BEGIN") &&
                    sqlite3_prepare_v2(handle, kFloorInsertSql, -1, &insert, nullptr) == SQLITE_OK;
    for (std::size_t index = 0; inserted && index < rows.size(); ++index) {
      const mivora::search::IndexRow& row = rows[index];
      sqlite3_bind_text(insert, 1, row.id.data(), static_cast<int>(row.id.size()), SQLITE_STATIC);
      sqlite3_bind_int64(insert, 2, row.inbox ? 1 : 0);
      sqlite3_bind_text(insert, 3, row.kind.data(), static_cast<int>(row.kind.size()), SQLITE_STATIC);
      sqlite3_bind_text(insert, 4, row.title.data(), static_cast<int>(row.title.size()), SQLITE_STATIC);
      sqlite3_bind_text(insert, 5, row.content.data(), static_cast<int>(row.content.size()), SQLITE_STATIC);
      inserted = sqlite3_step(insert) == SQLITE_DONE && sqlite3_reset(insert) == SQLITE_OK;
    }
    sqlite3_finalize(insert);
    inserted = inserted && execute(handle, "COMMIT");
    elapsed = timer.elapsed();
    if (!inserted) execute(handle, "ROLLBACK");
    if (!execute(handle, kFloorDropSql) || !inserted) {
      return mivora::err(StoreError{StoreError::Kind::Database, {}});
    }
    return mivora::ok();
  });
  if (!built) fail("the floor's build failed");
  return elapsed;
}

void empty_index(Store& store) {
  if (!store.reset_search()) fail("emptying the index failed");
}

// The first search after a start: it finds no index and builds it.
BuildTime search_build(Store& store) {
  empty_index(store);
  const Timer timer;
  store_search(store, "quetzalcoatl");
  return timer.elapsed();
}

// A load, then the build on the store's thread; the clock runs from the
// load's answer until a search started with the build answers.
BuildTime background_build(Store& store) {
  empty_index(store);
  auto loaded = store.load();
  if (!loaded || !loaded.value()) fail("load failed");
  const Timer timer;
  store.build_search_index(loaded.value()->revision,
                           std::make_shared<const mivora::json::Value>(std::move(loaded.value()->document)));
  store_search(store, "quetzalcoatl");
  return timer.elapsed();
}

void print_build(const char* label, const std::vector<BuildTime>& samples, const BuildTime& floor) {
  std::vector<double> wall;
  std::vector<double> cpu;
  for (const BuildTime& sample : samples) {
    wall.push_back(sample.wall_ms);
    cpu.push_back(sample.cpu_ms);
  }
  const auto [fastest, slowest] = mivora::bench::spread(wall);
  const double wall_median = median(wall);
  const double cpu_median = median(cpu);
  std::printf("  %-34s %9.0f %9.0f-%-9.0f %9.0f", label, wall_median, fastest, slowest, cpu_median);
  if (floor.wall_ms > 0) {
    std::printf(" %6.2fx %6.2fx", wall_median / floor.wall_ms, cpu_median / floor.cpu_ms);
  }
  std::printf("\n");
}

// The whole index built kBuildRuns times each way, the runs alternating.
void measure_build(Store& store, const mivora::json::Value& document) {
  const std::vector<mivora::search::IndexRow> rows =
      mivora::search::planned_update(nullptr, document).added;
  std::vector<BuildTime> floor;
  std::vector<BuildTime> in_search;
  std::vector<BuildTime> in_background;
  for (int run = 0; run < kBuildRuns; ++run) {
    floor.push_back(floor_build(store, rows));
    in_search.push_back(search_build(store));
    in_background.push_back(background_build(store));
  }
  std::printf("building the whole index of %zu rows, ms: wall median of %d alternating runs, fastest-slowest,\n"
              "the process's CPU time (median), ratios to the floor's wall and CPU time:\n",
              rows.size(), kBuildRuns);
  std::vector<double> floor_wall;
  std::vector<double> floor_cpu;
  for (const BuildTime& sample : floor) {
    floor_wall.push_back(sample.wall_ms);
    floor_cpu.push_back(sample.cpu_ms);
  }
  const BuildTime floor_median{median(floor_wall), median(floor_cpu)};
  print_build("floor: the rows into fts5", floor, BuildTime{});
  print_build("in the first search after a start", in_search, floor_median);
  print_build("on the build thread after a load", in_background, floor_median);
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
  const double one_pass = step_us(store, [&](Connection&) {
    return static_cast<bool>(statements.all_rows(match, false, mivora::search::kHitsPerPage + 1));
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
  std::printf("%-7s %7zu %13.1f %13.1f %11.1f %11.1f %11.1f %11.1f\n", term.label, matches.size(),
              prepare, transaction, one_pass, ranked, picked, rows);
}

int run(const std::filesystem::path& database, int materials) {
  auto opened = Store::open(database.string());
  if (!opened) {
    std::fprintf(stderr, "open failed: %s\n", opened.error().debug_text().c_str());
    return 1;
  }
  Store& store = *opened.value();
  mivora::bench::print_machine_load();

  const Clock::time_point start = Clock::now();
  const mivora::json::Value document = generated_workspace(materials);
  auto saved = store.save_document(0, document, mivora::SaveKind::Local);
  if (!saved) {
    std::fprintf(stderr, "save failed: %s\n", saved.error().debug_text().c_str());
    return 1;
  }
  std::printf("generated and saved %d materials in %.0f ms\n", materials, elapsed_us(start) / 1000);
  measure_build(store, document);

  std::printf("floor: the ranked query alone (LIMIT 41) through the SQLite C API (libsqlite3 %s) on the\n"
              "store's own connection, prepared once, run after each search call; ratio: search / floor;\n"
              "goal: search within %.1fx of it. Times in us: median, then fastest-slowest.\n",
              sqlite3_libversion(), kGoalRatio);
  std::printf("%-7s %-13s %4s %4s %5s %10s %-21s %10s %-21s %8s %-13s\n", "term", "query", "hits", "rows",
              "calls", "search", "", "floor", "", "ratio", "calls' ratios");
  const std::vector<Term> terms = {Term{"rare", "quetzalcoatl"}, Term{"common", "river"},
                                   Term{"prefix", "ba"}};
  {
    Floor floor(store);
    for (const Term& term : terms) measure(store, floor, term);
  }
  std::printf("(hits: the page's hits, one more when there is a next page; rows: the floor's rows)\n");
  std::printf("\nsteps of one call, us (median of %d):\n%-7s %7s %13s %13s %11s %11s %11s %11s\n",
              kStepRuns, "term", "matches", "prepare (1x)", "begin..commit", "one pass", "rank",
              "pick page", "page rows");
  for (const Term& term : terms) print_breakdown(store, term);
  std::printf("prepare (1x): what each call would pay without the kept statements; begin..commit: "
              "the read transaction with the revision check;\none pass: every match with its title and "
              "excerpt, the whole search's way up to %zu matches; rank, pick page, page rows: its way "
              "beyond\n", mivora::search::kHitsPerPage + 1);
  mivora::bench::print_machine_load();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int materials = kDefaultMaterials;
  std::vector<std::string> folders;
  for (int index = 1; index < argc; ++index) {
    const std::string word = argv[index];
    if (word == "--materials" && index + 1 < argc) {
      char* end = nullptr;
      const long asked = std::strtol(argv[++index], &end, 10);
      if (*end != '\0' || asked < 1 || asked > kMaxMaterials) materials = 0;
      else materials = static_cast<int>(asked);
    } else {
      folders.push_back(word);
    }
  }
  if (materials == 0 || folders.size() > 1 || (folders.size() == 1 && folders[0].rfind("--", 0) == 0)) {
    std::fprintf(stderr, "usage: search_bench [--materials N (1-%d)] [DATABASE-FOLDER]\n", kMaxMaterials);
    return 2;
  }
  const bool own_folder = folders.empty();
  const std::filesystem::path folder =
      own_folder ? std::filesystem::temp_directory_path() /
                       ("mivora-search-bench-" + std::to_string(::getpid()))
                 : std::filesystem::path(folders[0]);
  std::filesystem::create_directories(folder);
  const std::filesystem::path database = folder / "workspace.sqlite3";
  std::filesystem::remove(database);
  const int status = run(database, materials);
  if (own_folder) std::filesystem::remove_all(folder);
  return status;
}
