/*
 * Exercises WorkspaceBackups. It keeps its settings in backup-settings.json inside the live
 * workspace and resolves the destination: the default backups folder, or a subfolder named with a
 * stable id inside a chosen external folder. It runs backups by schedule, records failed runs in
 * backup-destination-status.json, and builds the description text. A fake clock fixes every
 * recorded time, so dates in that text are predictable.
 */
#include "archive/backup_settings.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "native/archive/backup_test_support.h"

namespace mivora::backup_test {
namespace {

using backup_settings::Schedule;
using backup_settings::WorkspaceBackups;
using Kind = backup::BackupError::Kind;

class BackupSettingsTest : public ::testing::Test {
 protected:
  // The clock is installed in the constructor, before any run or description.
  BackupSettingsTest() : live(folder / "app"), backups(live.folder()) { backups.set_clock(clock.clock()); }

  fs::path settings_file() const { return live.folder() / "backup-settings.json"; }
  fs::path failure_file() const { return live.folder() / "backup-destination-status.json"; }

  TempFolder folder;
  LiveWorkspace live;
  FakeClock clock;
  WorkspaceBackups backups;
};

// No settings file means a daily schedule and the default backups folder.
TEST_F(BackupSettingsTest, WithoutASettingsFileBackupsGoDailyIntoTheDefaultFolder) {
  auto settings = backups.settings();
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings.value().schedule, Schedule::Daily);
  EXPECT_EQ(backups.directory().value(), live.folder() / "backups");
  auto text = backups.description();
  ASSERT_TRUE(text);
  EXPECT_EQ(text.value(), "Location\n" + (live.folder() / "backups").string() +
                              "\n\nAutomatic backups\nEvery day while Mivora is open\n\n"
                              "For protection if this computer fails, choose a folder on another drive.\n\n"
                              "No successful backup at this location yet.");

  live.save_document({});
  // A scheduled run is due with no earlier backup, and makes exactly one folder.
  ASSERT_TRUE(backups.run(true));
  EXPECT_EQ(backup_folders(live.folder() / "backups").size(), 1u);
}

TEST_F(BackupSettingsTest, ExternalFolderKeepsItsIdAcrossChanges) {
  fs::create_directories(folder / "drive1");
  fs::create_directories(folder / "drive2");
  // The first external choice generates an id, and the destination becomes that id's subfolder of
  // the canonical chosen path.
  ASSERT_TRUE(backups.set_folder(folder / "drive1"));
  auto first = backups.settings().value();
  ASSERT_TRUE(first.external_id);
  EXPECT_EQ(backups.directory().value(), fs::canonical(folder / "drive1") / ("Mivora Backups " + *first.external_id));
  ASSERT_TRUE(backups.set_folder(std::nullopt));
  EXPECT_EQ(backups.directory().value(), live.folder() / "backups");
  ASSERT_TRUE(backups.set_folder(folder / "drive2"));
  // Switching to default and then to another drive keeps the same id.
  EXPECT_EQ(backups.settings().value().external_id, first.external_id);
  // The chosen path is stored canonical and JSON-escaped, with keys in a fixed order. The file
  // mode is 0600.
  EXPECT_EQ(read_file(settings_file()), "{\n  \"external\": " + backup::json_string(fs::canonical(folder / "drive2").string()) +
                                            ",\n  \"external_id\": \"" + *first.external_id +
                                            "\",\n  \"schedule\": \"daily\"\n}");
  EXPECT_EQ(mode_of(settings_file()), 0600u);
}

TEST_F(BackupSettingsTest, TheWorkspaceItselfIsNoBackupLocation) {
  fs::create_directories(live.folder() / "inside");
  // Both the workspace itself and a folder inside it are refused.
  for (const fs::path& chosen : {live.folder(), live.folder() / "inside"}) {
    auto refused = backups.set_folder(chosen);
    ASSERT_FALSE(refused) << chosen;
    EXPECT_EQ(refused.error().display_text(), "Choose a backup folder outside the live workspace.");
  }
  EXPECT_TRUE(backups.set_folder(folder.path()));  // contains the workspace: allowed
  write_file(folder / "file", "x");
  auto not_folder = backups.set_folder(folder / "file");
  ASSERT_FALSE(not_folder);
  // A regular file is not a usable folder: Kind::DestinationUnavailable.
  EXPECT_EQ(not_folder.error().kind, Kind::DestinationUnavailable);
}

TEST_F(BackupSettingsTest, AnUnreadableSettingsFileIsShownAndMendedByTheNextChange) {
  write_file(settings_file(), R"({"external": null})");
  // A missing schedule field makes run, description and directory all fail with the parse error.
  auto run = backups.run(false);
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error().display_text(), "The backup metadata is invalid: missing field `schedule`");
  ASSERT_FALSE(backups.description());
  ASSERT_FALSE(backups.directory());

  // Changing the schedule writes a complete settings file over the broken one.
  ASSERT_TRUE(backups.set_schedule(Schedule::Weekly));
  auto mended = backups.settings();
  ASSERT_TRUE(mended);
  EXPECT_EQ(mended.value().schedule, Schedule::Weekly);
  live.save_document({});
  EXPECT_TRUE(backups.run(false));
}

TEST_F(BackupSettingsTest, AnExternalLocationWithoutAnIdIsInvalid) {
  // An external location without an external_id is invalid.
  write_file(settings_file(), R"({"external": "/somewhere", "schedule": "daily"})");
  auto read = backups.settings();
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().kind, Kind::Invalid);
}

TEST_F(BackupSettingsTest, FailedRunsAreRecordedUntilTheNextSuccess) {
  auto empty = backups.run(false);
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().kind, Kind::Empty);
  auto recorded = backups.last_failure();
  ASSERT_TRUE(recorded && recorded.value());
  EXPECT_EQ(recorded.value()->message, "There is no saved workspace to back up yet.");
  // The record holds the message, the clock's time and the destination the run used.
  EXPECT_EQ(recorded.value()->at, 1'700'000'000u);
  EXPECT_EQ(recorded.value()->directory, (live.folder() / "backups").string());

  // A scheduled run with nothing to back up is no failure, and clears the record.
  ASSERT_TRUE(backups.run(true));
  EXPECT_FALSE(fs::exists(failure_file()));
}

TEST_F(BackupSettingsTest, ADisconnectedDriveIsRecordedAndShownOnlyForItsLocation) {
  fs::create_directories(folder / "drive");
  ASSERT_TRUE(backups.set_folder(folder / "drive"));
  fs::remove_all(folder / "drive");
  live.save_document({});
  auto run = backups.run(true);
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error().display_text(),
            "The backup folder is unavailable. Reconnect the drive or choose another folder.");
  auto shown = backups.description();
  ASSERT_TRUE(shown);
  // The failure is shown with the clock's formatted time, and only while the failing location is
  // the one chosen.
  EXPECT_NE(shown.value().find("\n\nLast attempt 2023-11-14 22:13 UTC\nThe backup folder is unavailable."),
            std::string::npos)
      << shown.value();
  ASSERT_TRUE(backups.set_folder(std::nullopt));
  EXPECT_EQ(backups.description().value().find("Last attempt"), std::string::npos);
}

TEST_F(BackupSettingsTest, TheDescriptionSummarisesTheLastBackup) {
  // A PDF, since the media library only vouches for originals of known types.
  live.save_document({live.add_original("%PDF-1.4\n" + std::string(3 * 1'048'576 - 9, 'z'))});
  auto ran = backups.run(false);
  ASSERT_TRUE(ran) << ran.error().display_text();
  auto text = backups.description();
  ASSERT_TRUE(text);
  EXPECT_NE(text.value().find("\n\nLast successful backup 2023-11-14 22:13 UTC\n" + (live.folder() / "backups").string() +
                              "/mivora-local-1700000000-"),
            std::string::npos)
      << text.value();
  // The database's own size counts too: a little over the original's 3 MiB.
  EXPECT_NE(text.value().find("\n1 originals \u00b7 3.1 MiB"), std::string::npos) << text.value();
  // Whole mebibytes, rounded to one decimal place.
  EXPECT_EQ(backup_settings::mebibytes(3 * 1'048'576), "3.0");
}

TEST_F(BackupSettingsTest, OffStopsOnlyScheduledRuns) {
  ASSERT_TRUE(backups.set_schedule(Schedule::Off));
  live.save_document({});
  // With schedule Off, a scheduled run succeeds without creating even the backups folder. A manual
  // run still backs up.
  ASSERT_TRUE(backups.run(true));
  EXPECT_FALSE(fs::exists(live.folder() / "backups"));
  ASSERT_TRUE(backups.run(false));
  EXPECT_EQ(backup_folders(live.folder() / "backups").size(), 1u);
}

TEST_F(BackupSettingsTest, ABusyDestinationIsNotRecorded) {
  live.save_document({});
  fs::create_directories(live.folder() / "backups");
  int held = ::open((live.folder() / "backups" / ".backup.lock").c_str(), O_WRONLY | O_CREAT, 0600);
  // The test holds the lock on its own open of the file. The run fails as Kind::Busy and writes no
  // failure record.
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
  auto run = backups.run(false);
  ::close(held);
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error().kind, Kind::Busy);
  EXPECT_FALSE(fs::exists(failure_file()));
}

TEST_F(BackupSettingsTest, ThePreUpdateBackupAlwaysGoesToTheDefaultFolder) {
  fs::create_directories(folder / "drive");
  ASSERT_TRUE(backups.set_folder(folder / "drive"));
  // Nothing saved yet is no failure. Once something is saved, the backup lands in the default
  // folder even though an external one is chosen.
  ASSERT_TRUE(backups.before_update());  // nothing saved yet is fine
  live.save_document({});
  ASSERT_TRUE(backups.before_update());
  EXPECT_EQ(backup_folders(live.folder() / "backups").size(), 1u);
  EXPECT_FALSE(fs::exists(failure_file()));
}

TEST(BackupDates, Formatting) {
  EXPECT_EQ(backup_settings::format_date(0), "1970-01-01 00:00 UTC");
  EXPECT_EQ(backup_settings::format_date(1'700'000'000), "2023-11-14 22:13 UTC");
  // Times too large for the conversion, from UINT64_MAX down to INT64_MAX, show as an unknown date
  // instead of failing.
  EXPECT_EQ(backup_settings::format_date(UINT64_MAX), "at an unknown date");
  EXPECT_EQ(backup_settings::format_date(static_cast<std::uint64_t>(INT64_MAX)), "at an unknown date");
}

}  // namespace
}  // namespace mivora::backup_test
