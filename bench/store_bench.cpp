// Times one save in which one material changed, at 1,000, 5,000, 20,000 and
// 50,000 materials, against its floor: the sqlite3 tool writing the same
// document text and one recovery copy in one transaction, into the same
// tables with the same settings. Prints both, their ratio, how long the
// store's connection lock is held (beside that transaction alone and the
// disk writing and syncing both rows' bytes), and the saved-versions listing
// against its floor: the sqlite3 tool reading the same rows.
//
// Both sides start every measured save with the write-ahead log
// checkpointed: the store checkpoints on its own thread after each save,
// and the bench waits for that (untimed), as a user's next save would find
// it; the floor's tool runs with automatic checkpoints off and checkpoints
// as it exits, after its timed statements.
//
// Each size and way is measured in a child process of its own. Every
// measurement already opens its own store on a fresh folder, yet in one
// process the saves without the search index, measured after the smaller
// sizes, held the lock up to three times as long as the same saves in a
// fresh process (and several times as long as the saves with the index,
// which in a child of their own they match), so a figure depended on what
// ran before it.
//
//   store_bench [--runs N]
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "store/search.h"
#include "store/storage.h"
#include "store/storage_save.h"

namespace {

namespace fs = std::filesystem;
using mivora::json::Value;
using mivora::bench::Clock;
using mivora::bench::median;
using mivora::bench::milliseconds_since;

constexpr int kSizes[] = {1'000, 5'000, 20'000, 50'000};
constexpr int kDefaultRuns = 9;
constexpr int kMaxRuns = 1000;
constexpr double kGoalRatio = 1.3;
constexpr double kGoalLockMsAt5k = 25.0;
constexpr int kGoalLockSize = 5'000;
constexpr double kGoalListingMsAt5k = 20.0;
constexpr int kListingRuns = 5;
constexpr int kCardWidth = 240;
constexpr int kCardHeight = 160;
constexpr int kCardsPerRow = 50;
// The floor's tables, declared as the store declares them.
constexpr const char* kFloorSchema =
    "PRAGMA journal_mode = WAL;\n"
    "CREATE TABLE IF NOT EXISTS workspace (id INTEGER PRIMARY KEY CHECK (id = 1),"
    " revision INTEGER NOT NULL CHECK (revision > 0),"
    " document TEXT NOT NULL CHECK (json_valid(document)));\n"
    "CREATE TABLE IF NOT EXISTS workspace_recovery (revision INTEGER PRIMARY KEY,"
    " document TEXT NOT NULL CHECK (json_valid(document)));\n";

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "store_bench: %s\n", what.c_str());
  std::exit(1);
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

Value generated_workspace(int materials) {
  Value objects = Value::object();
  Value placements = Value::array();
  for (int index = 0; index < materials; ++index) {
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

void write_file(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) fail("could not write " + path.string());
}

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// Runs the sqlite3 tool on `script` and returns the sum of the "Run Time:
// real" figures that its .timer printed, in milliseconds: the statements
// alone, without the tool's start or its closing checkpoint.
double tool_statements_ms(const fs::path& database, const fs::path& script) {
  const std::string command = "sqlite3 " + quoted(database) + " < " + quoted(script);
  std::FILE* output = ::popen(command.c_str(), "r");
  if (!output) fail("the sqlite3 tool could not be started");
  double total_seconds = 0;
  char line[256];
  while (std::fgets(line, sizeof line, output)) {
    double real = 0;
    if (std::sscanf(line, "Run Time: real %lf", &real) == 1) total_seconds += real;
  }
  if (::pclose(output) != 0) fail("the sqlite3 tool failed");
  return total_seconds * 1000.0;
}

// The floor's one transaction: the previous text kept as the recovery copy
// and the new text written over the current row, the texts read from files.
double floor_save_ms(const fs::path& folder, std::int64_t revision, const std::string& previous,
                     const std::string& next) {
  const fs::path previous_file = folder / "previous.json";
  const fs::path next_file = folder / "next.json";
  write_file(previous_file, previous);
  write_file(next_file, next);
  const fs::path script = folder / "floor.sql";
  write_file(script, std::string(kFloorSchema) +
                         "PRAGMA synchronous = FULL;\n"
                         "PRAGMA wal_autocheckpoint = 0;\n"
                         ".timer on\n"
                         "BEGIN IMMEDIATE;\n"
                         "INSERT INTO workspace_recovery VALUES (" + std::to_string(revision) +
                         ", CAST(readfile(" + quoted(previous_file) + ") AS TEXT));\n"
                         "INSERT OR REPLACE INTO workspace VALUES (1, " + std::to_string(revision + 1) +
                         ", CAST(readfile(" + quoted(next_file) + ") AS TEXT));\n"
                         "COMMIT;\n");
  return tool_statements_ms(folder / "floor.sqlite3", script);
}

// The sqlite3 tool reading every stored version's text, as the listing
// reads it.
double floor_listing_ms(const fs::path& folder) {
  const fs::path script = folder / "listing.sql";
  write_file(script, ".output /dev/null\n"
                     ".timer on\n"
                     "SELECT revision, document FROM workspace_recovery ORDER BY revision DESC;\n");
  return tool_statements_ms(folder / "workspace.sqlite3", script);
}

// The disk's own floor for a commit: the bytes of both rows written over a
// file that already holds that many (as the write-ahead log is reused after
// each checkpoint) and synced, which is what a commit with synchronous FULL
// must wait for at least.
double synced_write_ms(const fs::path& folder, std::size_t bytes) {
  const fs::path path = folder / "synced-write.bin";
  const std::string block(bytes, 'x');
  const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (file < 0) fail("could not open " + path.string());
  auto write_and_sync = [&] {
    for (std::size_t done = 0; done < block.size();) {
      const ssize_t wrote = ::pwrite(file, block.data() + done, block.size() - done, static_cast<off_t>(done));
      if (wrote <= 0) fail("could not write " + path.string());
      done += static_cast<std::size_t>(wrote);
    }
    if (::fdatasync(file) != 0) fail("could not sync " + path.string());
  };
  write_and_sync();
  const double synced = mivora::bench::time_ms(write_and_sync);
  ::close(file);
  return synced;
}

struct Figures {
  std::size_t stored_bytes = 0;
  std::vector<double> save_ms;
  std::vector<double> locked_ms;
  std::vector<double> floor_ms;
  std::vector<double> synced_write_ms;
  std::vector<double> listing_ms;
  std::vector<double> listing_floor_ms;
  std::size_t versions_listed = 0;
};

Figures measure(int materials, int runs, bool search_index) {
  fs::path folder = fs::temp_directory_path() / ("mivora-store-bench-" + std::to_string(::getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  auto opened = mivora::Store::open((folder / "workspace.sqlite3").string());
  if (!opened) fail(opened.error().debug_text());
  mivora::Store& store = *opened.value();

  Value document = generated_workspace(materials);
  std::int64_t revision = store.save_document(0, document, mivora::SaveKind::Local).value_or(0);
  if (revision != 1) fail("the first save failed");
  if (search_index && !store.search("bridge", false, 0)) fail("the search index could not be built");
  std::string previous_text = mivora::json::serialize(document);

  Figures figures;
  figures.stored_bytes = previous_text.size();
  // Run 0 warms up: it is the first save after the search index was built.
  for (int run = 0; run <= runs; ++run) {
    const int changed = (run * 7919) % materials;
    document["objects"]["material-" + std::to_string(changed)] = material(changed, run + 1);
    store.wait_for_checkpoints();

    Clock::time_point save_start = Clock::now();
    auto prepared = store.prepare_save(revision, document, mivora::SaveKind::Local);
    const double unlocked = milliseconds_since(save_start);
    if (!prepared) fail(prepared.error().debug_text());
    // The floor writes the same text; the store keeps its own copy.
    std::string next_text = prepared.value().next->form.text;
    Clock::time_point locked_start = Clock::now();
    auto saved = store.commit_save(prepared.value());
    const double locked = milliseconds_since(locked_start);
    const double save = unlocked + locked;
    if (!saved) fail(saved.error().debug_text());
    if (run > 0) {
      figures.locked_ms.push_back(locked);
      figures.save_ms.push_back(save);
      store.wait_for_checkpoints();
      figures.floor_ms.push_back(floor_save_ms(folder, revision, previous_text, next_text));
      figures.synced_write_ms.push_back(synced_write_ms(folder, previous_text.size() + next_text.size()));
    }
    revision = saved.value();
    previous_text = std::move(next_text);
  }
  store.wait_for_checkpoints();
  for (int run = 0; run < kListingRuns; ++run) {
    Clock::time_point listing_start = Clock::now();
    auto listed = store.revisions();
    figures.listing_ms.push_back(milliseconds_since(listing_start));
    if (!listed) fail(listed.error().debug_text());
    figures.versions_listed = listed.value().size();
    figures.listing_floor_ms.push_back(floor_listing_ms(folder));
  }
  opened.value().reset();
  fs::remove_all(folder);
  return figures;
}

void print(int materials, const Figures& figures) {
  const double save = median(figures.save_ms);
  const double floor = median(figures.floor_ms);
  const double locked = median(figures.locked_ms);
  const double ratio = save / floor;
  std::printf("  %6d materials, %6.2f MB: save %8.2f ms, lock %8.2f ms, floor %8.2f ms,"
              " ratio %.2fx (goal at most %.1fx: %s)", materials,
              static_cast<double>(figures.stored_bytes) / 1e6, save, locked, floor, ratio, kGoalRatio,
              ratio <= kGoalRatio ? "met" : "NOT met");
  if (materials == kGoalLockSize) {
    std::printf(", lock goal under %.0f ms: %s", kGoalLockMsAt5k,
                locked < kGoalLockMsAt5k ? "met" : "NOT met");
  }
  // What the lock must contain, by the disk alone and by SQLite alone.
  const double synced = median(figures.synced_write_ms);
  std::printf("\n  %6s lock %.2f ms against the same transaction by the sqlite3 tool %.2f ms (%.2fx)"
              " and the disk writing and syncing both rows' bytes %.2f ms (%.2fx)", "", locked, floor,
              locked / floor, synced, locked / synced);
  const double listing = median(figures.listing_ms);
  const double listing_floor = median(figures.listing_floor_ms);
  std::printf("\n  %6s listing %zu saved versions: %.2f ms, floor %.2f ms, ratio %.2fx", "",
              figures.versions_listed, listing, listing_floor, listing / listing_floor);
  if (materials == kGoalLockSize) {
    std::printf(", goal under %.0f ms: %s", kGoalListingMsAt5k,
                listing < kGoalListingMsAt5k ? "met" : "NOT met");
  }
  std::printf("\n");
}

// Runs `work` in a forked child and waits for it; true when it exited with
// status 0. The parent holds no store and runs no thread here, so the child
// starts from the same clean state every time.
template <typename Work>
bool in_child_process(Work work) {
  std::fflush(stdout);
  const pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    work();
    std::fflush(stdout);
    ::_exit(0);
  }
  int status = 0;
  return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = kDefaultRuns;
  if (argc == 3 && std::strcmp(argv[1], "--runs") == 0) runs = std::atoi(argv[2]);
  if (runs < 1 || runs > kMaxRuns || (argc != 1 && argc != 3)) {
    std::fprintf(stderr, "usage: store_bench [--runs N] (N from 1 to %d)\n", kMaxRuns);
    return 2;
  }
  std::printf("save with one material changed, median of %d saves; floor: the sqlite3 tool\n"
              "writing the same text and one recovery copy in one transaction\n", runs);
  // Both ways at one size before the next size, so that a slow spell of the
  // machine's disk lands on both rather than on one way's larger sizes; the
  // sqlite3 tool's floor beside each figure shows such a spell.
  for (int materials : kSizes) {
    for (bool search_index : {false, true}) {
      std::printf(search_index ? "with the search index built (updated inside each save):\n"
                               : "without a search index:\n");
      if (!in_child_process([&] { print(materials, measure(materials, runs, search_index)); })) {
        fail("the measurement of " + std::to_string(materials) + " materials failed");
      }
    }
  }
  return 0;
}
