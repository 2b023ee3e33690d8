/*
 * Checks how Store::save_document feeds the sync tables, on a store opened in a fresh temporary
 * folder. Tests bind a workspace by inserting a sync_binding row and a sync_remote shadow with raw
 * SQL. They then save documents as SaveKind::Local or SaveKind::Synced and read the tables back.
 * On a bound workspace, a Local save queues its entity changes as one outbox row, numbered after
 * last_client_seq or after the highest queued number, while a view-only change only moves the
 * revision. A pending recovery copy takes those changes in sync_recovery_op instead, and a Synced
 * save is accepted only when it matches the shadow with nothing queued.
 */
#include "sync/sync_queue.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include <mivora/lib.h>

#include "media/media.h"
#include "store/storage.h"
#include "native/store/storage_test_support.h"

namespace mivora {
namespace {

using namespace storage_test;
using Kind = StoreError::Kind;

// Used both as a material's mediaHash and as the file name under media/, so write_original creates
// the very file that the save checks.
constexpr const char* kHash = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";

class SyncQueueTest : public ::testing::Test {
 protected:
  // Each test opens its own store file; an ASSERT failing in SetUp stops the test before its body
  // runs.
  void SetUp() override {
    store_ = open_store((folder_.path() / "workspace.sqlite3").string());
    ASSERT_TRUE(store_);
  }

  // expected is the revision the caller believes current: the first save(0, ...) yields 1, and the
  // next must pass 1. Returns -1 after recording a failure.
  std::int64_t save(std::int64_t expected, const json::Value& document,
                    SaveKind kind = SaveKind::Local) {
    auto saved = store_->save_document(expected, document, kind);
    EXPECT_TRUE(saved) << (saved ? "" : saved.error().debug_text());
    return saved ? saved.value() : -1;
  }

  // Returns the refusal's kind; if the save succeeds, it returns Kind::Database, a kind no test
  // here expects.
  Kind refusal(std::int64_t expected, const json::Value& document, SaveKind kind) {
    auto saved = store_->save_document(expected, document, kind);
    EXPECT_FALSE(saved);
    return saved ? Kind::Database : saved.error().kind;
  }

  // Inserts the binding with the given last_client_seq and a remote row carrying shadow as
  // serialized entities; later local saves number from last_client_seq + 1.
  void bind(std::int64_t last_client_seq, const std::string& shadow) {
    execute(*store_, "INSERT INTO sync_binding VALUES (1, 'library', 'device', 1, " +
                         std::to_string(last_client_seq) + ")");
    execute(*store_, "INSERT INTO sync_remote VALUES (1, 'https://sync.test', 'Library', 0, '" +
                         shadow + "')");
  }

  // Inserts a single outbox row numbered client_seq with no changes, so the next save must number
  // above it.
  void queue_rows_up_to(std::int64_t client_seq) {
    execute(*store_, "INSERT INTO sync_outbox VALUES (" + std::to_string(client_seq) +
                         ", 'queued-" + std::to_string(client_seq) + "', '[]')");
  }

  std::int64_t outbox_rows() { return query_integer(*store_, "SELECT COUNT(*) FROM sync_outbox"); }

  std::string changes_of(std::int64_t client_seq) {
    return query_text(*store_, "SELECT changes FROM sync_outbox WHERE client_seq = " +
                                   std::to_string(client_seq));
  }

  // Creates an empty file and resizes it, giving an original of the exact size whose content does
  // not matter; calling again overwrites the same file.
  void write_original(std::uintmax_t bytes) {
    fs::create_directories(folder_.path() / "media");
    fs::path original = folder_.path() / "media" / kHash;
    std::ofstream(original).close();
    fs::resize_file(original, bytes);
  }

  TempFolder folder_;
  std::shared_ptr<Store> store_;
};

// Adds or replaces one object by id in a copy of the document.
json::Value with_material(json::Value document, const std::string& id, json::Value material) {
  document["objects"][id] = std::move(material);
  return document;
}

TEST_F(SyncQueueTest, AnUnboundWorkspaceWritesNoSyncTable) {
  // Two saves without a binding must leave every sync table empty.
  std::int64_t revision = save(0, workspace_document("A", 2));
  save(revision, workspace_document("B", 3));
  for (const char* table : {"sync_binding", "sync_outbox", "sync_remote", "sync_recovery",
                            "sync_recovery_op"}) {
    EXPECT_EQ(query_integer(*store_, std::string("SELECT COUNT(*) FROM ") + table), 0) << table;
  }
  auto bound = store_->is_sync_bound();
  ASSERT_TRUE(bound);
  EXPECT_FALSE(bound.value());
}

TEST_F(SyncQueueTest, EachLocalSaveQueuesItsChangesAsTheNextOperation) {
  json::Value first = workspace_document("A", 2);
  save(0, first);
  // last_client_seq 7 makes the next local save number 8.
  bind(7, json::serialize(json::Value(flatten(first))));
  ASSERT_TRUE(store_->is_sync_bound().value());

  json::Value second = with_material(first, "m1", note("Renamed", "Body of note 1"));
  save(1, second);
  ASSERT_EQ(outbox_rows(), 1);
  EXPECT_EQ(changes_of(8), write_changes(difference(flatten(first), flatten(second))));
  std::string op_id = query_text(*store_, "SELECT op_id FROM sync_outbox WHERE client_seq = 8");
  // op_id must be a lowercase version 4 UUID.
  EXPECT_TRUE(std::regex_match(op_id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
      << op_id;

  // Numbering continues above the outbox when it holds later operations.
  queue_rows_up_to(12);
  save(2, with_material(second, "m0", note("Also renamed", "Body of note 0")));
  EXPECT_EQ(outbox_rows(), 3);
  // With rows 8 and 12 queued, the next save takes 13, not 9.
  EXPECT_EQ(query_integer(*store_, "SELECT MAX(client_seq) FROM sync_outbox"), 13);
}

TEST_F(SyncQueueTest, AFreshBindingQueuesTheWholeWorkspaceOnce) {
  json::Value first = workspace_document("A", 2);
  save(0, first);
  bind(0, "{}");
  json::Value second = with_material(first, "m0", note("Renamed", "Body"));
  save(1, second);
  ASSERT_EQ(outbox_rows(), 1);
  // An empty shadow with last_client_seq 0 queues the whole second document as one operation
  // numbered 1, diffed against an empty map.
  EXPECT_EQ(changes_of(1), write_changes(difference(EntityMap(), flatten(second))));
}

TEST_F(SyncQueueTest, AViewOnlySaveQueuesNothingButMovesTheRevision) {
  json::Value first = workspace_document("A", 2);
  save(0, first);
  bind(3, json::serialize(json::Value(flatten(first))));
  json::Value moved = first;
  moved["boardViews"] = {{"root", {{"x", 10}, {"y", 20}, {"zoom", 1}}}};
  // A change only to boardViews moves the revision from 1 to 2 but yields no entity difference to
  // queue.
  EXPECT_EQ(save(1, moved), 2);
  EXPECT_EQ(outbox_rows(), 0);
}

TEST_F(SyncQueueTest, LargeOriginalsStayOutOfBoundWorkspaces) {
  json::Value first = workspace_document("A", 1);
  save(0, first);
  bind(0, json::serialize(json::Value(flatten(first))));
  json::Value video = {{"kind", "video"}, {"title", "Talk"}, {"mediaHash", kHash}};
  json::Value attached = with_material(first, "v", video);

  write_original(media_library::kMaxWholeOriginalBytes + 1);
  // One byte over kMaxWholeOriginalBytes is refused as LocalOnlyMedia, and the revision stays 1
  // with nothing queued.
  EXPECT_EQ(refusal(1, attached, SaveKind::Local), Kind::LocalOnlyMedia);
  EXPECT_EQ(query_integer(*store_, "SELECT revision FROM workspace"), 1);
  EXPECT_EQ(outbox_rows(), 0);

  write_original(media_library::kMaxWholeOriginalBytes);
  // A file of exactly the limit is accepted.
  EXPECT_EQ(save(1, attached), 2);

  // A material that already held the hash under the same field adds nothing.
  write_original(media_library::kMaxWholeOriginalBytes + 1);
  json::Value retitled = attached;
  retitled["objects"]["v"]["title"] = "Talk, edited";
  EXPECT_EQ(save(2, retitled), 3);
  // Two rows: the attachment, then the retitle.
  EXPECT_EQ(outbox_rows(), 2);
}

class PendingRecoveryTest : public SyncQueueTest {
 protected:
  // Inserts recovery 'rec' with pending_projection 1 and an empty document.
  void add_pending_recovery() {
    execute(*store_, "INSERT INTO sync_recovery (id, library_id, device_id, old_epoch, new_epoch, "
                     "cursor, document, pending_projection) VALUES ('rec', 'library', 'device', 1, "
                     "2, 0, '{}', 1)");
  }
};

TEST_F(PendingRecoveryTest, LocalSavesAreRecordedAgainstTheRecovery) {
  json::Value first = workspace_document("A", 2);
  save(0, first);
  bind(4, json::serialize(json::Value(flatten(first))));
  add_pending_recovery();

  json::Value second = with_material(first, "m0", note("One", "Body"));
  json::Value third = with_material(second, "m1", note("Two", "Body"));
  save(1, second);
  save(2, third);
  // The outbox stays empty while a recovery is pending; the operations go to sync_recovery_op.
  EXPECT_EQ(outbox_rows(), 0);
  EXPECT_EQ(query_integer(*store_, "SELECT COUNT(*) FROM sync_recovery_op WHERE recovery_id = 'rec'"), 2);
  // The second save is numbered 2 even though last_client_seq is 4: recovery operations count from
  // 1 on their own.
  EXPECT_EQ(query_text(*store_, "SELECT changes FROM sync_recovery_op WHERE client_seq = 2"),
            write_changes(difference(flatten(second), flatten(third))));
  EXPECT_EQ(query_text(*store_, "SELECT document FROM sync_recovery WHERE id = 'rec'"),
            json::serialize(third));

  // A view-only save still replaces the recovery's document but adds no operation.
  json::Value viewed = third;
  viewed["lastScreen"] = {{"kind", "boards"}};
  save(3, viewed);
  EXPECT_EQ(query_integer(*store_, "SELECT COUNT(*) FROM sync_recovery_op"), 2);
  EXPECT_EQ(query_text(*store_, "SELECT document FROM sync_recovery WHERE id = 'rec'"),
            json::serialize(viewed));
}

TEST_F(PendingRecoveryTest, ASyncedSaveLandsTheProjection) {
  json::Value first = workspace_document("A", 2);
  save(0, first);
  bind(0, "{}");
  add_pending_recovery();
  // With an empty shadow, the projection of a pending recovery is the empty
  // workspace built on the document; anything more does not match.
  EXPECT_EQ(refusal(1, first, SaveKind::Synced), Kind::Conflict);
  json::Value projection = materialize(EntityMap(), first);
  // The matching projection is saved as revision 2 and clears pending_projection.
  EXPECT_EQ(save(1, projection, SaveKind::Synced), 2);
  EXPECT_EQ(query_integer(*store_, "SELECT pending_projection FROM sync_recovery"), 0);
  EXPECT_EQ(outbox_rows(), 0);
}

TEST_F(PendingRecoveryTest, AnIdenticalSyncedSaveStillLandsTheProjection) {
  json::Value first = workspace_document("A", 2);
  save(0, first);
  bind(0, json::serialize(json::Value(flatten(first))));
  add_pending_recovery();
  // Nothing changes, so the revision stays 1, yet the pending flag is still cleared.
  EXPECT_EQ(save(1, first, SaveKind::Synced), 1);
  EXPECT_EQ(query_integer(*store_, "SELECT pending_projection FROM sync_recovery"), 0);
}

TEST_F(SyncQueueTest, SyncedSavesMustMatchTheShadowWithNothingQueued) {
  json::Value first = workspace_document("A", 2);
  save(0, first);
  // An unbound workspace refuses every Synced save.
  EXPECT_EQ(refusal(1, first, SaveKind::Synced), Kind::Conflict);  // not bound

  json::Value projection = with_material(first, "m5", note("Remote", "Body"));
  EntityMap shadow = flatten(projection);
  // The server numbers list orders with gaps; the projection matches once renumbered.
  shadow["placements/root/p1"]["order"] = 10;
  bind(2, json::serialize(json::Value(shadow)));
  EXPECT_EQ(refusal(1, first, SaveKind::Synced), Kind::Conflict);  // differs from the shadow
  // The projection's order is renumbered from the shadow's 10 and still matches.
  EXPECT_EQ(save(1, projection, SaveKind::Synced), 2);
  EXPECT_EQ(outbox_rows(), 0);

  queue_rows_up_to(3);
  json::Value again = projection;
  again["lastScreen"] = {{"kind", "inbox"}};
  EXPECT_EQ(refusal(2, again, SaveKind::Synced), Kind::Conflict);  // operations still queued
}

}  // namespace
}  // namespace mivora
