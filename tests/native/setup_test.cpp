/*
 * Checks create_app_data_folder: it creates missing parents, leaves the folder at mode 0700,
 * accepts a folder already in place, narrows one that others could read, and returns the system's
 * message when a file blocks the path. Each test works in its own temporary root.
 */
#include "setup.h"

#include <gtest/gtest.h>

#include <fstream>

namespace mivora {
namespace {

namespace fs = std::filesystem;

class AppDataFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep roots of concurrent runs and of separate tests apart.
    root_ = fs::temp_directory_path() / ("mivora-setup-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears a root left behind by a run that ended before TearDown.
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  // The mask drops set-id and sticky bits, so comparisons see only the read, write and execute
  // bits.
  fs::perms mode_of(const fs::path& path) { return fs::status(path).permissions() & fs::perms::mask; }

  fs::path root_;
};

TEST_F(AppDataFolder, CreatedWithItsParentsAndPrivateToTheUser) {
  fs::path folder = root_ / "share" / "com.pelwick.mivora";
  ASSERT_TRUE(create_app_data_folder(folder));
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_EQ(mode_of(folder), fs::perms::owner_all);
  // A second start finds it in place.
  EXPECT_TRUE(create_app_data_folder(folder));
}

TEST_F(AppDataFolder, ExistingOpenFolderIsMadePrivate) {
  fs::path folder = root_ / "com.pelwick.mivora";
  fs::create_directories(folder);
  // Mode 0755: group and others may list and enter the folder.
  fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  ASSERT_TRUE(create_app_data_folder(folder));
  EXPECT_EQ(mode_of(folder), fs::perms::owner_all);
}

TEST_F(AppDataFolder, FileInTheWayIsAFailureWithTheSystemsText) {
  fs::path blocker = root_ / "share";
  std::ofstream(blocker) << "not a folder";
  auto created = create_app_data_folder(blocker / "com.pelwick.mivora");
  ASSERT_FALSE(created);
  EXPECT_FALSE(created.error().empty());
}

}  // namespace
}  // namespace mivora
