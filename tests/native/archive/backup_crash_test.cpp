// A backup killed at any moment must never leave a published backup that is
// partial, and must leave every backup published before it, the one its
// status names included, valid; a later run in the same destination works.
// Each child is killed only after it reported a first published backup: at
// a random file-system step after that on even trials, at a random moment
// on odd ones, so every kill follows real progress however slow the machine.
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>

#include "native/archive/backup_test_support.h"
#include "archive/backup_verify.h"
#include "fixtures/kill_harness.h"

namespace mivora::backup_test {
namespace {

constexpr int kTrials = 30;
constexpr int kLongestExtraRunMs = 60;
constexpr int kLargestKillStep = 400;
constexpr std::int64_t kTrialSpacingSeconds = 100 * 86'400;

fs::path child_program() { return test::beside_test_program("backup_crash_child"); }

TEST(BackupCrash, AKilledBackupNeverPublishesHalfABackup) {
  ASSERT_TRUE(fs::exists(child_program())) << child_program();
  TempFolder folder;
  LiveWorkspace live(folder / "app");
  std::vector<std::string> hashes;
  for (int index = 0; index < 6; ++index) {
    hashes.push_back(live.add_original(std::string(100'000 + index * 50'000, static_cast<char>('a' + index))));
  }
  live.save_document(hashes);
  const fs::path destination = folder / "backups";

  std::random_device seed_source;
  const unsigned seed = seed_source();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> kill_step(1, kLargestKillStep);
  std::uniform_int_distribution<int> extra_run_ms(0, kLongestExtraRunMs);

  for (int trial = 0; trial < kTrials; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    const bool by_step = trial % 2 == 0;
    const std::string start = std::to_string(1'700'000'000 + trial * kTrialSpacingSeconds);
    test::KillableChild child = test::KillableChild::exec(
        child_program(), {live.folder().string(), destination.string(), start,
                          std::to_string(by_step ? kill_step(random) : 0)});
    ASSERT_TRUE(child.started());
    const bool reported = child.wait_until(test::has_line);
    if (!by_step) std::this_thread::sleep_for(std::chrono::milliseconds(extra_run_ms(random)));
    // A child that kills itself at its step is only waited for.
    const test::Collected collected = child.finish(!by_step || !reported);
    ASSERT_TRUE(reported) << "the child reported no backup";
    ASSERT_TRUE(collected.killed()) << "the child ended by itself, status " << collected.status;

    for (const std::string& name : backup_folders(destination)) {
      auto verified = backup::verify(destination / name);
      EXPECT_TRUE(verified) << name << ": " << verified.error().display_text();
    }
    // Older ones may have been rotated away since; the newest reported never is.
    const std::vector<std::string> published = test::lines_of(collected.output);
    ASSERT_FALSE(published.empty());
    EXPECT_TRUE(backup::verify(destination / published.back())) << "published and then lost: " << published.back();
    auto recorded = backup::read_status(destination);
    ASSERT_TRUE(recorded) << recorded.error().display_text();
    ASSERT_TRUE(recorded.value().last_success);
    EXPECT_TRUE(backup::verify(destination / recorded.value().last_success->folder));
  }

  backup::BackupService after(live.folder(), destination, false);
  auto made = after.run_with_interval(false, backup::kDailySeconds);
  ASSERT_TRUE(made) << made.error().display_text();
  EXPECT_TRUE(backup::verify(destination / made.value()->folder));
}

}  // namespace
}  // namespace mivora::backup_test
