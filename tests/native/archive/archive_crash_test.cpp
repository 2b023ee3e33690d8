// A process killed in the middle of an export, an install or a restore must
// never leave a half archive, a half original or a half restored copy under
// a published name: whatever carries its final name is complete, and the
// next export or restore clears away what a killed one left. Each child
// is killed only after it reported one finished round, at a random moment
// after that, so kills land everywhere in a round however slowly the
// machine runs.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <mivora/json.h>
#include <mivora/media.h>

#include "archive/archive_export.h"
#include "archive/archive_import.h"
#include "archive/archive_scan.h"
#include "archive/recovered_copy.h"
#include "store/storage.h"
#include "native/store/storage_test_support.h"
#include "fixtures/kill_harness.h"

namespace mivora::archive {
namespace {

namespace fs = std::filesystem;

constexpr int kKills = 30;
constexpr int kLongestExtraRunMs = 150;
// Large enough that a round spends real time copying and hashing.
constexpr std::size_t kStreamOriginalBytes = 4 * 1'048'576;

fs::path child_program() { return test::beside_test_program("archive_crash_child"); }

// Runs a child for one round and kills it a random moment later.
void run_and_kill(const std::vector<std::string>& arguments, std::mt19937& random) {
  test::KillableChild child = test::KillableChild::exec(child_program(), arguments);
  ASSERT_TRUE(child.started());
  bool reported = false;
  const test::Collected collected =
      child.kill_after_first_line(random, std::chrono::milliseconds(kLongestExtraRunMs), reported);
  ASSERT_TRUE(reported) << "the child finished no round";
  ASSERT_TRUE(collected.killed()) << "the child ended by itself, status " << collected.status;
}

// Every original under its hash holds exactly the bytes of that hash.
void expect_intact_originals(const fs::path& folder, std::size_t& count) {
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename();
    if (!media::valid_hash(name)) continue;
    auto bytes = MediaStore(folder).open(name);
    ASSERT_TRUE(bytes) << entry.path();
    EXPECT_TRUE(std::move(bytes).value().copy_verified(name, nullptr)) << entry.path();
    ++count;
  }
}

class ArchiveCrashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(child_program())) << child_program();
    ASSERT_FALSE(temp_.path().empty());
    fs::create_directories(media_);
    const MediaStore media(media_);
    std::string stream = "RIFF....WAVEfmt ";
    stream.resize(kStreamOriginalBytes, 's');
    const std::string text = "a small text original";
    document_ = storage_test::workspace_document("Crash", 3);
    for (const auto& [material, bytes] : {std::pair{"m0", stream}, std::pair{"m1", text}}) {
      auto stored = media.put_bytes(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
      ASSERT_TRUE(stored);
      document_["objects"][material]["mediaHash"] = stored.value().hash;
    }
    std::ofstream(document_path_) << json::serialize(document_);
    const std::atomic<bool> cancel{false};
    ASSERT_TRUE(export_archive(archive_, document_, media, std::nullopt, cancel));
    unsigned seed = std::random_device{}();
    random_.seed(seed);
    seed_trace_ = "seed " + std::to_string(seed);
  }

  test::TempFolder temp_;
  const fs::path media_ = temp_.path() / "media";
  const fs::path archive_ = temp_.path() / "Archive.zip";
  const fs::path document_path_ = temp_.path() / "document.json";
  json::Value document_;
  std::mt19937 random_;
  std::string seed_trace_;
};

TEST_F(ArchiveCrashTest, AKilledExportNeverPublishesAHalfArchive) {
  SCOPED_TRACE(seed_trace_);
  const fs::path out = temp_.path() / "out";
  fs::create_directories(out);
  const fs::path destination = out / "Workspace.zip";
  for (int kill = 0; kill < kKills; ++kill) {
    run_and_kill({"export", media_.string(), document_path_.string(), destination.string()}, random_);
    if (HasFatalFailure()) return;
    const std::atomic<bool> cancel{false};
    auto scanned = scan_with_cancellation(destination, true, cancel);
    ASSERT_TRUE(scanned) << "kill " << kill << ": " << scanned.error().display_text();
    EXPECT_TRUE(json::equal(scanned.value().document, document_)) << "kill " << kill;
  }
  // Killed writers leave hidden temporaries, never another visible file, and
  // each export clears away those of the exports killed before it: only the
  // last killed one's can be left.
  std::size_t temporaries = 0;
  for (const auto& entry : fs::directory_iterator(out)) {
    const std::string name = entry.path().filename();
    EXPECT_TRUE(name == "Workspace.zip" || name.starts_with(".tmp")) << name;
    if (name.starts_with(".tmp")) ++temporaries;
  }
  EXPECT_LE(temporaries, 1u);
}

TEST_F(ArchiveCrashTest, AKilledInstallNeverLeavesAHalfOriginal) {
  SCOPED_TRACE(seed_trace_);
  const fs::path installed = temp_.path() / "installed";
  fs::create_directories(installed);
  std::size_t originals = 0;
  for (int kill = 0; kill < kKills; ++kill) {
    const fs::path root = installed / std::to_string(kill);
    run_and_kill({"install", archive_.string(), root.string()}, random_);
    if (HasFatalFailure()) return;
    for (const auto& round : fs::directory_iterator(root)) expect_intact_originals(round.path(), originals);
  }
  EXPECT_GE(originals, static_cast<std::size_t>(2 * kKills));
}

TEST_F(ArchiveCrashTest, AKilledRestoreNeverPublishesAHalfCopy) {
  SCOPED_TRACE(seed_trace_);
  const fs::path restores = temp_.path() / "restores";
  fs::create_directories(restores);
  for (int kill = 0; kill < kKills; ++kill) {
    run_and_kill({"restore", archive_.string(), restores.string()}, random_);
    if (HasFatalFailure()) return;
  }
  std::size_t copies = 0;
  std::size_t unfinished = 0;
  for (const auto& entry : fs::directory_iterator(restores)) {
    const std::string name = entry.path().filename();
    if (name.starts_with(kRestoreTemporaryPrefix)) {
      ++unfinished;
      continue;
    }
    ASSERT_TRUE(name.starts_with(kCopyNamePrefix)) << name;
    ++copies;
    EXPECT_TRUE(fs::is_regular_file(entry.path() / recovered_copy::kMarkerName)) << name;
    std::size_t originals = 0;
    expect_intact_originals(entry.path() / "media", originals);
    EXPECT_EQ(originals, 2u) << name;
    auto store = Store::open((entry.path() / kCopyDatabaseName).string());
    ASSERT_TRUE(store) << name;
    auto loaded = store.value()->load();
    ASSERT_TRUE(loaded && loaded.value()) << name;
    EXPECT_TRUE(json::equal(loaded.value()->document, document_)) << name;
  }
  EXPECT_GE(copies, static_cast<std::size_t>(kKills));
  // Each restore clears away the unfinished folders of those killed before it.
  EXPECT_LE(unfinished, 1u);
}

}  // namespace
}  // namespace mivora::archive
