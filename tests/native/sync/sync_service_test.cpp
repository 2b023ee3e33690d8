// The binding as the sync tables record it: the first binding by content on
// either side, its rollback, the status the front end polls and the issue pages.
#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "sync_test_support.h"

namespace mivora::sync_test {
namespace {

using storage_test::execute;
using storage_test::query_integer;
using storage_test::TempFolder;
namespace fs = std::filesystem;

// 67,108,864 bytes (64 MiB): binding accepts an original of exactly this size and refuses one byte
// more.
constexpr std::uint64_t kLargestSyncedOriginal = 67'108'864;
constexpr std::string_view kHash = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";

// Fixed identity for binding; initialize numbers its import after last_client_seq, so identity(41)
// queues client_seq 42.
Identity identity(std::int64_t last_client_seq = 0) {
  return {std::string(kLibraryId), "Team library", "00000000-0000-4000-8000-000000000001", 1, last_client_seq};
}

EntityMap entities_of(const json::Value& document) { return flatten(document); }

// Only an empty map, or one holding nothing but board/root titled "Research board", counts as
// blank.
TEST(SyncBlank, OnlyAnUntouchedRootBoardIsBlank) {
  struct Case {
    const char* name;
    json::Value map;
    bool blank;
  };
  const Case cases[] = {
      {"empty", json::Value::object(), true},
      {"untouched root", {{"board/root", {{"boardTitle", "Research board"}}}}, true},
      {"renamed root", {{"board/root", {{"boardTitle", "Trip"}}}}, false},
      {"title not text", {{"board/root", {{"boardTitle", 3}}}}, false},
      {"no title", {{"board/root", json::Value::object()}}, false},
      {"another board", {{"board/b1", {{"boardTitle", "Research board"}}}}, false},
      {"second entity",
       {{"board/root", {{"boardTitle", "Research board"}}}, {"inbox/m1", 0}},
       false},
  };
  for (const Case& test : cases) {
    EXPECT_EQ(sync::blank(test.map.get_ref<const EntityMap&>()), test.blank) << test.name;
  }
}

// save always passes expected revision 0, so each store takes one save.
struct BindingFixture : ::testing::Test {
  TempFolder folder;
  std::shared_ptr<Store> store = storage_test::open_store((folder / "workspace.sqlite3").string());

  void save(const json::Value& document) {
    auto saved = store->save_document(0, document, SaveKind::Local);
    ASSERT_TRUE(saved) << saved.error().debug_text();
  }
  std::int64_t count(const std::string& table) { return query_integer(*store, "SELECT COUNT(*) FROM " + table); }
};

// Each case binds against a snapshot of the library, and the outcome depends on which side holds
// content.
TEST_F(BindingFixture, FirstBindingByContentOnEitherSide) {
  json::Value content = notes_document({{"m1", "Alpha"}, {"m2", "Beta"}});
  json::Value blank_document = notes_document({});
  struct Case {
    const char* name;
    std::optional<json::Value> saved;
    EntityMap snapshot;
    std::optional<SyncError::Kind> refused;
    std::int64_t queued;
  };
  const Case cases[] = {
      {"nothing saved, empty library", std::nullopt, {}, std::nullopt, 0},
      {"content, empty library", content, {}, std::nullopt, 1},
      {"blank workspace, empty library", blank_document, {}, std::nullopt, 1},
      {"blank workspace, library with content", blank_document, entities_of(content), std::nullopt, 0},
      {"same content on both sides", content, entities_of(content), std::nullopt, 0},
      {"different content", notes_document({{"m9", "Other"}}), entities_of(content),
       SyncError::Kind::BothHaveContent, 0},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    TempFolder own;
    // Each case opens its own store in its own folder, so no binding carries over between cases.
    store = storage_test::open_store((own / "workspace.sqlite3").string());
    if (test.saved) save(*test.saved);
    // 7 is stored as the remote cursor, and identity(41) sets the numbering start.
    auto bound = sync::initialize(*store, kOrigin, identity(41), 7, test.snapshot);
    if (test.refused) {
      ASSERT_FALSE(bound);
      EXPECT_EQ(bound.error().kind, *test.refused);
      // A refused binding must leave all three sync tables empty.
      EXPECT_EQ(count("sync_binding") + count("sync_remote") + count("sync_outbox"), 0);
      continue;
    }
    ASSERT_TRUE(bound) << bound.error().debug_text();
    EXPECT_EQ(count("sync_outbox"), test.queued);
    EXPECT_EQ(query_integer(*store, "SELECT cursor FROM sync_remote"), 7);
    // With nothing queued, there is no import to inspect.
    if (test.queued == 0) continue;
    // The import numbers after what the server last recorded for the device,
    // and brings every local entity in as a creation.
    EXPECT_EQ(query_integer(*store, "SELECT client_seq FROM sync_outbox"), 42);
    // No change carries a before value, so every local entity arrives as a creation.
    EXPECT_EQ(query_integer(*store, "SELECT COUNT(*) FROM sync_outbox, json_each(changes)"
                                    " WHERE json_each.value->>'before' IS NOT NULL"),
              0);
    // One change per flattened entity of the saved document.
    EXPECT_EQ(query_integer(*store, "SELECT json_array_length(changes) FROM sync_outbox"),
              static_cast<std::int64_t>(flatten(*test.saved).size()));
  }
}

TEST_F(BindingFixture, RefusesAnOriginalTooLargeToSync) {
  fs::create_directories(folder / "media");
  json::Value document = notes_document({{"m1", "Recording"}});
  document["objects"]["m1"]["mediaHash"] = std::string(kHash);
  save(document);
  for (std::uint64_t size : {kLargestSyncedOriginal, kLargestSyncedOriginal + 1}) {
    // A sparse file: the check reads the size only.
    fs::path original = folder / "media" / std::string(kHash);
    { std::ofstream(original.string()); }
    // Resizing an empty file makes the size exact without writing content.
    fs::resize_file(original, size);
    auto bound = sync::initialize(*store, kOrigin, identity(), 0, {});
    if (size == kLargestSyncedOriginal) {
      EXPECT_TRUE(bound) << bound.error().debug_text();
    } else {
      ASSERT_FALSE(bound);
      EXPECT_EQ(bound.error().kind, SyncError::Kind::LargeOriginal);
      EXPECT_EQ(count("sync_binding"), 0);
    }
    // Clearing the binding tables lets the next size bind again instead of hitting
    // AlreadyConnected.
    execute(*store, "DELETE FROM sync_outbox; DELETE FROM sync_remote; DELETE FROM sync_binding;");
  }
}

TEST_F(BindingFixture, AFailedInsertRollsTheWholeBindingBack) {
  save(notes_document({{"m1", "Alpha"}}));
  // Aborting the insert into sync_remote must also undo the sync_binding row written in the same
  // attempt.
  execute(*store, "CREATE TEMP TRIGGER refuse BEFORE INSERT ON sync_remote BEGIN SELECT RAISE(ABORT, 'full'); END");
  auto bound = sync::initialize(*store, kOrigin, identity(), 0, {});
  ASSERT_FALSE(bound);
  EXPECT_EQ(bound.error().kind, SyncError::Kind::Queue);
  EXPECT_EQ(count("sync_binding"), 0);
  execute(*store, "DROP TRIGGER refuse");
  // The connection is out of the transaction: binding works now.
  auto again = sync::initialize(*store, kOrigin, identity(), 0, {});
  EXPECT_TRUE(again) << again.error().debug_text();
  // A third attempt on a bound store is refused without changing it.
  auto twice = sync::initialize(*store, kOrigin, identity(), 0, {});
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().kind, SyncError::Kind::AlreadyConnected);
}

TEST_F(BindingFixture, StatusOfAnUnboundAndABoundWorkspace) {
  execute(*store, "INSERT INTO sync_restore_guard VALUES (1)");
  auto unbound = sync::status(*store);
  ASSERT_TRUE(unbound);
  // An unbound store reports no status even with a restore guard row present.
  EXPECT_FALSE(unbound.value());

  ASSERT_TRUE(sync::initialize(*store, "http://127.0.0.1:8080/", identity(), 3, {}));
  execute(*store,
          "INSERT INTO sync_outbox VALUES (5, 'op-5', '[]'), (6, 'op-6', '[]');"
          "INSERT INTO sync_issue (operation, receipt) VALUES ('{}', '{}');"
          "INSERT INTO sync_recovery (id,library_id,device_id,old_epoch,new_epoch,cursor,document,pending_projection)"
          " VALUES ('r1','l','d',1,2,0,'{}',0), ('r2','l','d',2,3,0,'{}',1);");
  auto bound = sync::status(*store);
  ASSERT_TRUE(bound && bound.value());
  // pending 2 counts the two outbox rows, issues 1 the issue row and recoveries 2 both copies; the
  // origin is kept as given, trailing slash included.
  EXPECT_EQ(json::serialize(sync::to_json(*bound.value())),
            R"({"issues":1,"origin":"http://127.0.0.1:8080/","pending":2,"reconnect_required":true,)"
            R"("recoveries":2,"restoring":true,"title":"Team library"})");
}

TEST_F(BindingFixture, IssuesComeInPagesOfTwenty) {
  // 45 issues get ids 1 to 45, each operation recording its own number.
  for (int issue = 1; issue <= 45; ++issue) {
    execute(*store, "INSERT INTO sync_issue (operation, receipt) VALUES ('{\"client_seq\":" +
                        std::to_string(issue) + "}', '{\"status\":\"conflict\"}')");
  }
  struct Page {
    std::int64_t after;
    std::int64_t first;
    std::size_t size;
  };
  // Each page holds at most 20 ids after the given one: after 40 gives 41 to 45, and after 45
  // gives none.
  for (Page page : {Page{0, 1, 20}, Page{20, 21, 20}, Page{40, 41, 5}, Page{45, 0, 0}}) {
    auto issues = sync::issues(*store, page.after);
    ASSERT_TRUE(issues);
    ASSERT_EQ(issues.value().size(), page.size) << "after " << page.after;
    for (std::size_t index = 0; index < page.size; ++index) {
      EXPECT_EQ(issues.value()[index].id, page.first + static_cast<std::int64_t>(index));
      EXPECT_EQ(issues.value()[index].operation["client_seq"], issues.value()[index].id);
    }
  }
}

TEST(SyncServiceLock, OneOperationAtATimeAndAFailedHolderPoisonsIt) {
  // Built with null arguments because only the lock is used.
  sync::SyncService service(nullptr, nullptr);
  auto first = service.hold();
  ASSERT_TRUE(first);
  bool second_held = false;
  std::thread waiter([&] {
    auto second = service.hold();
    second_held = static_cast<bool>(second);
  });
  // Releasing the first holder lets the waiting thread take the lock.
  first.value().reset();
  waiter.join();
  EXPECT_TRUE(second_held);

  // The holder is destroyed while the exception unwinds, and every later hold must then fail with
  // Changed.
  try {
    auto held = service.hold();
    throw std::runtime_error("failed while holding");
  } catch (const std::runtime_error&) {
  }
  auto after = service.hold();
  ASSERT_FALSE(after);
  EXPECT_EQ(after.error().kind, SyncError::Kind::Changed);
}

}  // namespace
}  // namespace mivora::sync_test
