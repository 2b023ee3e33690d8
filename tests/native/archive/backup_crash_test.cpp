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
#include "archive/recovered_copy.h"
#include "fixtures/kill_harness.h"

namespace mivora::backup_test {
namespace {

constexpr int kTrials = 30;
constexpr int kLongestExtraRunMs = 60;
constexpr int kLargestKillStep = 400;
constexpr std::int64_t kTrialSpacingSeconds = 100 * 86'400;
// Large enough that a restore spends real time copying and hashing.
constexpr std::size_t kRestoredSoundBytes = 4 * 1'048'576;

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

// A killed restore never publishes a half copy, and the next restore into
// the same folder clears away the unfinished folder that it left.
TEST(BackupCrash, AKilledRestoreNeverPublishesAHalfCopy) {
  ASSERT_TRUE(fs::exists(child_program())) << child_program();
  TempFolder folder;
  LiveWorkspace live(folder / "app");
  std::string sound = "RIFF....WAVEfmt ";
  sound.resize(kRestoredSoundBytes, 's');
  live.save_document({live.add_original(sound), live.add_original("a small one")});
  backup::BackupService service(live.folder(), folder / "backups", false);
  auto made = service.run_with_interval(false, backup::kDailySeconds);
  ASSERT_TRUE(made && made.value()) << (made ? "nothing to back up" : made.error().display_text());
  const fs::path backup_folder = folder / "backups" / made.value()->folder;
  const fs::path restores = folder / "restores";
  fs::create_directories(restores);

  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  for (int trial = 0; trial < kTrials; ++trial) {
    test::KillableChild child =
        test::KillableChild::exec(child_program(), {"restore", backup_folder.string(), restores.string()});
    ASSERT_TRUE(child.started());
    bool reported = false;
    const test::Collected collected =
        child.kill_after_first_line(random, std::chrono::milliseconds(kLongestExtraRunMs), reported);
    ASSERT_TRUE(reported) << "trial " << trial << ": the child restored nothing";
    ASSERT_TRUE(collected.killed()) << "trial " << trial << ": the child ended by itself, status " << collected.status;
  }

  std::size_t copies = 0;
  std::size_t unfinished = 0;
  for (const auto& entry : fs::directory_iterator(restores)) {
    const std::string name = entry.path().filename();
    if (name.starts_with(".mivora-restore-")) {
      ++unfinished;
      continue;
    }
    ++copies;
    auto checked = recovered_copy::check_profile(entry.path());
    EXPECT_TRUE(checked) << name << ": " << (checked ? "" : checked.error());
    auto store = Store::open((entry.path() / "workspace.sqlite3").string());
    ASSERT_TRUE(store) << name;
    EXPECT_EQ(query_count(*store.value(), "workspace"), 1) << name;
    std::size_t originals = 0;
    for (const auto& original : fs::directory_iterator(entry.path() / "media")) {
      EXPECT_EQ(hash_of(read_file(original.path())), original.path().filename().string()) << name;
      ++originals;
    }
    EXPECT_EQ(originals, 2u) << name;
  }
  EXPECT_GE(copies, static_cast<std::size_t>(kTrials));
  EXPECT_LE(unfinished, 1u);
}

}  // namespace
}  // namespace mivora::backup_test
