// A process killed while it downloads originals must leave a media library
// in which every file holds exactly the bytes its name promises, and every
// original it reported as stored is there.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>

#include <mivora/media.h>

#include "media/media.h"
#include "fixtures/kill_harness.h"
#include "fixtures/temp_folder.h"

namespace mivora {
namespace {

namespace fs = std::filesystem;

// All runs share one media folder, so each child starts from whatever the earlier kills left
// behind.
constexpr int kKills = 30;
// Each child numbers its originals from its own million onward, so a run could only reuse an
// earlier run's original after storing a million of them.
constexpr long long kNumbersPerChild = 1'000'000;
// The upper bound of the random time a child keeps running after its first printed line.
constexpr int kLongestExtraRunMs = 40;

fs::path child_program() { return test::beside_test_program("sync_originals_crash_child"); }

// Hashes the whole file so it can be compared with the name the file claims.
std::string file_digest(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  return media::digest(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

TEST(SyncOriginalsCrash, KilledDownloadsLeaveOnlyWholeOriginals) {
  ASSERT_TRUE(fs::exists(child_program())) << child_program();
  test::TempFolder temp;
  const fs::path folder = temp / "media";
  std::random_device seed_source;
  // The seed goes into the trace, so a failing kill pattern can be run again.
  const unsigned seed = seed_source();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);

  // Kept across runs: every hash any child ever printed must still be there after every later
  // kill.
  std::set<std::string> reported;
  for (int kill_number = 0; kill_number < kKills; ++kill_number) {
    test::KillableChild child = test::KillableChild::exec(
        child_program(), {folder.string(), std::to_string(kill_number * kNumbersPerChild)});
    ASSERT_TRUE(child.started());
    bool started = false;
    // Killing only after a first line guarantees each run stored at least one original, and the
    // kill lands at a random point of a later download.
    test::Collected collected =
        child.kill_after_first_line(random, std::chrono::milliseconds(kLongestExtraRunMs), started);
    ASSERT_TRUE(started) << "kill " << kill_number << ": the child reported nothing";
    ASSERT_TRUE(collected.killed()) << "the child ended by itself, status " << collected.status;
    for (const std::string& hash : test::lines_of(collected.output)) reported.insert(hash);

    // Opening the library clears what a killed store left half-written.
    ASSERT_TRUE(MediaStore::create(folder));
    // Every entry left must be named by a valid hash and hold bytes with that digest, so no
    // partial or temporary file may survive reopening.
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
      const std::string name = entry.path().filename().string();
      ASSERT_TRUE(media::valid_hash(name)) << "kill " << kill_number << ": left " << name;
      EXPECT_EQ(file_digest(entry.path()), name) << "kill " << kill_number;
    }
    for (const std::string& hash : reported) {
      EXPECT_TRUE(fs::exists(folder / hash)) << "kill " << kill_number << ": lost " << hash;
    }
  }
}

}  // namespace
}  // namespace mivora
