/*
 * Tests for the workspace store, which covers opening and marking a database file, its schema
 * rules, revision-checked saves, the recovery versions a save keeps, the version listing, size
 * limits, lock order and faults. Most tests use the StoreTest fixture, which opens a fresh store
 * on a file in its own temporary folder. Its save and refusal helpers wrap save_document with
 * SaveKind::Local. Tests that check what persisted drop the store and open the same file again.
 * Others write rows directly through with_connection or a separate SQLite connection, so the store
 * meets data it did not write itself.
 */
#include "store/storage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <future>
#include <stdexcept>
#include <string>
#include <vector>

#include "store/storage_save.h"
#include "store/storage_schema.h"
#include "native/store/storage_test_support.h"

namespace mivora {
namespace {

using namespace storage_test;
using Kind = StoreError::Kind;

// How long a test holds the connection lock at most while it waits for an
// answer that should not need the lock; only a fault makes it run out.
constexpr auto kLockDeadline = std::chrono::seconds(300);

// Each test gets a new temporary folder, so no database file or write-ahead log carries over
// between tests.
class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs without a store.
    store_ = open_store(database_path());
    ASSERT_TRUE(store_);
  }

  // The write-ahead log and the media folder sit beside this file, which is why other tests derive
  // their paths from it.
  std::string database_path() const { return (folder_.path() / "workspace.sqlite3").string(); }

  // Saves `document` after `expected` and returns the new revision.
  std::int64_t save(std::int64_t expected, const json::Value& document) {
    // On failure this records a non-fatal failure with the error's debug text and returns -1. -1
    // never equals a revision a test expects, so the comparison fails too.
    auto saved = store_->save_document(expected, document, SaveKind::Local);
    EXPECT_TRUE(saved) << (saved ? "" : saved.error().debug_text());
    return saved ? saved.value() : -1;
  }

  // Returns the refusal's kind. If the save unexpectedly succeeded, it returns Database, so a test
  // expecting Conflict or InvalidWorkspace fails on the kind as well.
  Kind refusal(std::int64_t expected, const json::Value& document) {
    auto saved = store_->save_document(expected, document, SaveKind::Local);
    EXPECT_FALSE(saved);
    return saved ? Kind::Database : saved.error().kind;
  }

  std::int64_t stored_revision() { return query_integer(*store_, "SELECT revision FROM workspace"); }
  std::int64_t recovery_rows() { return query_integer(*store_, "SELECT COUNT(*) FROM workspace_recovery"); }

  TempFolder folder_;
  std::shared_ptr<Store> store_;
};

TEST_F(StoreTest, OpeningCreatesTheTablesAndTheIndexOnceAndKeepsRows) {
  // This is an exact count, so adding or removing a table in the schema means changing this
  // number.
  EXPECT_EQ(query_integer(*store_, "SELECT COUNT(*) FROM sqlite_schema WHERE type = 'table'"), 12);
  EXPECT_EQ(query_integer(*store_, "SELECT COUNT(*) FROM sqlite_schema WHERE type = 'index' AND "
                                   "name = 'one_pending_sync_recovery'"),
            1);
  EXPECT_EQ(query_text(*store_, "PRAGMA journal_mode"), "wal");
  EXPECT_EQ(query_integer(*store_, "PRAGMA synchronous"), 2);  // FULL
  EXPECT_EQ(query_integer(*store_, "PRAGMA foreign_keys"), 1);
  ASSERT_EQ(save(0, workspace_document("A", 1)), 1);

  // Drops the fixture's store before opening the file again, so the revision read below comes from
  // what the file kept.
  store_.reset();
  store_ = open_store(database_path());
  ASSERT_TRUE(store_);
  EXPECT_EQ(stored_revision(), 1);
  // A store on a file puts its media in a "media" folder beside the database.
  EXPECT_EQ(*store_->media_folder(), folder_.path() / "media");
}

TEST(StoreInMemory, HasNoMediaFolderAndWorks) {
  auto store = open_store(":memory:");
  ASSERT_TRUE(store);
  // A store on ":memory:" reports no media folder, yet saving and loading still work.
  EXPECT_FALSE(store->media_folder());
  ASSERT_TRUE(store->save_document(0, workspace_document("A", 1), SaveKind::Local));
  auto loaded = store->load();
  ASSERT_TRUE(loaded && loaded.value());
  EXPECT_EQ(loaded.value()->revision, 1);
}

TEST(StoreOpen, UnreachablePathIsADatabaseFailure) {
  // No folder can be created under /proc, so opening fails with the Database kind and not as an
  // incompatible file.
  auto opened = Store::open("/proc/no-such-folder/workspace.sqlite3");
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().kind, Kind::Database);
}

// A document whose stored form is `bytes` long.
json::Value document_of_size(std::size_t bytes) {
  // Measures the serialised document with an empty padding member, then fills the padding so the
  // total is exactly `bytes`. Each 'x' takes one byte in the stored form. For example, an overhead
  // of 200 and a target of 1000 gives 800 x's. `bytes` must be at least the overhead.
  json::Value document = workspace_document("A", 0);
  document["padding"] = "";
  std::size_t overhead = json::serialize(document).size();
  document["padding"] = std::string(bytes - overhead, 'x');
  return document;
}

// Builds a database file with statements of the test's own, outside the store.
void make_database(const fs::path& path, const std::string& sql) {
  // Uses a raw SQLite connection, so the store's own marking and checks never touch the file being
  // built.
  auto connection = platform::sqlite::Connection::open(path.string());
  ASSERT_TRUE(connection);
  ASSERT_TRUE(connection.value().execute(sql)) << sql;
}

std::string file_content(const fs::path& path) {
  // Reads the whole file as raw bytes, so a refused open can be compared byte for byte against the
  // file before it.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST_F(StoreTest, ANewDatabaseIsMarkedAsAWorkspaceOfThisLayout) {
  EXPECT_EQ(query_integer(*store_, "PRAGMA application_id"), storage::kApplicationId);
  EXPECT_EQ(query_integer(*store_, "PRAGMA user_version"), storage::kSchemaVersion);
  EXPECT_EQ(query_integer(*store_, "PRAGMA journal_size_limit"), storage::kJournalSizeLimitBytes);
}

// A database written before the marker existed holds the same tables with
// application_id and user_version 0.
TEST_F(StoreTest, AnUnmarkedWorkspaceDatabaseOpensAndGetsTheMarker) {
  // Saves a row first, then clears both markers through the store's own connection, so the
  // reopened file looks like one written before the markers.
  ASSERT_EQ(save(0, workspace_document("Kept", 2)), 1);
  execute(*store_, "PRAGMA application_id = 0");
  execute(*store_, "PRAGMA user_version = 0");
  store_.reset();

  store_ = open_store(database_path());
  ASSERT_TRUE(store_);
  EXPECT_EQ(query_integer(*store_, "PRAGMA application_id"), storage::kApplicationId);
  EXPECT_EQ(query_integer(*store_, "PRAGMA user_version"), storage::kSchemaVersion);
  auto loaded = store_->load();
  ASSERT_TRUE(loaded && loaded.value());
  EXPECT_EQ(loaded.value()->document["boardTitle"], "Kept");
}

TEST(StoreOpen, ADatabaseOfAnotherProgramOrANewerLayoutIsRefusedUntouched) {
  // The same table name is not enough: a foreign application_id, a user_version above the
  // schema's, foreign tables without a marker, or a version without the application id are each
  // refused as Incompatible.
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"another program's marker", "PRAGMA application_id = 7; CREATE TABLE notes (body TEXT);"},
      {"another program's marker on our tables",
       "PRAGMA application_id = 7; CREATE TABLE workspace (id INTEGER PRIMARY KEY);"},
      {"a newer layout", "PRAGMA application_id = " + std::to_string(storage::kApplicationId) +
                             "; PRAGMA user_version = " + std::to_string(storage::kSchemaVersion + 1) +
                             "; CREATE TABLE workspace (id INTEGER PRIMARY KEY, shape TEXT);"},
      {"no marker and other tables", "CREATE TABLE notes (body TEXT); INSERT INTO notes VALUES ('x');"},
      {"no marker but a version", "PRAGMA user_version = 3; CREATE TABLE workspace (id INTEGER);"},
  };
  for (const auto& [name, sql] : refused) {
    SCOPED_TRACE(name);
    // Each case builds its database in its own folder, so no file from an earlier case is reused.
    TempFolder folder;
    const fs::path path = folder.path() / "workspace.sqlite3";
    make_database(path, sql);
    const std::string before = file_content(path);

    auto opened = Store::open(path.string());
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().kind, Kind::Incompatible);
    EXPECT_EQ(opened.error().display_text(),
              "the workspace database belongs to another program or a newer version; it was left "
              "unchanged");
    // The file is unchanged and no "-wal" file exists, which shows the refused open neither wrote
    // to the file nor switched it to write-ahead logging.
    EXPECT_EQ(file_content(path), before);
    EXPECT_FALSE(fs::exists(path.string() + "-wal"));
  }
}

// A save larger than the log's limit must not leave a log of its size for
// good: once checkpointed, a later save that writes little cuts the log back.
// (The save that drops the bulk rewrites as many pages as it frees.) The
// bulk sits in view state, so no save keeps it as a recovery version.
TEST_F(StoreTest, TheWriteAheadLogShrinksBackAfterALargeSave) {
  const fs::path log = database_path() + "-wal";
  const auto limit = static_cast<std::uintmax_t>(storage::kJournalSizeLimitBytes);
  json::Value document = workspace_document("A", 1);
  // Integer arithmetic makes the padding two and a half times the limit. For a limit of 4,000,000
  // bytes that is 10,000,000 characters, so the first save's log must outgrow the limit.
  document["localHistory"] = std::string(static_cast<std::size_t>(limit) * 5 / 2, 'x');
  ASSERT_EQ(save(0, document), 1);
  ASSERT_GT(fs::file_size(log), limit);

  document.erase("localHistory");
  // Dropping the bulk rewrites about as many pages as it frees, so the log is still large after
  // this save.
  ASSERT_EQ(save(1, document), 2);
  store_->wait_for_checkpoints();
  document["lastScreen"] = "board";
  // A small write after the checkpoint restarts the log, and SQLite truncates a reset log to
  // journal_size_limit.
  ASSERT_EQ(save(2, document), 3);
  EXPECT_LE(fs::file_size(log), limit);
}

TEST_F(StoreTest, TheSchemaRefusesWhatItsChecksForbid) {
  // These valid rows come first, so the second binding and the second pending recovery below
  // collide with existing rows rather than meeting an empty table.
  execute(*store_, "INSERT INTO sync_binding VALUES (1, 'lib', 'dev', 1, 0)");
  execute(*store_, "INSERT INTO sync_recovery (id, library_id, device_id, old_epoch, new_epoch, "
                   "cursor, document, pending_projection) VALUES ('r1', 'l', 'd', 1, 2, 0, '{}', 1)");
  // Each statement differs from an accepted row in one place: a workspace row with id 2, with
  // revision 0 or with text that is not JSON; a second binding; an outbox entry that is not JSON;
  // an unaccepted sync_remote value; a restore guard of 2; and a second pending recovery, which
  // the one_pending_sync_recovery index forbids.
  const std::vector<std::string> refused = {
      "INSERT INTO workspace VALUES (2, 1, '{}')",
      "INSERT INTO workspace VALUES (1, 0, '{}')",
      "INSERT INTO workspace VALUES (1, 1, '{not json')",
      "INSERT INTO sync_binding VALUES (2, 'lib', 'dev', 1, 0)",
      "INSERT INTO sync_binding VALUES (1, 'lib', 'dev', 1, 0)",
      "INSERT INTO sync_outbox VALUES (1, 'op', '[')",
      "INSERT INTO sync_remote VALUES (1, 'o', 't', 0, 'shadow')",
      "INSERT INTO sync_restore_guard VALUES (2)",
      "INSERT INTO sync_recovery (id, library_id, device_id, old_epoch, new_epoch, cursor, "
      "document, pending_projection) VALUES ('r2', 'l', 'd', 1, 2, 0, '{}', 1)",
  };
  for (const std::string& sql : refused) {
    // Runs the statement on the store's connection and turns a SQLite failure into a StoreError,
    // so each refusal comes back as a failed result that can be checked.
    auto refusal = store_->with_connection([&](platform::sqlite::Connection& connection)
                                               -> Result<void, StoreError> {
      if (auto run = connection.execute(sql); !run) return err(StoreError::database(run.error()));
      return ok();
    });
    EXPECT_FALSE(refusal) << sql;
  }
}

TEST_F(StoreTest, DeletingACaptureDeletesItsDetails) {
  execute(*store_, "INSERT INTO quick_capture VALUES ('c1', 'body')");
  execute(*store_, "INSERT INTO quick_capture_details VALUES ('c1', '{}', NULL)");
  // With foreign keys on, as the opening test checks, removing the capture cascades to its details
  // row.
  execute(*store_, "DELETE FROM quick_capture WHERE id = 'c1'");
  EXPECT_EQ(query_integer(*store_, "SELECT COUNT(*) FROM quick_capture_details"), 0);
}

TEST_F(StoreTest, EmptyDatabaseLoadsNothing) {
  auto loaded = store_->load();
  ASSERT_TRUE(loaded);
  // A database with no workspace row loads as a success that holds no document, not as an error.
  EXPECT_FALSE(loaded.value());
}

TEST_F(StoreTest, LoadGivesBackTheDocumentAsSavedInItsStoredForm) {
  json::Value document = workspace_document("Field notes", 3);
  document["localHistory"] = {{"past", json::Value::array()}, {"future", json::Value::array()}};
  document["ratio"] = 0.5;
  document["count"] = 1;
  ASSERT_EQ(save(0, document), 1);

  auto loaded = store_->load();
  ASSERT_TRUE(loaded && loaded.value());
  EXPECT_EQ(loaded.value()->revision, 1);
  EXPECT_TRUE(json::equal(loaded.value()->document, document));
  // The row holds exactly json::serialize's text of the document, the same text the load answer is
  // built from.
  EXPECT_EQ(query_text(*store_, "SELECT document FROM workspace"), json::serialize(document));
}

// A save compares with the document it committed last only while the
// database still holds it: a row written since, by another connection to the
// file or through the store's own connection, is what the next save is
// checked against and keeps as the recovery version.
TEST_F(StoreTest, ASaveAfterAnotherWriterComparesWithWhatThatWriterStored) {
  using platform::sqlite::Connection;
  using platform::sqlite::Statement;
  // Overwrites the single workspace row behind the store's back. Statement failures are only
  // recorded, so the caller's later checks still run.
  auto write_row = [](Connection& connection, std::int64_t revision, const std::string& text)
      -> Result<void, StoreError> {
    auto statement = Statement::prepare(connection, "UPDATE workspace SET revision = ?1, document = ?2");
    EXPECT_TRUE(statement);
    if (!statement) return ok();
    EXPECT_TRUE(statement.value().bind_int64(1, revision));
    EXPECT_TRUE(statement.value().bind_text(2, text));
    EXPECT_TRUE(statement.value().run());
    return ok();
  };
  struct Writer {
    const char* name;
    std::function<void(Store&, const std::string& path, const std::string& text)> write;
  };
  const Writer writers[] = {
      {"another connection",
       [&](Store&, const std::string& path, const std::string& text) {
         // A separate connection to the same file stands for another process.
         auto other = Connection::open(path);
         ASSERT_TRUE(other);
         // The busy timeout lets this write wait instead of failing at once if the store's
         // connection still holds the file.
         ASSERT_TRUE(other.value().set_busy_timeout_ms(3000));
         (void)write_row(other.value(), 2, text);
       }},
      {"the store's own connection",
       [&](Store& store, const std::string&, const std::string& text) {
         (void)store.with_connection([&](Connection& connection) { return write_row(connection, 2, text); });
       }},
  };
  for (const Writer& writer : writers) {
    SCOPED_TRACE(writer.name);
    TempFolder folder;
    const std::string path = (folder.path() / "workspace.sqlite3").string();
    auto store = open_store(path);
    ASSERT_TRUE(store);
    const json::Value theirs = workspace_document("Theirs", 3);
    const json::Value mine = workspace_document("Mine", 4);
    // Creates revision 1, so each writer below moves the row to revision 2 with text the store
    // never saved.
    ASSERT_TRUE(store->save_document(0, workspace_document("First", 2), SaveKind::Local));

    writer.write(*store, path, json::serialize(theirs));
    // The store last committed revision 1, but the row now says 2, so expecting 1 must be refused.
    auto stale = store->save_document(1, mine, SaveKind::Local);
    ASSERT_FALSE(stale);
    EXPECT_EQ(stale.error().kind, Kind::Conflict);

    // The save is checked against the other writer's row. The version it keeps as revision 2 is
    // therefore "Theirs", not "First".
    auto saved = store->save_document(2, mine, SaveKind::Local);
    ASSERT_TRUE(saved) << saved.error().debug_text();
    EXPECT_EQ(saved.value(), 3);
    auto kept = store->revision(2);
    ASSERT_TRUE(kept);
    EXPECT_TRUE(json::equal(kept.value(), theirs));
    // If the store's kept copy were still "Theirs" and not "Mine", this save would be treated as
    // unchanged and not written.
    auto again = store->save_document(3, theirs, SaveKind::Local);
    ASSERT_TRUE(again);
    EXPECT_EQ(query_text(*store, "SELECT document FROM workspace"), json::serialize(theirs));
  }
}

// Each save compares with the document the store committed last, which a
// commit brings up to date from what changed, or copies whole while a
// prepared save still holds the one before.
TEST_F(StoreTest, TheKeptDocumentIsWhatEachSaveStored) {
  const json::Value first = workspace_document("A", 4);
  ASSERT_EQ(save(0, first), 1);
  json::Value held_edit = first;
  held_edit["objects"]["m1"]["title"] = "Held";
  // This prepared save stays outstanding while the next save commits, and commits only afterwards.
  auto held = store_->prepare_save(1, held_edit, SaveKind::Local);
  ASSERT_TRUE(held);

  json::Value second = first;
  second["objects"]["m2"]["title"] = "Second";
  second["objects"].erase("m3");
  second["boardTitle"] = "B";
  ASSERT_EQ(save(1, second), 2);
  // Revision 2 was committed after this save was prepared for revision 1, so committing it is
  // refused.
  auto stale = store_->commit_save(held.value());
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error().kind, Kind::Conflict);

  json::Value third = second;
  third["objects"]["m9"] = note("Added", "");
  third["placements"].push_back({{"id", "p9"}, {"objectId", "m9"}});
  ASSERT_EQ(save(2, third), 3);
  // Returning to the first document is a real change from the third, so it becomes revision 4 and
  // the third is kept.
  ASSERT_EQ(save(3, first), 4);
  EXPECT_EQ(query_text(*store_, "SELECT document FROM workspace"), json::serialize(first));
  // Saving the current document again returns the same revision 4 without writing.
  EXPECT_EQ(save(4, first), 4) << "the same document again must not be written";
  const json::Value* replaced[] = {&first, &second, &third};
  // Recovery revision n holds the document that revision n+1 replaced. The texts are compared as
  // serialised, so member order and number forms must match too.
  for (std::int64_t revision = 1; revision <= 3; ++revision) {
    auto kept = store_->revision(revision);
    ASSERT_TRUE(kept);
    EXPECT_EQ(json::serialize(kept.value()), json::serialize(*replaced[revision - 1])) << revision;
  }
  EXPECT_EQ(stored_revision(), 4);
  auto versions = store_->revisions();
  ASSERT_TRUE(versions);
  ASSERT_EQ(versions.value().size(), 3u);
  // The listing runs newest first. Materials counts the entries under objects in the third
  // document, after second removed m3 and third added m9.
  EXPECT_EQ(versions.value()[0].materials, 4u) << "the third document";
  EXPECT_EQ(versions.value()[0].board_title, "B");
}

TEST_F(StoreTest, RevisionsMustFollowTheStoredOne) {
  json::Value first = workspace_document("A", 1);
  // On an empty database the only accepted expected revision is 0, so 5 is refused as a conflict.
  EXPECT_EQ(refusal(5, first), Kind::Conflict);
  ASSERT_EQ(save(0, first), 1);
  EXPECT_EQ(refusal(0, workspace_document("B", 1)), Kind::Conflict);
  ASSERT_EQ(save(1, workspace_document("B", 1)), 2);

  // A writer that still knows revision 1 is refused and changes nothing.
  EXPECT_EQ(refusal(1, workspace_document("C", 1)), Kind::Conflict);
  auto loaded = store_->load();
  ASSERT_TRUE(loaded && loaded.value());
  EXPECT_EQ(loaded.value()->revision, 2);
  EXPECT_EQ(loaded.value()->document["boardTitle"], "B");
  // Only the replaced "A" document was kept. The refused "C" save added no version.
  EXPECT_EQ(recovery_rows(), 1);
}

TEST_F(StoreTest, IdenticalDocumentKeepsItsRevisionWithoutAWrite) {
  json::Value document = workspace_document("A", 2);
  ASSERT_EQ(save(0, document), 1);
  // total_changes counts the rows the connection has changed, so an equal count afterwards shows
  // that nothing was written.
  std::int64_t changes_before = total_changes(*store_);
  EXPECT_EQ(save(1, document), 1);
  EXPECT_EQ(total_changes(*store_), changes_before);
  EXPECT_EQ(recovery_rows(), 0);
  EXPECT_EQ(stored_revision(), 1);
}

TEST_F(StoreTest, ViewStateAloneMovesTheRevisionButKeepsNoVersion) {
  json::Value document = workspace_document("A", 2);
  ASSERT_EQ(save(0, document), 1);
  std::int64_t revision = 1;
  // Each save returns the next revision, which becomes the expected revision of the following one.
  // Four view-state saves take revision 1 to 5.
  for (const char* key : {"boardViews", "boardTrail", "lastScreen", "localHistory"}) {
    document[key] = {{"changed", revision}};
    revision = save(revision, document);
  }
  EXPECT_EQ(revision, 5);
  EXPECT_EQ(recovery_rows(), 0);
}

TEST_F(StoreTest, ChangedContentKeepsTheReplacedTextAsAVersion) {
  json::Value first = workspace_document("A", 2);
  ASSERT_EQ(save(0, first), 1);
  ASSERT_EQ(save(1, workspace_document("B", 3)), 2);
  EXPECT_EQ(query_text(*store_, "SELECT document FROM workspace_recovery WHERE revision = 1"),
            json::serialize(first));

  auto listed = store_->revisions();
  ASSERT_TRUE(listed);
  // The listed version is revision 1 with two materials and the title "A", taken from the document
  // that was replaced.
  EXPECT_EQ(listed.value(), (std::vector<SavedRevision>{{1, 2, "A"}}));
  auto opened = store_->revision(1);
  ASSERT_TRUE(opened);
  EXPECT_TRUE(json::equal(opened.value(), first));
}

TEST_F(StoreTest, OnlyTheEightNewestVersionsRemain) {
  std::int64_t revision = 0;
  // Eleven saves make revisions 1 to 11. Each save after the first keeps the revision it replaced,
  // so versions 1 to 10 were kept before trimming.
  for (int save_number = 1; save_number <= 11; ++save_number) {
    revision = save(revision, workspace_document("Board " + std::to_string(save_number), save_number));
  }
  ASSERT_EQ(revision, 11);
  auto listed = store_->revisions();
  ASSERT_TRUE(listed);
  std::vector<SavedRevision> expected;
  // Only the eight newest kept versions remain, 10 down to 3, and each has as many materials as
  // its save number.
  for (std::int64_t kept = 10; kept >= 3; --kept) {
    expected.push_back({kept, static_cast<std::uint64_t>(kept), "Board " + std::to_string(kept)});
  }
  EXPECT_EQ(listed.value(), expected);

  auto trimmed = store_->revision(2);
  ASSERT_FALSE(trimmed);
  EXPECT_EQ(trimmed.error().kind, Kind::RevisionMissing);
  EXPECT_EQ(trimmed.error().display_text(), "this saved revision is no longer available");
  // The current revision is not a kept version, so asking for 11 fails the same way as asking for
  // a trimmed one.
  auto current = store_->revision(11);
  ASSERT_FALSE(current);
  EXPECT_EQ(current.error().kind, Kind::RevisionMissing);
}

TEST_F(StoreTest, ListingReadsTitlesAndCountsOfAnyStoredShape) {
  auto empty = store_->revisions();
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty.value().empty());

  // Raw inserts give the listing shapes that save would never store.
  execute(*store_, R"(INSERT INTO workspace_recovery VALUES
    (1, '{"objects":[1,2,3]}'),
    (2, '{"boardTitle":7,"objects":{"a":{},"b":{}}}'),
    (3, '{"boardTitle":"Études","objects":{"a":{}}}'),
    (4, '[]'))");
  auto listed = store_->revisions();
  ASSERT_TRUE(listed);
  // A title that is not a string, an objects member that is not an object, or a document that is
  // not an object falls back to the title "Research board" and zero materials.
  EXPECT_EQ(listed.value(), (std::vector<SavedRevision>{{4, 0, "Research board"},
                                                        {3, 1, "Études"},
                                                        {2, 2, "Research board"},
                                                        {1, 0, "Research board"}}));
  json::Value answer = listed.value();
  // The JSON form of a listed version uses snake_case keys. Its text is compared exactly, so key
  // names, key order and the raw "É" all matter.
  EXPECT_EQ(json::serialize(answer[1]), R"({"board_title":"Études","materials":1,"revision":3})");
}

// SQLite's own JSON functions accept these texts (the table's check lets
// them in), but opening such a version fails: the list must not offer it.
TEST_F(StoreTest, AVersionTheStrictReaderRefusesFailsTheList) {
  // Nests exactly kMaxJsonDepth arrays. too_deep adds one more level, so both sides of the limit
  // are tested.
  const std::string deepest_allowed =
      std::string(json::kMaxJsonDepth, '[') + std::string(json::kMaxJsonDepth, ']');
  const std::string too_deep = "[" + deepest_allowed + "]";
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"repeated member name", R"({"objects":{},"objects":{"a":{}}})"},
      {"nesting deeper than the limit", too_deep},
      {"lone surrogate escape", R"({"boardTitle":"\ud800"})"},
      {"surrogate pair reversed", R"({"boardTitle":"\udc00\ud800"})"},
  };
  execute(*store_, R"(INSERT INTO workspace_recovery VALUES (1, '{"boardTitle":"Good","objects":{}}'))");
  // A version exactly at the depth limit must still list, which keeps the limit from being off by
  // one.
  execute(*store_, "INSERT INTO workspace_recovery VALUES (3, '" + deepest_allowed + "')");
  ASSERT_TRUE(store_->revisions()) << "a version at the nesting limit lists";
  for (const auto& [name, text] : refused) {
    SCOPED_TRACE(name);
    // Each bad text is inserted as revision 2 and removed after its check, so every case starts
    // from versions 1 and 3 only.
    execute(*store_, "INSERT INTO workspace_recovery VALUES (2, '" + text + "')");
    auto listed = store_->revisions();
    ASSERT_FALSE(listed);
    EXPECT_EQ(listed.error().kind, Kind::Encoding);
    auto opened = store_->revision(2);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().kind, Kind::Encoding);
    execute(*store_, "DELETE FROM workspace_recovery WHERE revision = 2");
  }
  auto listed = store_->revisions();
  ASSERT_TRUE(listed);
  // The array at revision 3 is not an object, so it lists with the default title and zero
  // materials.
  EXPECT_EQ(listed.value(), (std::vector<SavedRevision>{{3, 0, "Research board"}, {1, 0, "Good"}}));
}

// What the listing showed when it built every version in full: the listing
// must keep answering exactly this, refusals and their texts included.
Result<SavedRevision, std::string> listed_from_full_read(std::int64_t revision, const std::string& text) {
  // Parsing failures are passed on as their message text, which the listing test compares with the
  // store's Encoding error.
  auto document = json::parse(text);
  if (!document) return err(document.error());
  SavedRevision saved{revision, 0, "Research board"};
  const json::Value& read = document.value();
  // Anything other than an object is listed with the defaults and is not refused.
  if (!read.is_object()) return ok(saved);
  if (auto objects = read.find("objects"); objects != read.end() && objects->is_object()) {
    saved.materials = objects->size();
  }
  if (auto title = read.find("boardTitle"); title != read.end() && title->is_string()) {
    saved.board_title = title->get<std::string>();
  }
  return ok(saved);
}

TEST_F(StoreTest, ListingAnswersAsAFullReadOfEachVersionWould) {
  const std::vector<std::pair<std::string, std::string>> versions = {
      {"written by this program", json::serialize(workspace_document("Field work", 3))},
      {"members in another writer's order",
       R"({"version":1,"objects":{"b":{},"a":{"k":[1,2]}},"boardTitle":"Foreign"})"},
      {"spaces and line breaks", "{ \"boardTitle\" : \"Spaced\" ,\n \"objects\" : { \"a\" : { } } }\n"},
      {"escapes in the title", R"({"boardTitle":"caf\u00e9 \ud83d\ude00 \"q\"\\","objects":{}})"},
      {"title and objects of other kinds", R"({"boardTitle":null,"objects":"none"})"},
      {"objects nested, not at the top", R"({"board":{"objects":{"a":1},"boardTitle":"Inner"}})"},
      {"numbers beyond 64 bits", R"({"boardTitle":"Big","n":[18446744073709551616,-1e300,0.5]})"},
      {"a top-level array", R"([{"boardTitle":"Not a document"}])"},
      {"a repeated name deep inside", R"({"boardTitle":"Damaged","objects":{"a":{"k":1,"k":2}}})"},
      {"a repeated top-level name", R"({"objects":{"a":1},"boardTitle":"x","objects":{}})"},
      {"a lone surrogate in a body", R"({"boardTitle":"Damaged","objects":{"a":{"body":"\udc00"}}})"},
      {"invalid UTF-8 in a title", "{\"boardTitle\":\"\xc3\x28\",\"objects\":{}}"},
      {"a number out of range", R"({"boardTitle":"Huge","n":1e400})"},
  };
  for (const auto& [name, text] : versions) {
    SCOPED_TRACE(name);
    auto stored = store_->with_connection([&](platform::sqlite::Connection& connection)
                                              -> Result<void, StoreError> {
      // Empties the recovery table, then inserts the single case at revision 4. Binding the text
      // puts quotes and invalid UTF-8 bytes in unchanged, which a SQL literal could not.
      EXPECT_TRUE(connection.execute("DELETE FROM workspace_recovery"));
      auto insert = platform::sqlite::Statement::prepare(connection,
                                                         "INSERT INTO workspace_recovery VALUES (4, ?1)");
      EXPECT_TRUE(insert);
      if (!insert) return ok();
      EXPECT_TRUE(insert.value().bind_text(1, text));
      EXPECT_TRUE(insert.value().run());
      return ok();
    });
    ASSERT_TRUE(stored);
    const auto expected = listed_from_full_read(4, text);
    auto listed = store_->revisions();
    // The message is built only when the outcomes differ, so it always reads the error of the side
    // that failed.
    ASSERT_EQ(listed.ok(), expected.ok()) << (expected ? listed.error().debug_text() : expected.error());
    if (expected) {
      EXPECT_EQ(listed.value(), (std::vector<SavedRevision>{expected.value()}));
    } else {
      EXPECT_EQ(listed.error().kind, Kind::Encoding);
      // The refusal must match in full: the Encoding kind and the same debug text that the
      // reader's message produces.
      EXPECT_EQ(listed.error().debug_text(), StoreError::encoding(expected.error()).debug_text());
    }
  }
}

TEST_F(StoreTest, RefusedDocumentsChangeNothing) {
  ASSERT_EQ(save(0, workspace_document("A", 1)), 1);
  // Builds the "B" document with one member replaced, so each case breaks exactly one rule.
  auto with = [](const char* key, json::Value value) {
    json::Value document = workspace_document("B", 1);
    document[key] = std::move(value);
    return document;
  };
  json::Value missing_placements = workspace_document("B", 1);
  missing_placements.erase("placements");
  json::Value bad_rich_text = workspace_document("B", 1);
  bad_rich_text["objects"]["m0"]["richText"] = {{"version", 1}, {"doc", "not a node"}};
  const std::vector<std::pair<std::string, json::Value>> refused = {
      {"version 3", with("version", 3)},
      {"version 1.0", with("version", 1.0)},
      {"version -1", with("version", -1)},
      {"objects as an array", with("objects", json::Value::array())},
      {"edges as an object", with("edges", json::Value::object())},
      {"placements missing", missing_placements},
      {"rich text that fails its rules", bad_rich_text},
      {"not an object", json::Value::array()},
  };
  // The refusals run one after another on an unchanged revision 1. The change count shows that
  // none of them wrote anything.
  std::int64_t changes_before = total_changes(*store_);
  for (const auto& [name, document] : refused) {
    EXPECT_EQ(refusal(1, document), Kind::InvalidWorkspace) << name;
  }
  EXPECT_EQ(total_changes(*store_), changes_before);
  EXPECT_EQ(stored_revision(), 1);
  // Version 2 passes where 3, 1.0 and -1 were refused, so the store still accepts the version
  // values it allows.
  EXPECT_EQ(save(1, with("version", 2)), 2);
}

TEST_F(StoreTest, SixtyFourMebibytesIsTheLargestStoredForm) {
  json::Value largest = document_of_size(kMaxDocumentBytes);
  ASSERT_EQ(json::serialize(largest).size(), kMaxDocumentBytes);
  // A stored form of exactly kMaxDocumentBytes is accepted, and one byte more is refused.
  EXPECT_EQ(save(0, largest), 1);

  json::Value one_more = document_of_size(kMaxDocumentBytes + 1);
  EXPECT_EQ(refusal(1, one_more), Kind::InvalidWorkspace);
  EXPECT_EQ(stored_revision(), 1);
}

// A helper thread holds the connection lock while this thread saves: a
// refusal that waited for the lock would return only once the holder let go
// (after the deadline, which only a broken test reaches), and so find the
// lock released.
TEST_F(StoreTest, RefusalsComeBeforeTheLock) {
  json::Value invalid = workspace_document("A", 1);
  invalid["version"] = 3;
  json::Value too_large = document_of_size(kMaxDocumentBytes + 1);
  std::atomic<bool> holding{false};
  std::promise<void> locked;
  std::promise<void> refusals_done;
  std::future<void> done = refusals_done.get_future();
  auto holder = std::async(std::launch::async, [&] {
    return store_->with_connection([&](platform::sqlite::Connection&) -> Result<void, StoreError> {
      // holding is set before the promise is fulfilled, so the main thread reads it as true once
      // it has started.
      holding = true;
      locked.set_value();
      (void)done.wait_for(kLockDeadline);
      holding = false;
      return ok();
    });
  });
  locked.get_future().wait();
  for (const json::Value* document : {&invalid, &too_large}) {
    // Both documents must be refused while the helper still holds the lock. If validation ran
    // under the lock, the call would block until the holder had let go.
    auto outcome = store_->save_document(0, *document, SaveKind::Local);
    EXPECT_TRUE(holding) << "the refusal waited for the lock";
    EXPECT_FALSE(outcome);
    if (!outcome) {
      EXPECT_EQ(outcome.error().kind, Kind::InvalidWorkspace);
    }
  }
  refusals_done.set_value();
  // The holder's result shows that with_connection completed its operation once the refusals were
  // done.
  EXPECT_TRUE(holder.get());
}

TEST_F(StoreTest, AFaultWhileLockedMakesEveryLaterOperationUnavailable) {
  ASSERT_EQ(save(0, workspace_document("A", 1)), 1);
  // A thrown exception passes out of with_connection unchanged, and the store then stays
  // unavailable.
  EXPECT_THROW(
      (void)store_->with_connection([](platform::sqlite::Connection&) -> Result<void, StoreError> {
        throw std::runtime_error("fault inside an operation");
      }),
      std::runtime_error);

  auto expect_unavailable = [](const StoreError& error) {
    EXPECT_EQ(error.kind, Kind::Unavailable);
    EXPECT_EQ(error.display_text(), "the local database is unavailable");
  };
  auto loaded = store_->load();
  ASSERT_FALSE(loaded);
  expect_unavailable(loaded.error());
  auto saved = store_->save_document(1, workspace_document("B", 1), SaveKind::Local);
  ASSERT_FALSE(saved);
  expect_unavailable(saved.error());
  auto listed = store_->revisions();
  ASSERT_FALSE(listed);
  expect_unavailable(listed.error());
  auto version = store_->revision(1);
  ASSERT_FALSE(version);
  expect_unavailable(version.error());
  // The sync check is refused too, so the unavailable state covers every kind of operation.
  auto bound = store_->is_sync_bound();
  ASSERT_FALSE(bound);
  expect_unavailable(bound.error());
}

TEST_F(StoreTest, AFaultInsideATransactionRollsItBack) {
  ASSERT_EQ(save(0, workspace_document("A", 1)), 1);
  EXPECT_THROW((void)store_->in_transaction(
                   Transaction::Immediate,
                   [](platform::sqlite::Connection& connection) -> Result<void, StoreError> {
                     (void)connection.execute("UPDATE workspace SET revision = 9");
                     // The exception leaves with_connection while its UPDATE is still uncommitted.
                     throw std::runtime_error("fault inside a transaction");
                   }),
               std::runtime_error);
  store_.reset();
  // A new store reads the file as the rolled-back transaction left it, since the faulted store
  // answers every later operation as unavailable.
  store_ = open_store(database_path());
  ASSERT_TRUE(store_);
  EXPECT_EQ(stored_revision(), 1);
}

TEST_F(StoreTest, AnotherWriterHoldingTheDatabaseFailsTheSaveAfterTheBusyTimeOut) {
  ASSERT_EQ(save(0, workspace_document("A", 1)), 1);
  auto other = open_store(database_path());
  ASSERT_TRUE(other);
  // An immediate transaction takes the write lock at once, so the fixture's save waits through its
  // busy timeout inside this callback and then fails.
  auto held = other->in_transaction(Transaction::Immediate, [&](platform::sqlite::Connection&)
                                                                -> Result<void, StoreError> {
    auto saved = store_->save_document(1, workspace_document("B", 1), SaveKind::Local);
    EXPECT_FALSE(saved);
    if (!saved) {
      EXPECT_EQ(saved.error().kind, Kind::Database);
      // The error's cause holds the SQLite error. std::get throws if it holds another kind of
      // cause.
      EXPECT_EQ(std::get<platform::sqlite::Error>(saved.error().cause).primary_code, SQLITE_BUSY);
    }
    return ok();
  });
  EXPECT_TRUE(held);
  // Once the other store's transaction ends, saving at revision 1 succeeds, which shows that the
  // busy failure changed nothing.
  EXPECT_EQ(save(1, workspace_document("B", 1)), 2);
}

}  // namespace
}  // namespace mivora
