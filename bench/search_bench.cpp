// Material search against the bare FTS5 query it runs, over a generated
// workspace of 100,000 materials: a rare term, a common term and a prefix.
//
//   search_bench [DATABASE-FOLDER]
//
// Every side runs on the store's own connection with the index already built,
// alternating call by call; the figures are medians per call. The store's
// side adds its transaction, the revision checks and the building of hits.
// The bare query is timed on its own and again inside the deferred
// transaction that the store wraps it in.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "search.h"
#include "storage.h"

namespace {

using mivora::Result;
using mivora::Store;
using mivora::StoreError;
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

// The statement that Store::search runs for a page, with the same bindings.
constexpr std::string_view kPageSql =
    "SELECT id,title,kind,snippet(material_search,-1,'','','…',18)\n"
    "FROM material_search WHERE material_search MATCH ?1 AND (?2=0 OR inbox=1)\n"
    "ORDER BY bm25(material_search,0.0,0.0,0.0,6.0,1.0),id\n"
    "LIMIT ?3 OFFSET ?4";
constexpr std::int64_t kRowsPerQuery = 41;
constexpr int kPageColumns = 4;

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

// The bare query: prepare, bind, step through every row and read its columns;
// on its own (autocommit) or inside a deferred transaction as the store runs it.
std::size_t direct_query(Store& store, const std::string& expression, bool in_transaction) {
  auto rows = store.with_connection([&](Connection& connection) -> Result<std::size_t, StoreError> {
    if (in_transaction) static_cast<void>(connection.execute("BEGIN DEFERRED"));
    auto prepared = Statement::prepare(connection, kPageSql);
    if (!prepared) return mivora::err(StoreError::database(prepared.error()));
    Statement& statement = prepared.value();
    static_cast<void>(statement.bind_text(1, expression));
    static_cast<void>(statement.bind_int64(2, 0));
    static_cast<void>(statement.bind_int64(3, kRowsPerQuery));
    static_cast<void>(statement.bind_int64(4, 0));
    std::size_t count = 0;
    while (statement.step().value_or(false)) {
      for (int column = 0; column < kPageColumns; ++column) {
        static_cast<void>(statement.column_text(column));
      }
      ++count;
    }
    if (in_transaction) static_cast<void>(connection.execute("COMMIT"));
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

void measure(Store& store, const Term& term) {
  auto expression = mivora::search::match_expression(term.query);
  if (!expression || !expression.value()) {
    std::fprintf(stderr, "no expression for %s\n", term.query.c_str());
    std::exit(1);
  }
  const std::string& match = *expression.value();
  for (int call = 0; call < kWarmUpCalls; ++call) {
    store_search(store, term.query);
    direct_query(store, match, false);
    direct_query(store, match, true);
  }
  std::vector<double> searched_us;
  std::vector<double> direct_us;
  std::vector<double> direct_in_transaction_us;
  std::size_t rows = 0;
  const Clock::time_point begin = Clock::now();
  while (searched_us.size() < kMinCalls || Clock::now() - begin < kMinMeasureMs) {
    Clock::time_point start = Clock::now();
    rows = store_search(store, term.query);
    searched_us.push_back(elapsed_us(start));
    start = Clock::now();
    direct_query(store, match, false);
    direct_us.push_back(elapsed_us(start));
    start = Clock::now();
    direct_query(store, match, true);
    direct_in_transaction_us.push_back(elapsed_us(start));
  }
  const double searched = median(searched_us);
  const double direct = median(direct_us);
  const double direct_in_transaction = median(direct_in_transaction_us);
  std::printf("%-7s %-13s %3zu %11.1f %11.1f %7.3fx %11.1f %7.3fx %s\n", term.label,
              term.query.c_str(), rows, searched, direct, searched / direct,
              direct_in_transaction, searched / direct_in_transaction,
              searched / direct <= kGoalRatio ? "ok" : "over goal");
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

  std::printf("%-7s %-13s %3s %11s %11s %8s %11s %8s\n", "term", "query", "rows", "search us",
              "bare us", "ratio", "bare+tx us", "ratio");
  for (const Term& term : {Term{"rare", "quetzalcoatl"}, Term{"common", "river"},
                           Term{"prefix", "ba"}}) {
    measure(store, term);
  }
  std::printf("goal: search within %.1fx of the bare query\n", kGoalRatio);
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
