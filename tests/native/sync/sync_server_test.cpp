// The sync client end to end over HTTP: two clients editing one library of
// the test server converge, a conflicting change becomes an issue that keeps
// both texts, and a run of cycles against a misbehaving server loses no
// local edit.
#include <gtest/gtest.h>

#include <random>

#include "sync_test_support.h"

namespace mivora::sync_test {
namespace {

using storage_test::query_integer;
using storage_test::TempFolder;
using testing::SyncFault;
using testing::SyncTestServer;

EntityMap server_entities_without_order(EntityMap map) {
  for (auto& [key, value] : map) {
    if (board_list(key)) value.erase("order");
  }
  return map;
}

struct ServerFixture : ::testing::Test {
  SyncTestServer server;
  std::string library = server.create_library("Field notes");
  TempFolder folder_a;
  TempFolder folder_b;
  HttpClient a{folder_a.path(), server};
  HttpClient b{folder_b.path(), server};

  void join(HttpClient& client) {
    client.save(notes_document({}));
    client.connect(library);
    client.must_sync();
  }
};

TEST_F(ServerFixture, TwoClientsConvergeAndAConflictKeepsBothTexts) {
  a.save(notes_document({{"m1", "Alpha"}}));
  a.connect(library);
  a.must_sync();
  join(b);
  EXPECT_EQ(b.notes().at("m1"), "Alpha");

  a.save(notes_document({{"m1", "Alpha by a"}}));
  b.save(notes_document({{"m1", "Alpha by b"}}));
  a.must_sync();
  auto cycle = b.sync_once();
  ASSERT_TRUE(cycle) << cycle.error().debug_text();
  EXPECT_EQ(cycle.value().status.issues, 1);

  auto issues = sync::issues(*b.store, 0);
  ASSERT_TRUE(issues && issues.value().size() == 1);
  EXPECT_EQ(issues.value()[0].receipt["status"], "conflict");
  EXPECT_NE(json::serialize(issues.value()[0].receipt).find("Alpha by a"), std::string::npos);
  EXPECT_NE(json::serialize(issues.value()[0].operation).find("Alpha by b"), std::string::npos);

  a.must_sync();
  EXPECT_EQ(b.notes().at("m1"), "Alpha by a");
  EXPECT_EQ(flatten(a.document()), server.entities(library));
  EXPECT_EQ(flatten(b.document()), server.entities(library));
}

// Every local edit is a new note: it is on the server, in the outbox or in an issue.
bool kept(HttpClient& client, const EntityMap& on_server, const std::string& key) {
  if (on_server.count(key)) return true;
  std::string like = "'%\"" + key + "\"%'";
  return query_integer(*client.store, "SELECT COUNT(*) FROM sync_outbox WHERE changes LIKE " + like) +
             query_integer(*client.store, "SELECT COUNT(*) FROM sync_issue WHERE operation LIKE " + like) >
         0;
}

// How long a client waits for an answer the server holds back.
constexpr std::chrono::milliseconds kGiveUpAfter{100};
// A slow answer, still far within the client's own time-out.
constexpr std::chrono::milliseconds kSlowAnswer{20};

TEST_F(ServerFixture, NoLocalEditIsLostToAFaultyServer) {
  join(a);
  join(b);
  using Kind = SyncFault::Kind;
  // A held answer (the default delay) comes only once the round is over, so
  // the client gives up after its own time-out whatever the machine's speed;
  // a slow answer comes after a moment and is still in time.
  const auto held = SyncFault{}.delay;
  const std::vector<SyncFault> faults = {
      {Kind::Delay, "POST", "/v1/sync/commands", 1, 500, "", 0, held},
      {Kind::Delay, "GET", "/v1/sync/changes", 1, 500, "", 0, held},
      {Kind::Delay, "GET", "/v1/sync/workspace", 1, 500, "", 0, held},
      {Kind::Delay, "POST", "/v1/sync/commands", 1, 500, "", 0, kSlowAnswer},
      {Kind::Delay, "GET", "/v1/sync/changes", 1, 500, "", 0, kSlowAnswer},
      {Kind::Drop, "POST", "/v1/sync/commands"},
      {Kind::Drop, "GET", "/v1/sync/changes"},
      {Kind::Repeat, "POST", "/v1/sync/commands"},
      {Kind::Reorder, "GET", "/v1/sync/changes"},
      {Kind::Truncate, "POST", "/v1/sync/commands", 1, 500, "", 10},
      {Kind::Truncate, "GET", "/v1/sync/changes", 1, 500, "", 10},
      {Kind::Oversize, "GET", "/v1/sync/changes", 1, 500, "", 8'388'609},
      {Kind::Status, "POST", "/v1/sync/commands", 1, 503},
      {Kind::Status, "GET", "/v1/sync/changes", 1, 302},
      {Kind::Status, "POST", "/v1/sync/commands", 1, 413},
      {Kind::WrongEpoch, "GET", "/v1/sync/changes"},
      {Kind::SnapshotRequired, "POST", "/v1/sync/commands"},
      {Kind::SnapshotRequired, "GET", "/v1/sync/workspace"},
  };
  std::mt19937 random(20261213);
  std::vector<std::string> edits;
  for (int round = 0; round < 200; ++round) {
    HttpClient& client = round % 2 ? b : a;
    if (random() % 3 != 0) {
      std::map<std::string, std::string> notes = client.notes();
      std::string id = std::string(round % 2 ? "b" : "a") + std::to_string(round);
      notes[id] = "Edit " + std::to_string(round);
      client.save(notes_document(notes));
      edits.push_back("object/" + id);
    }
    if (random() % 10 == 0) server.add_snapshot_marker(library);
    server.clear_faults();
    const SyncFault* fault = random() % 4 != 0 ? &faults[random() % faults.size()] : nullptr;
    const bool holds_answer = fault && fault->kind == Kind::Delay && fault->delay == held;
    client.servers->settings.request_timeout = holds_answer ? kGiveUpAfter : sync::ApiSettings{}.request_timeout;
    if (fault) server.inject(*fault);
    (void)client.sync_once();
    server.release_delays();
    EntityMap on_server = server.entities(library);
    for (const std::string& key : edits) {
      ASSERT_TRUE(kept(a, on_server, key) || kept(b, on_server, key)) << key << " lost in round " << round;
    }
  }
  server.clear_faults();
  a.servers->settings = {};
  b.servers->settings = {};
  for (int settle = 0; settle < 3; ++settle) {
    a.must_sync();
    b.must_sync();
  }
  EXPECT_EQ(query_integer(*a.store, "SELECT COUNT(*) FROM sync_outbox") +
                query_integer(*b.store, "SELECT COUNT(*) FROM sync_outbox"),
            0);
  EXPECT_EQ(flatten(a.document()), flatten(b.document()));
  EXPECT_EQ(server_entities_without_order(flatten(a.document())), server_entities_without_order(server.entities(library)));
}

}  // namespace
}  // namespace mivora::sync_test
