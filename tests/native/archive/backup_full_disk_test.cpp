// A backup or a restore onto a drive too small for it fails as the write
// failure it is: the user learns that the drive is full, not that a healthy
// original is damaged. The small drive is a tmpfs mounted for the test.
#include <sys/mount.h>

#include <cerrno>
#include <cstring>

#include "archive/backup_verify.h"
#include "native/archive/backup_test_support.h"

namespace mivora::backup_test {
namespace {

using Kind = backup::BackupError::Kind;

constexpr const char* kSmallDiskOptions = "size=2m,mode=0700";
// Far beyond the small disk, while the database and the first original fit.
constexpr std::size_t kLargeOriginalBytes = 6 * 1'048'576;

// A sound original of `size` bytes, which the media library streams.
std::string sound_original(std::size_t size) {
  std::string bytes = "RIFF....WAVEfmt ";
  bytes.resize(size, 's');
  return bytes;
}
constexpr std::string_view kNoSpaceText = "No space left on device";
constexpr std::string_view kOriginalTextStart = "An original is missing or corrupt";

// A tmpfs of 2 MiB at `folder`, unmounted when the test ends.
class SmallDisk {
 public:
  explicit SmallDisk(fs::path folder) : folder_(std::move(folder)) {
    fs::create_directories(folder_);
    if (::mount("tmpfs", folder_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, kSmallDiskOptions) != 0) {
      refusal_ = std::strerror(errno);
    }
  }
  ~SmallDisk() {
    if (refusal_.empty()) ::umount2(folder_.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  const std::string& refusal() const { return refusal_; }
  fs::path operator/(const std::string& name) const { return folder_ / name; }

 private:
  fs::path folder_;
  std::string refusal_;
};

class FullDiskTest : public ::testing::Test {
 protected:
  FullDiskTest() : live(folder / "app"), disk(folder / "small") {
    hashes = {live.add_original("a small original that fits"),
              live.add_original(sound_original(kLargeOriginalBytes))};
    live.save_document(hashes, "Field notes");
  }

  void SetUp() override {
    if (!disk.refusal().empty()) GTEST_SKIP() << "a small tmpfs cannot be mounted here: " << disk.refusal();
  }

  static void expect_write_failure(const backup::BackupError& error) {
    const std::string text = error.display_text();
    EXPECT_EQ(error.kind, Kind::Io) << text;
    EXPECT_NE(text.find(kNoSpaceText), std::string::npos) << text;
    EXPECT_FALSE(text.starts_with(kOriginalTextStart)) << text;
  }

  TempFolder folder;
  LiveWorkspace live;
  SmallDisk disk;
  std::vector<std::string> hashes;
};

TEST_F(FullDiskTest, ABackupOntoAFullDriveSaysTheDriveIsFull) {
  const fs::path destination = disk / "backups";
  backup::BackupService service(live.folder(), destination, false);
  auto made = service.run_with_interval(false, backup::kDailySeconds);
  ASSERT_FALSE(made);
  expect_write_failure(made.error());

  EXPECT_TRUE(backup_folders(destination).empty());
  auto recorded = backup::read_status(destination);
  ASSERT_TRUE(recorded) << recorded.error().display_text();
  EXPECT_EQ(recorded.value().error, made.error().display_text());
  // The originals were never at fault.
  for (const std::string& hash : hashes) EXPECT_EQ(hash_of(read_file(live.media() / hash)), hash);
}

TEST_F(FullDiskTest, ARestoreOntoAFullDriveSaysTheDriveIsFull) {
  backup::BackupService service(live.folder(), folder / "backups", false);
  auto made = service.run_with_interval(false, backup::kDailySeconds);
  ASSERT_TRUE(made && made.value()) << (made ? "nothing to back up" : made.error().display_text());
  const fs::path backup_folder = folder / "backups" / made.value()->folder;

  auto restored = backup::restore(backup_folder, disk / "restored");
  ASSERT_FALSE(restored);
  expect_write_failure(restored.error());
  EXPECT_TRUE(fs::is_empty(disk / ""));
  EXPECT_TRUE(backup::verify(backup_folder));
}

}  // namespace
}  // namespace mivora::backup_test
