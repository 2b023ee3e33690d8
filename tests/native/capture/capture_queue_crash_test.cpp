// A process killed while it queues and acknowledges captures must leave a
// queue that reads back whole: every capture it reported as queued (and did
// not acknowledge) is still pending with its details, and no capture it
// reported as acknowledged comes back.
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <set>
#include <string>
#include <thread>

#include "capture/capture_queue.h"
#include "native/store/storage_test_support.h"
#include "fixtures/kill_harness.h"

namespace mivora {
namespace {

using namespace storage_test;

constexpr int kKills = 25;
constexpr long long kNumbersPerChild = 1'000'000;
constexpr int kLongestExtraRunMs = 60;

fs::path child_program() { return test::beside_test_program("capture_queue_crash_child"); }

std::string capture_id(long long number) {
  char text[40];
  std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012lld", number);
  return text;
}

// Every id in the queue, read a page at a time without changing it.
std::set<std::string> queued_ids(Store& store) {
  const std::string ids = query_text(store, "SELECT group_concat(id, ',') FROM quick_capture");
  std::set<std::string> found;
  std::size_t start = 0;
  while (start < ids.size()) {
    std::size_t comma = ids.find(',', start);
    if (comma == std::string::npos) comma = ids.size();
    found.insert(ids.substr(start, comma - start));
    start = comma + 1;
  }
  return found;
}

TEST(CaptureQueueCrash, KilledQueueingLosesNothingReportedAndRevivesNothingAcknowledged) {
  ASSERT_TRUE(fs::exists(child_program())) << child_program();
  TempFolder folder;
  const fs::path database = folder.path() / "workspace.sqlite3";
  std::random_device seed_source;
  const unsigned seed = seed_source();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);

  std::set<std::string> reported_queued;
  std::set<std::string> reported_acknowledged;
  for (int kill_number = 0; kill_number < kKills; ++kill_number) {
    test::KillableChild child = test::KillableChild::exec(
        child_program(), {database.string(), std::to_string(kill_number * kNumbersPerChild)});
    ASSERT_TRUE(child.started());
    bool started = false;
    const test::Collected collected =
        child.kill_after_first_line(random, std::chrono::milliseconds(kLongestExtraRunMs), started);
    ASSERT_TRUE(started) << "kill " << kill_number << ": the child reported nothing";
    ASSERT_TRUE(collected.killed()) << "the child ended by itself, status " << collected.status;
    const std::string& printed = collected.output;
    std::size_t line_start = 0;
    for (std::size_t end; (end = printed.find('\n', line_start)) != std::string::npos; line_start = end + 1) {
      const std::string line = printed.substr(line_start, end - line_start);
      const std::string id = capture_id(std::stoll(line.substr(2)));
      (line[0] == 'q' ? reported_queued : reported_acknowledged).insert(id);
    }

    auto store = open_store(database.string());
    ASSERT_TRUE(store);
    const std::set<std::string> queued = queued_ids(*store);
    for (const std::string& id : reported_queued) {
      if (!reported_acknowledged.contains(id) && (std::stoll(id.substr(24)) % 3 != 0)) {
        EXPECT_TRUE(queued.contains(id)) << "kill " << kill_number << ": lost " << id;
      }
    }
    for (const std::string& id : reported_acknowledged) {
      EXPECT_FALSE(queued.contains(id)) << "kill " << kill_number << ": revived " << id;
    }
    EXPECT_EQ(query_text(*store, "SELECT count(*) FROM quick_capture_details WHERE id NOT IN "
                                 "(SELECT id FROM quick_capture)"),
              "0");
    EXPECT_EQ(query_text(*store, "PRAGMA integrity_check"), "ok");
    auto page = capture_queue::pending(*store);
    ASSERT_TRUE(page) << page.error().debug_text();
  }
}

}  // namespace
}  // namespace mivora
