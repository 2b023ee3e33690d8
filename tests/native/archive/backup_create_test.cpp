#include "archive/backup_create.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <map>
#include <mutex>
#include <set>

#include "native/archive/backup_test_support.h"
#include "archive/backup_verify.h"

namespace mivora::backup_test {
namespace {

using backup::BackupError;
using backup::BackupService;
using Kind = BackupError::Kind;

// Seconds in a day. Tests move the fake clock by this much to pass the daily interval, or back by
// it to date the last success in the future, and use it to space fabricated backups.
constexpr std::int64_t kDay = 86'400;

class BackupRunTest : public ::testing::Test {
 protected:
  // Members are built in declaration order: folder first, then live and destination inside it.
  // service comes last because its default initializer reads live and destination.
  BackupRunTest() : live(folder / "app"), destination(folder / "backups") {
    // The clock is installed before any run, so the first run is stamped with the clock's starting
    // value. The tests expect that value as 1'700'000'000 in folder names and in last_attempt.
    service.set_clock(clock.clock());
  }

  // Runs with the daily interval. Passing true makes it a scheduled run, which may do nothing. Any
  // error fails the current test with its display text and comes back as nullopt, so callers can
  // write EXPECT_FALSE for both "failed" and "did nothing" and rely on the logged failure to tell
  // them apart.
  std::optional<backup::Snapshot> run(bool only_if_due = false) {
    auto outcome = service.run_with_interval(only_if_due, backup::kDailySeconds);
    EXPECT_TRUE(outcome) << (outcome ? "" : outcome.error().display_text());
    // The success value is itself an optional Snapshot, empty when a scheduled run had nothing to
    // do.
    return outcome ? outcome.value() : std::nullopt;
  }

  // Reads status.json from the destination. A missing file reads as an empty Status. A read error
  // fails the test and yields a default Status.
  backup::Status status() {
    auto read = backup::read_status(destination);
    EXPECT_TRUE(read);
    return read ? read.value() : backup::Status{};
  }

  TempFolder folder;
  LiveWorkspace live;
  fs::path destination;
  FakeClock clock;
  // Must stay declared after live and destination, because it is built from them.
  BackupService service{live.folder(), destination, false};
};

TEST_F(BackupRunTest, PublishesAVerifiedPrivateBackupAndRecordsIt) {
  std::string first = live.add_original("first original");
  // A 200'000-byte original, read back byte for byte from the published media folder below.
  std::string second = live.add_original(std::string(200'000, 'x'));
  live.save_document({first, second});

  auto snapshot = run();
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(snapshot->folder.rfind("mivora-local-1700000000-", 0), 0u);
  // The name is the prefix with the creation time, then exactly 32 characters. That is the same
  // length fabricate gets from uuid_hex.
  EXPECT_EQ(snapshot->folder.size(), std::string("mivora-local-1700000000-").size() + 32);
  EXPECT_EQ(snapshot->originals, 2u);
  const fs::path made = destination / snapshot->folder;
  EXPECT_TRUE(backup::verify(made));
  EXPECT_EQ(read_file(made / "media" / second), std::string(200'000, 'x'));

  backup::Status recorded = status();
  ASSERT_TRUE(recorded.last_success);
  // The recorded last success equals the returned snapshot in every field.
  EXPECT_EQ(*recorded.last_success, *snapshot);
  EXPECT_EQ(recorded.last_attempt, 1'700'000'000u);
  EXPECT_FALSE(recorded.error);

  // Folders are 0700 and files 0600, including status.json and the lock file beside the backups.
  EXPECT_EQ(mode_of(destination), 0700u);
  EXPECT_EQ(mode_of(made), 0700u);
  EXPECT_EQ(mode_of(made / "media"), 0700u);
  for (const fs::path& file : {made / "backup.json", made / "workspace.sqlite3", made / "media" / first,
                               destination / "status.json", destination / ".backup.lock"}) {
    EXPECT_EQ(mode_of(file), 0600u) << file;
  }
  // Nothing temporary is left beside the published folder.
  for (const auto& entry : fs::directory_iterator(destination)) {
    // A staging folder would start with a dot plus the backup prefix. None may remain after a
    // successful run.
    EXPECT_FALSE(entry.path().filename().string().starts_with(".mivora-local-"));
  }
}

TEST_F(BackupRunTest, TheManifestIsWrittenInItsDeclaredOrder) {
  live.save_document({live.add_original("b"), live.add_original("a")});
  auto snapshot = run();
  ASSERT_TRUE(snapshot);
  std::string text = read_file(destination / snapshot->folder / "backup.json");
  // Keys come in a fixed order with two-space indentation. created_unix is the fake clock's value.
  EXPECT_EQ(text.rfind("{\n  \"format\": 1,\n  \"created_unix\": 1700000000,\n  \"database\": {\n    \"bytes\": ", 0), 0u)
      << text;
  // "b" is added before "a", but the originals must appear in ascending hash order. Whichever hash
  // sorts lower must come earlier in the text.
  EXPECT_LT(text.find(hash_of("b") < hash_of("a") ? hash_of("b") : hash_of("a")),
            text.find(hash_of("b") < hash_of("a") ? hash_of("a") : hash_of("b")));
}

TEST_F(BackupRunTest, ARunThatIsNotDueWritesNothing) {
  live.save_document({});
  auto first = run();
  ASSERT_TRUE(first);
  const std::string recorded = read_file(destination / "status.json");

  // 100 seconds is well inside the daily interval, so the scheduled run is not due. It leaves
  // status.json byte for byte unchanged, including last_attempt.
  clock.seconds += 100;
  EXPECT_FALSE(run(true));
  EXPECT_EQ(read_file(destination / "status.json"), recorded);
  EXPECT_EQ(backup_folders(destination).size(), 1u);

  // Its folder gone, the last success no longer counts.
  fs::remove_all(destination / first->folder);
  // Whether a run is due depends on the last success's folder still existing. Once that folder is
  // deleted, a scheduled run makes a new backup.
  EXPECT_TRUE(run(true));
}

TEST_F(BackupRunTest, ALastSuccessDatedInTheFutureIsDue) {
  live.save_document({});
  ASSERT_TRUE(run());
  // Moving the clock back a day puts the recorded success in the future. The run treats that as
  // due rather than waiting.
  clock.seconds -= kDay;
  EXPECT_TRUE(run(true));
}

// No document is saved here. A scheduled run quietly does nothing and writes no status, while a
// manual run fails as Kind::Empty and records its message.
TEST_F(BackupRunTest, AnEmptyWorkspaceIsNothingWhenDueAndAFailureOtherwise) {
  EXPECT_FALSE(run(true));
  EXPECT_FALSE(fs::exists(destination / "status.json"));

  auto manual = service.run_with_interval(false, backup::kDailySeconds);
  ASSERT_FALSE(manual);
  EXPECT_EQ(manual.error().kind, Kind::Empty);
  EXPECT_EQ(status().error, "There is no saved workspace to back up yet.");
  EXPECT_TRUE(backup_folders(destination).empty());
}

TEST_F(BackupRunTest, AQueuedCaptureOrASyncBindingIsSomethingToBackUp) {
  // Nothing is saved except one sync_binding row, and that alone is workspace content, so a
  // scheduled run produces a snapshot.
  execute(live.store(), "INSERT INTO sync_binding VALUES (1, 'library', 'device', 1, 0)");
  EXPECT_TRUE(run(true));
}

TEST_F(BackupRunTest, ASecondRunWhileTheLockIsHeldIsBusyAndTouchesNothing) {
  live.save_document({});
  fs::create_directories(destination);
  // The test takes the exclusive flock itself. flock locks belong to an open file description, so
  // the service's own open and non-blocking lock on this file is refused even though it is in the
  // same process.
  int held = ::open((destination / ".backup.lock").c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
  auto outcome = service.run_with_interval(false, backup::kDailySeconds);
  ::close(held);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().display_text(), "Another backup is in progress or the workspace database is busy.");
  // A busy run writes no status at all.
  EXPECT_FALSE(fs::exists(destination / "status.json"));
}

TEST_F(BackupRunTest, DestinationsThatCannotBeUsed) {
  live.save_document({});
  fs::create_directories(folder / "real");
  // The destination is a symlink to a real directory. It is refused, and the message counts it as
  // an I/O failure.
  fs::create_symlink(folder / "real", folder / "linked");
  BackupService linked(live.folder(), folder / "linked", false);
  auto through_link = linked.run_with_interval(false, backup::kDailySeconds);
  ASSERT_FALSE(through_link);
  EXPECT_EQ(through_link.error().display_text(),
            "The backup files could not be read or written: The backup destination must be a directory.");

  // With the last constructor argument true, a missing destination is reported as
  // DestinationUnavailable. Not even its missing parent gets created.
  BackupService unplugged(live.folder(), folder / "drive" / "Mivora Backups x", true);
  auto missing = unplugged.run_with_interval(false, backup::kDailySeconds);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, Kind::DestinationUnavailable);
  EXPECT_FALSE(fs::exists(folder / "drive"));
}

TEST_F(BackupRunTest, AMissingOriginalFailsTheRunAndKeepsTheLastSuccess) {
  std::string hash = live.add_original("kept");
  live.save_document({hash});
  auto first = run();
  ASSERT_TRUE(first);
  fs::remove(live.media() / hash);
  // The clock moves on a day so the second attempt is stamped later than the first success.
  clock.seconds += kDay;
  auto failed = service.run_with_interval(false, backup::kDailySeconds);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().display_text(), "An original is missing or corrupt: " + hash);
  backup::Status recorded = status();
  // The failed run keeps the earlier last_success and records its own error text. Only the first
  // folder remains, and no staging folder is left.
  EXPECT_EQ(recorded.last_success, first);
  EXPECT_EQ(recorded.error, failed.error().display_text());
  EXPECT_EQ(backup_folders(destination), std::vector<std::string>{first->folder});
  for (const auto& entry : fs::directory_iterator(destination)) {
    EXPECT_FALSE(entry.path().filename().string().starts_with(".mivora-local-"));
  }
}

// --- cloning ---

// Originals are copied by several threads at once, each calling the cloner.
struct CloneLog {
  // Locked by each cloner call before it appends.
  std::mutex mutex;
  std::vector<std::pair<fs::path, fs::path>> calls;  // guarded by mutex
};

// Stands in for a file system with copy-on-write clones: the "clone" is a
// plain copy, which is what the reader sees of a real one.
backup::Cloner cloning_into(CloneLog& log, std::function<bool(const fs::path&)> accepts) {
  // log is captured by reference, so it must outlive every run that uses this cloner. Returning
  // ok(false) declines the clone: the tests below show the run still completes with verified
  // content. A copy error also comes back as a decline, not as an I/O error.
  return [&log, accepts](const fs::path& source, const fs::path& target) -> platform::files::IoResult<bool> {
    {
      // Originals are copied on several threads, so the append is serialized.
      std::lock_guard lock(log.mutex);
      log.calls.emplace_back(source, target);
    }
    if (!accepts(source)) return ok(false);
    std::error_code error;
    fs::copy_file(source, target, error);
    return ok(!error);
  };
}

TEST_F(BackupRunTest, OriginalsAreClonedWhenTheFileSystemAllows) {
  std::string hash = live.add_original("cloned bytes");
  live.save_document({hash});
  CloneLog log;
  // The predicate accepts every source, so every original goes through the cloner.
  service.set_options({cloning_into(log, [](const fs::path&) { return true; })});
  auto snapshot = run();
  ASSERT_TRUE(snapshot);
  ASSERT_EQ(log.calls.size(), 1u);
  // With no previous backup, the clone source is the live media file.
  EXPECT_EQ(log.calls[0].first, live.media() / hash);
  EXPECT_TRUE(backup::verify(destination / snapshot->folder));
}

TEST_F(BackupRunTest, ADamagedLiveOriginalIsCaughtAfterItWasCloned) {
  std::string hash = live.add_original("original bytes");
  live.save_document({hash});
  // The live bytes no longer match their hash. The clone copies the damaged bytes faithfully, and
  // verification rejects them with Kind::Original before anything is published.
  write_file(live.media() / hash, "changed bytes!");
  CloneLog log;
  service.set_options({cloning_into(log, [](const fs::path&) { return true; })});
  auto failed = service.run_with_interval(false, backup::kDailySeconds);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, Kind::Original);
  EXPECT_TRUE(backup_folders(destination).empty());
}

TEST_F(BackupRunTest, OnAnotherVolumeThePreviousBackupsCopiesAreClonedInstead) {
  std::string reused = live.add_original("in both backups");
  live.save_document({reused});
  auto first = run();
  ASSERT_TRUE(first);

  std::string fresh = live.add_original("only in the second");
  live.save_document({reused, fresh});
  CloneLog log;
  // Live originals sit on another volume: only the previous backup clones.
  const fs::path previous_media = destination / first->folder / "media";
  // Only sources inside the previous backup's media folder are accepted, so live originals are
  // declined and must be copied some other way.
  service.set_options({cloning_into(log, [&](const fs::path& source) { return source.parent_path() == previous_media; })});
  clock.seconds += kDay;
  auto second = run();
  ASSERT_TRUE(second);
  std::set<fs::path> cloned_from;
  for (const auto& [source, target] : log.calls) cloned_from.insert(source);
  // The reused hash was cloned from the previous backup's copy. The fresh one, absent there, never
  // was.
  EXPECT_TRUE(cloned_from.contains(previous_media / reused));
  EXPECT_FALSE(cloned_from.contains(previous_media / fresh));
  EXPECT_TRUE(backup::verify(destination / second->folder));
}

TEST_F(BackupRunTest, ADamagedCopyInThePreviousBackupIsNotReused) {
  std::string hash = live.add_original("twelve bytes");
  live.save_document({hash});
  auto first = run();
  ASSERT_TRUE(first);
  const fs::path previous_media = destination / first->folder / "media";
  // The corrupt copy has the same size, so only a content check can catch it. The second backup
  // still holds the right bytes, which the first backup no longer has.
  write_file(previous_media / hash, "twelve BYTES");  // same size, other bytes
  CloneLog log;
  service.set_options({cloning_into(log, [&](const fs::path& source) { return source.parent_path() == previous_media; })});
  clock.seconds += kDay;
  auto second = run();
  ASSERT_TRUE(second);
  EXPECT_EQ(read_file(destination / second->folder / "media" / hash), "twelve bytes");
  EXPECT_TRUE(backup::verify(destination / second->folder));
}

// --- rotation ---

// Rotation reads only names and manifests, so these backups are folders with
// a manifest alone: months of them are made in moments.
class RotationTest : public ::testing::Test {
 protected:
  // Builds a folder named from the prefix, the time and a random suffix. Its format-1 manifest has
  // created_unix equal to that time, a one-byte database entry and no originals, which is all
  // rotation reads.
  std::string fabricate(std::int64_t seconds) {
    const std::string name = "mivora-local-" + std::to_string(seconds) + "-" + backup::uuid_hex();
    fs::create_directories(destination / name / "media");
    backup::Manifest manifest{1, static_cast<std::uint64_t>(seconds), {1, std::string(64, 'a')}, {}};
    write_file(destination / name / "backup.json", backup::manifest_text(manifest));
    return name;
  }

  // Makes a backup at `seconds` and rotates as its run would. Each rotation
  // flushes the folder, which is slow on a busy disk, so longer histories are
  // made first and rotated once: the newest of each day, week and month
  // survive either way.
  std::string backup_at(std::int64_t seconds) {
    std::string name = fabricate(seconds);
    // Rotates with the new folder named as the backup just made.
    auto rotated = backup::rotate(destination, name);
    EXPECT_TRUE(rotated) << (rotated ? "" : rotated.error().display_text());
    return name;
  }

  // Maps each surviving folder to its UTC calendar date. made.at throws on a folder the test did
  // not make, so an unexpected survivor fails the test.
  std::set<std::string> kept_dates(const std::map<std::string, std::int64_t>& made) {
    std::set<std::string> dates;
    for (const std::string& name : backup_folders(destination)) {
      const std::time_t at = made.at(name);
      char text[16];
      // gmtime, so the dates do not depend on the machine's time zone.
      std::strftime(text, sizeof text, "%Y-%m-%d", std::gmtime(&at));
      dates.insert(text);
    }
    return dates;
  }

  TempFolder folder;
  fs::path destination = folder.path();
};

TEST_F(RotationTest, TenBackupsOnOneDayLeaveTheLast) {
  std::string last;
  // Ten backups 600 seconds apart all fall within one UTC day, and each rotation keeps only the
  // newest of that day.
  for (int index = 0; index < 10; ++index) last = backup_at(1'700'000'000 + index * 600);
  EXPECT_EQ(backup_folders(destination), std::vector<std::string>{last});
}

TEST_F(RotationTest, TwelveMonthlyBackupsLeaveTheSevenNewest) {
  std::vector<std::string> made;
  // Eleven backups 31 days apart, each in its own month, rotated once by the twelfth.
  for (int month = 0; month < 11; ++month) made.push_back(fabricate(1'700'000'000 + month * 31 * kDay));
  made.push_back(backup_at(1'700'000'000 + 11 * 31 * kDay));
  std::vector<std::string> expected(made.end() - 7, made.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(backup_folders(destination), expected);
}

TEST_F(RotationTest, DailyBackupsOverFourMonthsKeepDaysWeeksAndMonths) {
  std::map<std::string, std::int64_t> made;
  const std::int64_t start = 1'704'067'200;  // 2024-01-01 00:00 UTC, a Monday
  for (int day = 0; day < 120; ++day) {
    // One hour into each day, so every backup falls well inside its own UTC date.
    const std::int64_t at = start + day * kDay + 3'600;
    // Only the last of the 120 goes through rotate, as backup_at's comment explains.
    made[day < 119 ? fabricate(at) : backup_at(at)] = at;
  }
  // The 7 newest days (Apr 23-29, a Tuesday to a Monday); weeks: Apr 29
  // opens ISO week 18, Apr 28 ends week 17, then the Sundays Apr 21 and 14
  // fill the four; months: the last day of each month before April.
  EXPECT_EQ(kept_dates(made), (std::set<std::string>{"2024-01-31", "2024-02-29", "2024-03-31", "2024-04-14",
                                                     "2024-04-21", "2024-04-23", "2024-04-24", "2024-04-25",
                                                     "2024-04-26", "2024-04-27", "2024-04-28", "2024-04-29"}));
}

TEST_F(RotationTest, ForeignAndDoubtfulEntriesSurvive) {
  const std::string first = fabricate(1'700'000'000);
  // A valid-looking backup whose manifest time differs from its name.
  const std::string mismatched = "mivora-local-1600000000-" + std::string(32, 'a');
  fs::copy(destination / first, destination / mismatched, fs::copy_options::recursive);
  const std::string unreadable = "mivora-local-1600000001-" + std::string(32, 'b');
  fs::create_directories(destination / unreadable / "media");
  write_file(destination / unreadable / "backup.json", "{");
  const std::string linked = "mivora-local-1600000002-" + std::string(32, 'c');
  // A symlink named like a backup. Once rotation removes first, the link dangles.
  fs::create_symlink(destination / first, destination / linked);
  fs::create_directories(destination / ".mivora-local-abc123");
  write_file(destination / "notes.txt", "mine");

  // 133 backups every third day, then one rotated at day 400. The oldest fabricated backup, first,
  // must be removed.
  for (int day = 1; day < 400; day += 3) fabricate(1'700'000'000 + day * kDay);
  backup_at(1'700'000'000 + 400 * kDay);

  EXPECT_FALSE(fs::exists(destination / first));
  for (const std::string& name : {mismatched, unreadable, linked, std::string(".mivora-local-abc123"),
                                  std::string("notes.txt")}) {
    // symlink_status checks the link itself, so the dangling link still counts as surviving.
    EXPECT_TRUE(fs::exists(fs::symlink_status(destination / name))) << name;
  }
}

TEST_F(RotationTest, ABackupMadeAfterTheClockWentBackIsKept) {
  for (int day = 0; day < 40; ++day) fabricate(1'700'000'000 + day * kDay);
  // The newest backup carries an earlier time than all 40 before it. Rotation must still keep it.
  const std::string older = backup_at(1'600'000'000);
  auto names = backup_folders(destination);
  EXPECT_NE(std::find(names.begin(), names.end(), older), names.end());
}

TEST_F(BackupRunTest, EveryRunRotatesItsDestination) {
  live.save_document({});
  std::string last;
  for (int index = 0; index < 3; ++index) {
    // Three runs 600 seconds apart in one day. Each run rotates, so only the last one remains.
    clock.seconds += 600;
    last = run()->folder;
  }
  EXPECT_EQ(backup_folders(destination), std::vector<std::string>{last});
}

}  // namespace
}  // namespace mivora::backup_test
