// Times one save in which one material changed, at 1,000, 5,000, 20,000 and
// 50,000 materials, against its floor: the same statements the store runs
// for such a save (the recovery copy, the new document, the trim of old
// copies, in one BEGIN IMMEDIATE transaction) on one connection kept open
// through the SQLite C API, with the store's pragmas, writing the same texts
// into the same tables of a file of its own. Program and floor save in turn,
// one of each a run, so a slow spell of the disk lands on both. Prints both,
// their ratio, how long the store's connection lock is held (beside that
// transaction alone and the disk writing and syncing both rows' bytes), and
// the saved-versions listing against its floor: the same rows read on the
// floor's connection. Also prints how much of the unlocked half is the
// comparison of every material and every top-level member with the
// committed document, which is what tells the save which materials changed:
// the page knows which materials its commands touched, but the store cannot
// take that for granted without the same comparison, since a change left
// out of such a list would keep the material's old text.
//
// Both sides start every measured save with the write-ahead log
// checkpointed: the store checkpoints on its own thread after each save,
// and the bench waits for that (untimed), as a user's next save would find
// it; the floor checkpoints its own file likewise, untimed.
//
// Each size and way is measured in a child process of its own. Every
// measurement already opens its own store on a fresh folder, yet in one
// process the saves without the search index, measured after the smaller
// sizes, held the lock up to three times as long as the same saves in a
// fresh process (and several times as long as the saves with the index,
// which in a child of their own they match), so a figure depended on what
// ran before it.
//
//   store_bench [--runs N] [--sizes N,N,...]
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "bench_support.h"
#include "generated_workspace.h"
#include "store/search.h"
#include "store/storage.h"
#include "store/storage_save.h"
#include "store/storage_schema.h"

namespace {

namespace fs = std::filesystem;
using mivora::json::Value;
using mivora::bench::Clock;
using mivora::bench::generated_material;
using mivora::bench::generated_workspace;
using mivora::bench::median;
using mivora::bench::milliseconds_since;

constexpr int kDefaultSizes[] = {1'000, 5'000, 20'000, 50'000};
constexpr int kDefaultRuns = 9;
constexpr int kMaxRuns = 1000;
constexpr int kMaxMaterials = 1'000'000;
constexpr double kGoalRatio = 1.3;
constexpr double kGoalLockMsAt5k = 25.0;
constexpr int kGoalLockSize = 5'000;
constexpr double kGoalListingMsAt5k = 20.0;
constexpr int kListingRuns = 5;
constexpr int kBusyTimeoutMs = 3000;
// The store's connection settings and tables, as it declares them; the
// floor's connection never checkpoints on its own, as the store's does not.
constexpr const char* kFloorSetUp =
    "PRAGMA journal_mode = WAL;"
    "PRAGMA synchronous = FULL;"
    "PRAGMA foreign_keys = ON;"
    "PRAGMA wal_autocheckpoint = 0;"
    "CREATE TABLE IF NOT EXISTS workspace (id INTEGER PRIMARY KEY CHECK (id = 1),"
    " revision INTEGER NOT NULL CHECK (revision > 0),"
    " document TEXT NOT NULL CHECK (json_valid(document)));"
    "CREATE TABLE IF NOT EXISTS workspace_recovery (revision INTEGER PRIMARY KEY,"
    " document TEXT NOT NULL CHECK (json_valid(document)));";
// The statements of a save with one change, as the store words them.
constexpr const char* kKeepRecoverySql = "INSERT INTO workspace_recovery VALUES (?1, ?2)";
constexpr const char* kWriteDocumentSql =
    "INSERT INTO workspace VALUES (1, ?1, ?2)"
    " ON CONFLICT (id) DO UPDATE SET revision = excluded.revision, document = excluded.document";
constexpr const char* kTrimRecoverySql =
    "DELETE FROM workspace_recovery WHERE revision IN ("
    "SELECT revision FROM workspace_recovery ORDER BY revision DESC LIMIT -1 OFFSET ?1)";
constexpr const char* kListRecoverySql = "SELECT revision, document FROM workspace_recovery ORDER BY revision DESC";
constexpr const char* kCheckpointSql = "PRAGMA wal_checkpoint(PASSIVE)";

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "store_bench: %s\n", what.c_str());
  std::exit(1);
}

// The comparison a save makes to find what changed: every top-level member
// but "objects" as a whole, and every material one by one. The count of
// differing entries keeps the work from being optimised away.
std::size_t differing_entries(const Value& committed, const Value& document) {
  std::size_t differing = 0;
  for (const auto& [key, value] : document.items()) {
    if (key == "objects") continue;
    if (!committed.contains(key) || !mivora::json::equal(committed[key], value)) ++differing;
  }
  // Both in id order, walked side by side as the save walks them.
  const auto& before = committed["objects"].get_ref<const Value::object_t&>();
  auto earlier = before.begin();
  for (const auto& [id, material] : document["objects"].get_ref<const Value::object_t&>()) {
    while (earlier != before.end() && earlier->first < id) {
      ++earlier;
      ++differing;
    }
    if (earlier == before.end() || earlier->first != id || !mivora::json::equal(earlier->second, material)) {
      ++differing;
    }
    if (earlier != before.end() && earlier->first == id) ++earlier;
  }
  return differing;
}

// The floor: one connection opened once through the SQLite C API, its
// statements prepared once, as a program that did nothing but these saves
// would keep them.
class FloorStore {
 public:
  explicit FloorStore(const fs::path& database) {
    if (sqlite3_open_v2(database.c_str(), &connection_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
      fail("the floor's database could not be opened");
    }
    sqlite3_busy_timeout(connection_, kBusyTimeoutMs);
    execute(kFloorSetUp);
    execute("PRAGMA journal_size_limit = " + std::to_string(mivora::storage::kJournalSizeLimitBytes));
    keep_ = prepare(kKeepRecoverySql);
    write_ = prepare(kWriteDocumentSql);
    trim_ = prepare(kTrimRecoverySql);
    list_ = prepare(kListRecoverySql);
  }
  FloorStore(const FloorStore&) = delete;
  FloorStore& operator=(const FloorStore&) = delete;
  ~FloorStore() {
    for (sqlite3_stmt* statement : {keep_, write_, trim_, list_}) sqlite3_finalize(statement);
    sqlite3_close(connection_);
  }

  // The first document, written as the store's first save writes it.
  void start(const std::string& text) {
    execute("BEGIN IMMEDIATE");
    run(write_, 1, text);
    execute("COMMIT");
  }

  // One save: the replaced text kept as the recovery copy of `revision`,
  // the new text written as `revision` + 1, old copies trimmed.
  void save(std::int64_t revision, const std::string& previous, const std::string& next) {
    execute("BEGIN IMMEDIATE");
    run(keep_, revision, previous);
    run(write_, revision + 1, next);
    sqlite3_bind_int64(trim_, 1, mivora::kRecoveryVersionsKept);
    step_to_end(trim_);
    execute("COMMIT");
  }

  void checkpoint() { execute(kCheckpointSql); }

  // Every stored version's revision and text read, as the listing reads them.
  std::size_t list() {
    std::size_t versions = 0;
    while (sqlite3_step(list_) == SQLITE_ROW) {
      static_cast<void>(sqlite3_column_int64(list_, 0));
      if (sqlite3_column_text(list_, 1) == nullptr) fail("the floor read no text");
      static_cast<void>(sqlite3_column_bytes(list_, 1));
      ++versions;
    }
    sqlite3_reset(list_);
    return versions;
  }

 private:
  void execute(const std::string& sql) {
    char* message = nullptr;
    if (sqlite3_exec(connection_, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
      const std::string why = message ? message : "unknown error";
      sqlite3_free(message);
      fail("the floor's \"" + sql + "\" failed: " + why);
    }
  }

  sqlite3_stmt* prepare(const char* sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v3(connection_, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr) != SQLITE_OK) {
      fail(std::string("the floor could not prepare ") + sql + ": " + sqlite3_errmsg(connection_));
    }
    return statement;
  }

  void run(sqlite3_stmt* statement, std::int64_t revision, const std::string& text) {
    sqlite3_bind_int64(statement, 1, revision);
    sqlite3_bind_text(statement, 2, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
    step_to_end(statement);
  }

  void step_to_end(sqlite3_stmt* statement) {
    const int stepped = sqlite3_step(statement);
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    if (stepped != SQLITE_DONE) fail(std::string("a floor statement failed: ") + sqlite3_errmsg(connection_));
  }

  sqlite3* connection_ = nullptr;
  sqlite3_stmt* keep_ = nullptr;
  sqlite3_stmt* write_ = nullptr;
  sqlite3_stmt* trim_ = nullptr;
  sqlite3_stmt* list_ = nullptr;
};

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
  std::vector<double> unlocked_ms;
  std::vector<double> compare_ms;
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
  FloorStore floor(folder / "floor.sqlite3");

  Value document = generated_workspace(materials);
  std::int64_t revision = store.save_document(0, document, mivora::SaveKind::Local).value_or(0);
  if (revision != 1) fail("the first save failed");
  if (search_index && !store.search("bridge", false, 0)) fail("the search index could not be built");
  std::string previous_text = mivora::json::serialize(document);
  floor.start(previous_text);
  Value committed = document;

  Figures figures;
  figures.stored_bytes = previous_text.size();
  // Run 0 warms up: it is the first save after the search index was built.
  for (int run = 0; run <= runs; ++run) {
    const int changed = (run * 7919) % materials;
    const std::string changed_id = "material-" + std::to_string(changed);
    document["objects"][changed_id] = generated_material(changed, run + 1);
    store.wait_for_checkpoints();
    std::size_t differing = 0;
    const double compare = mivora::bench::time_ms([&] { differing = differing_entries(committed, document); });
    if (differing > 1) fail("more than the one changed material differs");
    committed["objects"][changed_id] = document["objects"][changed_id];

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
    store.wait_for_checkpoints();
    floor.checkpoint();
    const double floor_save = mivora::bench::time_ms([&] { floor.save(revision, previous_text, next_text); });
    if (run > 0) {
      figures.locked_ms.push_back(locked);
      figures.save_ms.push_back(save);
      figures.floor_ms.push_back(floor_save);
      figures.synced_write_ms.push_back(synced_write_ms(folder, previous_text.size() + next_text.size()));
      figures.unlocked_ms.push_back(unlocked);
      figures.compare_ms.push_back(compare);
    }
    revision = saved.value();
    previous_text = std::move(next_text);
  }
  store.wait_for_checkpoints();
  floor.checkpoint();
  for (int run = 0; run < kListingRuns; ++run) {
    Clock::time_point listing_start = Clock::now();
    auto listed = store.revisions();
    figures.listing_ms.push_back(milliseconds_since(listing_start));
    if (!listed) fail(listed.error().debug_text());
    figures.versions_listed = listed.value().size();
    std::size_t floor_versions = 0;
    figures.listing_floor_ms.push_back(mivora::bench::time_ms([&] { floor_versions = floor.list(); }));
    if (floor_versions != figures.versions_listed) fail("the floor holds another number of saved versions");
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
  const auto [save_fastest, save_slowest] = mivora::bench::spread(figures.save_ms);
  const auto [floor_fastest, floor_slowest] = mivora::bench::spread(figures.floor_ms);
  std::printf("  %6d materials, %6.2f MB: save %8.2f ms (%.2f-%.2f), lock %8.2f ms, floor %8.2f ms (%.2f-%.2f),"
              " ratio %.2fx (goal at most %.1fx: %s)", materials,
              static_cast<double>(figures.stored_bytes) / 1e6, save, save_fastest, save_slowest, locked, floor,
              floor_fastest, floor_slowest, ratio, kGoalRatio, ratio <= kGoalRatio ? "met" : "NOT met");
  if (materials == kGoalLockSize) {
    std::printf(", lock goal under %.0f ms: %s", kGoalLockMsAt5k,
                locked < kGoalLockMsAt5k ? "met" : "NOT met");
  }
  // What the lock must contain, by the disk alone and by SQLite alone.
  const double synced = median(figures.synced_write_ms);
  std::printf("\n  %6s lock %.2f ms against the floor's transaction %.2f ms (%.2fx)"
              " and the disk writing and syncing both rows' bytes %.2f ms (%.2fx)", "", locked, floor,
              locked / floor, synced, locked / synced);
  const double unlocked = median(figures.unlocked_ms);
  const double compare = median(figures.compare_ms);
  std::printf("\n  %6s before the lock %.2f ms, of which comparing every material and member with the"
              " committed document %.2f ms (%.0f%% of the save)", "", unlocked, compare, 100.0 * compare / save);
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

// A list of sizes such as "1000,5000"; nothing when any is out of range.
std::optional<std::vector<int>> parse_sizes(const std::string& text) {
  std::vector<int> sizes;
  std::size_t at = 0;
  while (at <= text.size()) {
    const std::size_t comma = std::min(text.find(',', at), text.size());
    const std::string word = text.substr(at, comma - at);
    char* end = nullptr;
    const long size = std::strtol(word.c_str(), &end, 10);
    if (word.empty() || *end != '\0' || size < 1 || size > kMaxMaterials) return std::nullopt;
    sizes.push_back(static_cast<int>(size));
    at = comma + 1;
  }
  return sizes;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = kDefaultRuns;
  std::vector<int> sizes(std::begin(kDefaultSizes), std::end(kDefaultSizes));
  bool understood = true;
  for (int index = 1; index + 1 < argc && understood; index += 2) {
    const std::string option = argv[index];
    if (option == "--runs") {
      runs = std::atoi(argv[index + 1]);
    } else if (option == "--sizes") {
      auto parsed = parse_sizes(argv[index + 1]);
      understood = parsed.has_value();
      if (parsed) sizes = *parsed;
    } else {
      understood = false;
    }
  }
  if (!understood || argc % 2 == 0 || runs < 1 || runs > kMaxRuns) {
    std::fprintf(stderr, "usage: store_bench [--runs N] [--sizes N,N,...] (N runs from 1 to %d, sizes from 1 to %d)\n",
                 kMaxRuns, kMaxMaterials);
    return 2;
  }
  std::printf("save with one material changed, median (fastest-slowest) of %d saves, program and floor in turn;\n"
              "floor: the same statements on one kept-open connection with the store's pragmas,\n"
              "by the SQLite C API (libsqlite3 %s); ratio: program / floor\n",
              runs, sqlite3_libversion());
  mivora::bench::print_machine_load();
  // Both ways at one size before the next size, so that a slow spell of the
  // machine's disk lands on both rather than on one way's larger sizes; the
  // floor beside each figure shows such a spell.
  for (int materials : sizes) {
    for (bool search_index : {false, true}) {
      std::printf(search_index ? "with the search index built (updated inside each save):\n"
                               : "without a search index:\n");
      if (!in_child_process([&] { print(materials, measure(materials, runs, search_index)); })) {
        fail("the measurement of " + std::to_string(materials) + " materials failed");
      }
    }
  }
  mivora::bench::print_machine_load();
  return 0;
}
