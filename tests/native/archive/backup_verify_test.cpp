/*
 * Tests that backup::verify, backup::restore and backup::details accept a sound backup, refuse
 * damaged ones with the exact message a user sees, and leave nothing half made behind. The
 * VerifyTest fixture builds a live workspace with two originals and a document that refers to
 * both, and make_backup runs the backup service once to get a fresh backup folder. Each test then
 * changes that folder before checking it. tamper_database edits the copied database and writes the
 * new digest into the manifest, so the digest check passes and the content checks must catch the
 * change. rewrite_manifest edits only the manifest.
 */
#include "archive/backup_verify.h"

#include <unistd.h>

#include <algorithm>
#include <functional>

#include "native/archive/backup_test_support.h"
#include "archive/recovered_copy.h"

namespace mivora::backup_test {
namespace {

using backup::BackupError;
using Kind = BackupError::Kind;

// Opens a backup's database for the test to change it, as an attacker or a
// failing disk would, then fixes the manifest's digest so only the change
// itself is left to catch.
void tamper_database(const fs::path& folder, const std::string& sql) {
  {
    // The connection lives only inside this block, so it is closed before the file is hashed
    // below.
    auto connection = platform::sqlite::Connection::open((folder / "workspace.sqlite3").string());
    ASSERT_TRUE(connection);
    ASSERT_TRUE(connection.value().execute(sql)) << sql;
  }
  auto manifest = backup::read_manifest(folder);
  ASSERT_TRUE(manifest);
  // The digest is recomputed from the changed file and copied into the manifest; every other
  // manifest field stays as it was read.
  auto digest = backup::checksum(folder / "workspace.sqlite3", std::nullopt);
  ASSERT_TRUE(digest);
  backup::Manifest changed = manifest.value();
  changed.database = digest.value();
  write_file(folder / "backup.json", backup::manifest_text(changed));
}

// Reads the manifest, lets the caller change any field, and writes it back without recomputing
// anything, so the changed fields themselves are what verification meets.
void rewrite_manifest(const fs::path& folder, const std::function<void(backup::Manifest&)>& change) {
  auto manifest = backup::read_manifest(folder);
  ASSERT_TRUE(manifest);
  backup::Manifest changed = manifest.value();
  change(changed);
  write_file(folder / "backup.json", backup::manifest_text(changed));
}

// Public, so the damage table's functions can reach the fixture.
class VerifyTest : public ::testing::Test {
 public:
  // live is built from folder, which works only because folder is declared before live and so is
  // constructed first.
  VerifyTest() : live(folder / "app") {
    first = live.add_original("first original");
    second = live.add_original("second original, a little longer");
    live.save_document({first, second}, "Field notes");
  }

  // Returns the new backup's folder, or an empty path when the run fails or reports that it made
  // no backup (a null value).
  fs::path make_backup() {
    backup::BackupService service(live.folder(), folder / "backups", false);
    auto made = service.run_with_interval(false, backup::kDailySeconds);
    EXPECT_TRUE(made) << (made ? "" : made.error().display_text());
    return made && made.value() ? folder / "backups" / made.value()->folder : fs::path();
  }

  TempFolder folder;
  LiveWorkspace live;
  std::string first;
  std::string second;
};

TEST_F(VerifyTest, BackupVerifyRestoreGivesBackTheSameWorkspace) {
  const fs::path made = make_backup();
  // A backup that was just made must pass verification before the round trip is checked.
  ASSERT_TRUE(backup::verify(made));
  const fs::path restored = folder / "restored";
  ASSERT_TRUE(backup::restore(made, restored));

  auto store = Store::open((restored / "workspace.sqlite3").string());
  ASSERT_TRUE(store);
  auto loaded = store.value()->load();
  ASSERT_TRUE(loaded && loaded.value());
  EXPECT_TRUE(json::equal(loaded.value()->document, live.document()));
  for (const std::string& hash : {first, second}) {
    EXPECT_EQ(read_file(restored / "media" / hash), read_file(live.media() / hash));
  }
  // The restored folder carries the restored-workspace marker file but not the backup's manifest,
  // and its mode must be exactly 0700.
  EXPECT_TRUE(fs::is_regular_file(restored / ".mivora-restored-workspace"));
  EXPECT_FALSE(fs::exists(restored / "backup.json"));
  EXPECT_TRUE(recovered_copy::check_profile(restored));
  EXPECT_EQ(mode_of(restored), 0700u);
}

// After a restore, only the main database file may remain: no write-ahead log, shared-memory or
// rollback journal file beside it.
TEST_F(VerifyTest, RestoreLeavesASingleRollbackJournalFile) {
  const fs::path restored = folder / "restored";
  ASSERT_TRUE(backup::restore(make_backup(), restored));
  for (const char* companion : {"workspace.sqlite3-wal", "workspace.sqlite3-shm", "workspace.sqlite3-journal"}) {
    EXPECT_FALSE(fs::exists(restored / companion)) << companion;
  }
}

// Table driven: each case gets a fresh backup, damages it, and must make both verify and restore
// fail. Verify must also give the case's exact text, and restore must create no target folder.
TEST_F(VerifyTest, DamagedBackupsAreRefusedWithTheirText) {
  // The shared message for damage to the database or the manifest's structure. Damage to a single
  // original names that original's hash instead.
  const std::string invalid = "The backup format or workspace database is invalid.";
  struct Damage {
    const char* name;
    std::function<void(VerifyTest&, const fs::path&)> apply;
    std::string text;
  };
  const std::vector<Damage> damages = {
      {"missing original", [](VerifyTest& t, const fs::path& b) { fs::remove(b / "media" / t.first); },
       "An original is missing or corrupt: " + first},
      {"changed byte in an original",
       [](VerifyTest& t, const fs::path& b) { write_file(b / "media" / t.second, "second original, a little LONGER"); },
       "An original is missing or corrupt: " + second},
      {"foreign table", [](VerifyTest&, const fs::path& b) { tamper_database(b, "CREATE TABLE extra (x)"); }, invalid},
      {"trigger",
       [](VerifyTest&, const fs::path& b) {
         // The trigger is created in the copied database only. The case expects it to be refused
         // as schema the workspace does not have.
         tamper_database(b, "CREATE TRIGGER sneaky AFTER INSERT ON workspace BEGIN DELETE FROM workspace; END");
       },
       invalid},
      {"extra index", [](VerifyTest&, const fs::path& b) { tamper_database(b, "CREATE INDEX extra ON sync_media(hash)"); },
       invalid},
      {"write-ahead log beside the database",
       [](VerifyTest&, const fs::path& b) { write_file(b / "workspace.sqlite3-wal", ""); }, invalid},
      {"database digest differs",
       [](VerifyTest&, const fs::path& b) { rewrite_manifest(b, [](backup::Manifest& m) { m.database.bytes += 1; }); },
       invalid},
      {"manifest lists an original nothing refers to",
       [](VerifyTest& t, const fs::path& b) {
         // The workspace is used only to produce a file and its hash. "unreferenced" is 12 bytes,
         // so the size listed below matches and the only fault left is that no document refers to
         // it.
         std::string extra = t.live.add_original("unreferenced");
         fs::copy_file(t.live.media() / extra, b / "media" / extra);
         rewrite_manifest(b, [&](backup::Manifest& m) { m.originals[extra] = 12; });
       },
       invalid},
      {"manifest misses a referenced original",
       [](VerifyTest& t, const fs::path& b) { rewrite_manifest(b, [&](backup::Manifest& m) { m.originals.erase(t.first); }); },
       invalid},
      {"manifest size differs",
       [](VerifyTest& t, const fs::path& b) { rewrite_manifest(b, [&](backup::Manifest& m) { m.originals[t.first] += 1; }); },
       "An original is missing or corrupt: " + first},
      {"document refers to an original the backup lacks",
       [](VerifyTest& t, const fs::path& b) {
         // Sixty-four 'e' characters have the form of a hash, but the backup holds no original
         // under that name.
         json::Value document = LiveWorkspace::document_with({t.first, t.second, std::string(64, 'e')}, "x");
         tamper_database(b, "UPDATE workspace SET document = " + sql_text(json::serialize(document)));
       },
       invalid},
      {"manifest with an unknown key",
       [](VerifyTest&, const fs::path& b) {
         // Splices an unknown key in right after the opening brace. This relies on the manifest
         // text starting with '{'.
         std::string text = read_file(b / "backup.json");
         write_file(b / "backup.json", "{\"extra\": 1," + text.substr(1));
       },
       "The backup metadata is invalid: unknown field `extra` in backup.json"},
  };
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.name);
    const fs::path made = make_backup();
    damage.apply(*this, made);
    auto verified = backup::verify(made);
    ASSERT_FALSE(verified);
    EXPECT_EQ(verified.error().display_text(), damage.text);
    // The case's index in the vector gives each restore its own target, e.g. the third case
    // restores to "restore-2".
    const fs::path target = folder / ("restore-" + std::to_string(&damage - damages.data()));
    auto restored = backup::restore(made, target);
    ASSERT_FALSE(restored);
    EXPECT_FALSE(fs::exists(target));
    // The damaged backup is deleted so it does not stay beside the next case's fresh backup.
    fs::remove_all(made);
  }
  // Nothing temporary is left behind by the failed restores.
  for (const auto& entry : fs::directory_iterator(folder.path())) {
    // A failed restore must not leave a ".mivora-restore-" working folder in the fixture folder.
    EXPECT_FALSE(entry.path().filename().string().starts_with(".mivora-restore-")) << entry.path();
  }
}

// Originals are checked several at a time; with several damaged, the one
// reported is still the first in hash order, on every run.
TEST_F(VerifyTest, AmongSeveralDamagedOriginalsTheFirstInHashOrderIsReported) {
  // Two originals plus fourteen more gives sixteen, so indices 3, 9 and 15 are valid after
  // sorting.
  std::vector<std::string> hashes = {first, second};
  for (int index = 0; index < 14; ++index) hashes.push_back(live.add_original("original number " + std::to_string(index)));
  live.save_document(hashes, "Many");
  // Sorting by hash makes hashes[3] the first damaged original in hash order, whatever order the
  // checks finish in.
  std::sort(hashes.begin(), hashes.end());
  const fs::path made = make_backup();
  for (std::size_t damaged : {3u, 9u, 15u}) write_file(made / "media" / hashes[damaged], "damaged bytes");
  const std::string expected = "An original is missing or corrupt: " + hashes[3];
  // Five rounds check that the same original is reported every time, by verify and by restore
  // alike.
  for (int attempt = 0; attempt < 5; ++attempt) {
    auto verified = backup::verify(made);
    ASSERT_FALSE(verified);
    EXPECT_EQ(verified.error().display_text(), expected);
    auto restored = backup::restore(made, folder / ("restore-" + std::to_string(attempt)));
    ASSERT_FALSE(restored);
    EXPECT_EQ(restored.error().display_text(), expected);
  }
}

// Files the manifest does not list, at the top level or under media, do not make verification
// fail.
TEST_F(VerifyTest, UnrelatedFilesInABackupAreIgnored) {
  const fs::path made = make_backup();
  write_file(made / "notes.txt", "mine");
  write_file(made / "media" / "thumbs.db", "x");
  EXPECT_TRUE(backup::verify(made));
}

TEST_F(VerifyTest, HashesInDocumentsMustBeMediaHashes) {
  // Each bad value sits under "posterHash": null, 63 characters, 64 uppercase letters, and a
  // number. Every one must give an Invalid error.
  for (const json::Value& bad : {json::Value(nullptr), json::Value(std::string(63, 'a')),
                                 json::Value(std::string(64, 'A')), json::Value(12)}) {
    backup::HashSet hashes;
    json::Value document = {{"objects", {{"a", {{"posterHash", bad}}}}}};
    auto collected = backup::collect_hashes(document, hashes);
    ASSERT_FALSE(collected) << bad;
    EXPECT_EQ(collected.error().kind, Kind::Invalid);
  }
  backup::HashSet hashes;
  const std::string frame(64, 'f');
  // A hash buried in arrays and objects is found. The top-level key "hash" is not collected even
  // though its value is a string, so only the 64 'f' value ends up in the set.
  json::Value nested = {{"revisions", {{{"mediaCaptures", {{{"frameHash", frame}}}}}}}, {"hash", "not looked at"}};
  ASSERT_TRUE(backup::collect_hashes(nested, hashes));
  EXPECT_EQ(hashes, backup::HashSet{frame});
}

TEST_F(VerifyTest, QueuedCapturesReferToTheirOriginals) {
  const std::string captured = live.add_original("captured file");
  const std::string details = json::serialize({{"original", {{"hash", captured}, {"mime", "text/plain"}}}});
  // A queued capture whose details name an original makes the backup copy that original, and the
  // backup still verifies.
  execute(live.store(), "INSERT INTO quick_capture VALUES ('c1', '{}')");
  execute(live.store(), "INSERT INTO quick_capture_details VALUES ('c1', " + sql_text(details) + ", " +
                            sql_text(captured) + ")");
  const fs::path made = make_backup();
  EXPECT_TRUE(fs::exists(made / "media" / captured));
  EXPECT_TRUE(backup::verify(made));

  struct Row {
    const char* name;
    std::string details;
    std::string original_hash;
  };
  const std::string other(64, 'b');
  // Each row breaks the agreement between the details JSON and the original_hash column in a
  // different way. The third row writes a bare SQL NULL, which is why original_hash holds SQL text
  // rather than a plain hash.
  for (const Row& row : {Row{"hash without an original", "{}", sql_text(captured)},
                         Row{"hash differs from the original's", details, sql_text(other)},
                         Row{"original without a hash", details, "NULL"}}) {
    SCOPED_TRACE(row.name);
    const fs::path copy = folder / ("copy-" + std::string(row.name));
    // Each row damages its own copy, so every case starts from the untouched backup.
    fs::copy(made, copy, fs::copy_options::recursive);
    tamper_database(copy, "UPDATE quick_capture_details SET details = " + sql_text(row.details) +
                              ", original_hash = " + row.original_hash);
    auto verified = backup::verify(copy);
    ASSERT_FALSE(verified);
    EXPECT_EQ(verified.error().kind, Kind::Invalid);
  }
}

TEST_F(VerifyTest, AnOlderDatabaseWithoutTheNewerTablesStillRestores) {
  const fs::path made = make_backup();
  // Simulates a backup taken before these two tables existed. After the restored database is
  // opened, both tables are expected to exist again.
  tamper_database(made, "DROP TABLE sync_restore_guard; DROP TABLE quick_capture_details;");
  ASSERT_TRUE(backup::verify(made));
  const fs::path restored = folder / "restored";
  ASSERT_TRUE(backup::restore(made, restored));
  auto store = Store::open((restored / "workspace.sqlite3").string());
  ASSERT_TRUE(store);
  EXPECT_EQ(query_count(*store.value(), "sqlite_schema WHERE name IN ('sync_restore_guard', 'quick_capture_details')"), 2);
}

TEST_F(VerifyTest, ARestoredBoundWorkspaceMustBePairedAgain) {
  const fs::path unbound = folder / "unbound";
  ASSERT_TRUE(backup::restore(make_backup(), unbound));
  // A sync_binding row is added only after the first restore. The unbound copy must end with no
  // guard rows and the bound copy with exactly one.
  execute(live.store(), "INSERT INTO sync_binding VALUES (1, 'library', 'device', 1, 0)");
  const fs::path bound = folder / "bound";
  ASSERT_TRUE(backup::restore(make_backup(), bound));
  for (const auto& [path, guards] : {std::pair{unbound, 0}, std::pair{bound, 1}}) {
    auto store = Store::open((path / "workspace.sqlite3").string());
    ASSERT_TRUE(store);
    EXPECT_EQ(query_count(*store.value(), "sync_restore_guard"), guards) << path;
  }
}

TEST_F(VerifyTest, RestoreNeedsAVacantDestination) {
  const fs::path made = make_backup();
  fs::create_directories(folder / "empty");
  // The link points at nothing, so fs::exists would report it absent; restore must still treat the
  // name as taken.
  fs::create_symlink(folder / "nowhere", folder / "dangling");
  for (const char* name : {"empty", "dangling"}) {
    auto restored = backup::restore(made, folder / name);
    ASSERT_FALSE(restored);
    EXPECT_EQ(restored.error().display_text(), "The restore destination already exists. Choose a vacant folder.");
  }
}

TEST_F(VerifyTest, RestoreToABareNameWorksInTheCurrentFolder) {
  const fs::path made = make_backup();
  const fs::path previous = fs::current_path();
  // The working folder is switched back before any assertion, so a failed assertion cannot leave
  // the process in the temporary folder.
  fs::current_path(folder.path());
  auto restored = backup::restore(made, "relative-copy");
  fs::current_path(previous);
  ASSERT_TRUE(restored);
  EXPECT_TRUE(recovered_copy::check_profile(folder / "relative-copy"));
}

// A restore clears away the unfinished folders of restores killed before it,
// never one that a restore at work holds, nor a backup's own working folder.
TEST_F(VerifyTest, RestoreClearsAwayWhatKilledRestoresLeft) {
  const fs::path made = make_backup();
  const fs::path base = folder / "restores";
  // A leftover restore folder, a backup working folder with the same suffix, and a restore folder
  // held open are set up side by side. Only the first may be removed.
  const fs::path abandoned = base / ".mivora-restore-Ab12Cd";
  fs::create_directories(abandoned / "media");
  write_file(abandoned / "workspace.sqlite3", "half a copy");
  const fs::path backup_work = base / ".mivora-local-Ab12Cd";
  fs::create_directories(backup_work);
  // held stays alive through the restore below, standing for a restore still at work.
  auto held = platform::files::WorkFolder::create(base, ".mivora-restore-");
  ASSERT_TRUE(held);

  ASSERT_TRUE(backup::restore(made, base / "copy"));

  EXPECT_FALSE(fs::exists(abandoned));
  EXPECT_TRUE(fs::is_directory(held.value().path()));
  EXPECT_TRUE(fs::is_directory(backup_work));
  EXPECT_TRUE(recovered_copy::check_profile(base / "copy"));
}

TEST_F(VerifyTest, DetailsAddUpTheManifest) {
  const fs::path made = make_backup();
  auto summary = backup::details(made);
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary.value().originals, 2u);
  // total_bytes is the database size plus the two originals' sizes. The originals are measured in
  // the live media folder, which the backup must match byte for byte.
  EXPECT_EQ(summary.value().total_bytes,
            fs::file_size(made / "workspace.sqlite3") + fs::file_size(live.media() / first) +
                fs::file_size(live.media() / second));

  // A database size of UINT64_MAX plus an original of 1 byte cannot be added up, and details must
  // report Invalid rather than wrap around.
  rewrite_manifest(made, [](backup::Manifest& m) {
    m.database.bytes = UINT64_MAX;
    m.originals.begin()->second = 1;
  });
  auto overflowing = backup::details(made);
  ASSERT_FALSE(overflowing);
  EXPECT_EQ(overflowing.error().kind, Kind::Invalid);
}

}  // namespace
}  // namespace mivora::backup_test
