// A process killed in the middle of a save must leave a database whose
// document loads, at a revision no older than the last one the process
// reported as committed. Each child is killed only after it reported a
// committed save, at a random moment after that, so every kill follows an
// acknowledged save however slowly the machine runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <thread>

#include "store/storage.h"
#include "native/store/storage_test_support.h"
#include "fixtures/kill_harness.h"

namespace mivora {
namespace {

using namespace storage_test;

constexpr int kKills = 40;
constexpr int kLongestExtraRunMs = 100;

fs::path child_program() { return test::beside_test_program("storage_crash_child"); }

// The last complete line of the child's output: its newest committed revision.
std::int64_t last_reported_revision(const std::string& printed, std::int64_t previous) {
  std::int64_t last = previous;
  std::size_t line_start = 0;
  for (std::size_t end; (end = printed.find('\n', line_start)) != std::string::npos; line_start = end + 1) {
    last = std::stoll(printed.substr(line_start, end - line_start));
  }
  return last;
}

TEST(StoreCrash, AKilledSaveNeverLeavesABrokenDocumentOrAnOlderRevision) {
  ASSERT_TRUE(fs::exists(child_program())) << child_program();
  TempFolder folder;
  fs::path database = folder.path() / "workspace.sqlite3";
  std::random_device seed_source;
  unsigned seed = seed_source();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);

  std::int64_t reported = 0;
  for (int kill_number = 0; kill_number < kKills; ++kill_number) {
    test::KillableChild child = test::KillableChild::exec(child_program(), {database.string()});
    ASSERT_TRUE(child.started());
    bool acknowledged = false;
    const test::Collected collected =
        child.kill_after_first_line(random, std::chrono::milliseconds(kLongestExtraRunMs), acknowledged);
    ASSERT_TRUE(acknowledged) << "kill " << kill_number << ": the child reported no save";
    ASSERT_TRUE(collected.killed()) << "the child ended by itself, status " << collected.status;
    const std::int64_t newest_reported = last_reported_revision(collected.output, reported);
    EXPECT_GT(newest_reported, reported) << "kill " << kill_number;
    reported = newest_reported;

    auto store = open_store(database.string());
    ASSERT_TRUE(store);
    auto loaded = store->load();
    ASSERT_TRUE(loaded) << loaded.error().debug_text();
    ASSERT_TRUE(loaded.value()) << "kill " << kill_number;
    const SavedWorkspace& saved = *loaded.value();
    EXPECT_GE(saved.revision, reported) << "kill " << kill_number;
    EXPECT_EQ(saved.document["savedAs"], saved.revision) << "kill " << kill_number;
    EXPECT_EQ(query_text(*store, "PRAGMA integrity_check"), "ok");
    // What one check saw committed, no later check may see undone.
    reported = std::max(reported, saved.revision);
  }
}

}  // namespace
}  // namespace mivora
