// Times one save of a 5,000-material workspace in which one material changed,
// against writing the same JSON text into SQLite in one transaction with the
// same durability settings, and prints both, their ratio and how long the
// store's connection lock is held.
//
//   store_bench [--runs N]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/sqlite.h"
#include "search.h"
#include "storage.h"
#include "storage_document.h"

namespace {

namespace fs = std::filesystem;
namespace sqlite = mivora::platform::sqlite;
using mivora::json::Value;
using Clock = std::chrono::steady_clock;

constexpr int kMaterials = 5000;
constexpr int kDefaultRuns = 15;
constexpr int kMaxRuns = 1000;
constexpr double kGoalRatio = 2.0;
constexpr int kCardWidth = 240;
constexpr int kCardHeight = 160;
constexpr int kCardsPerRow = 50;
constexpr int kBusyTimeoutMs = 3000;
constexpr const char* kBaselineSchema =
    "PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL;"
    "CREATE TABLE copy (id INTEGER PRIMARY KEY CHECK (id = 1),"
    " document TEXT NOT NULL CHECK (json_valid(document)));";
constexpr const char* kBaselineWrite = "INSERT OR REPLACE INTO copy VALUES (1, ?1)";

double milliseconds_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

Value material(int index, int edit) {
  std::string number = std::to_string(index);
  return {{"kind", "note"},
          {"title", "Field note " + number + (edit ? " (edit " + std::to_string(edit) + ")" : "")},
          {"body", "Observations gathered at site " + number +
                       ": water level, soil samples, the bridge footings and two interviews."},
          {"role", "Summary"},
          {"createdAt", "2025-03-01T09:00:00.000Z"}};
}

Value generated_workspace() {
  Value objects = Value::object();
  Value placements = Value::array();
  for (int index = 0; index < kMaterials; ++index) {
    std::string id = "material-" + std::to_string(index);
    objects[id] = material(index, 0);
    placements.push_back({{"id", "card-" + std::to_string(index)},
                          {"objectId", id},
                          {"x", (index % kCardsPerRow) * kCardWidth},
                          {"y", (index / kCardsPerRow) * kCardHeight},
                          {"w", kCardWidth},
                          {"h", kCardHeight}});
  }
  return {{"version", 1},
          {"boardTitle", "Generated"},
          {"objects", std::move(objects)},
          {"placements", std::move(placements)},
          {"edges", Value::array()}};
}

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "store_bench: %s\n", what.c_str());
  std::exit(1);
}

struct Figures {
  std::vector<double> save_ms;
  std::vector<double> locked_ms;
  std::vector<double> baseline_ms;
  double listing_ms = 0;
  std::size_t versions_listed = 0;
};

void write_baseline(sqlite::Connection& connection, const std::string& text) {
  if (!connection.execute("BEGIN IMMEDIATE")) fail("baseline BEGIN failed");
  auto insert = sqlite::Statement::prepare(connection, kBaselineWrite);
  if (!insert || !insert.value().bind_text(1, text) || !insert.value().run()) fail("baseline write failed");
  if (!connection.execute("COMMIT")) fail("baseline COMMIT failed");
}

Figures measure(int runs, bool search_index) {
  fs::path folder = fs::temp_directory_path() / ("mivora-store-bench-" + std::to_string(::getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  auto opened = mivora::Store::open((folder / "workspace.sqlite3").string());
  if (!opened) fail(opened.error().debug_text());
  mivora::Store& store = *opened.value();
  auto baseline = sqlite::Connection::open((folder / "baseline.sqlite3").string());
  if (!baseline || !baseline.value().set_busy_timeout_ms(kBusyTimeoutMs) ||
      !baseline.value().execute(kBaselineSchema)) {
    fail("baseline database could not be opened");
  }

  Value document = generated_workspace();
  std::int64_t revision = store.save_document(0, document, mivora::SaveKind::Local).value_or(0);
  if (revision != 1) fail("the first save failed");
  if (search_index && !store.search("bridge", false, 0)) fail("the search index could not be built");

  Figures figures;
  for (int run = 1; run <= runs; ++run) {
    std::string changed_id = "material-" + std::to_string(run % kMaterials);
    document["objects"][changed_id] = material(run % kMaterials, run);

    Clock::time_point save_start = Clock::now();
    auto form = mivora::storage::stored_form(document);
    if (!form) fail(form.error().debug_text());
    Clock::time_point locked_start = Clock::now();
    auto saved = store.save_stored_form(revision, form.value(), mivora::SaveKind::Local);
    figures.locked_ms.push_back(milliseconds_since(locked_start));
    figures.save_ms.push_back(milliseconds_since(save_start));
    if (!saved) fail(saved.error().debug_text());
    revision = saved.value();

    Clock::time_point baseline_start = Clock::now();
    write_baseline(baseline.value(), form.value().text);
    figures.baseline_ms.push_back(milliseconds_since(baseline_start));
  }
  Clock::time_point listing_start = Clock::now();
  auto listed = store.revisions();
  figures.listing_ms = milliseconds_since(listing_start);
  if (!listed) fail(listed.error().debug_text());
  figures.versions_listed = listed.value().size();
  fs::remove_all(folder);
  return figures;
}

void print(const char* label, const Figures& figures) {
  double save = median(figures.save_ms);
  double baseline = median(figures.baseline_ms);
  double ratio = save / baseline;
  std::printf("%s\n", label);
  std::printf("  save, one material changed:        %8.2f ms (median)\n", save);
  std::printf("  store lock held during the save:   %8.2f ms (median)\n", median(figures.locked_ms));
  std::printf("  same JSON text, one transaction:   %8.2f ms (median)\n", baseline);
  std::printf("  ratio: %.2fx (goal at most %.1fx) %s\n", ratio, kGoalRatio,
              ratio <= kGoalRatio ? "met" : "NOT met");
  std::printf("  listing %zu recovery versions:      %8.2f ms\n", figures.versions_listed,
              figures.listing_ms);
}

}  // namespace

int main(int argc, char** argv) {
  int runs = kDefaultRuns;
  if (argc == 3 && std::strcmp(argv[1], "--runs") == 0) runs = std::atoi(argv[2]);
  if (runs < 1 || runs > kMaxRuns || (argc != 1 && argc != 3)) {
    std::fprintf(stderr, "usage: store_bench [--runs N] (N from 1 to %d)\n", kMaxRuns);
    return 2;
  }
  Value sample = generated_workspace();
  std::printf("workspace: %d materials, stored form %zu bytes, %d saves each\n", kMaterials,
              mivora::json::serialize(sample).size(), runs);
  print("without a search index:", measure(runs, false));
  print("with the search index built (updated inside each save):", measure(runs, true));
  return 0;
}
