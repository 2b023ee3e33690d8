// The exchange cycle against an in-memory library: convergence of two
// clients, conflicts kept as issues with both sides' text, the receipt and
// feed checks, the page budget, and a run of faulty cycles after which no
// local edit is lost.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "sync_test_support.h"

namespace mivora::sync_test {
namespace {

using storage_test::execute;
using storage_test::query_integer;
using storage_test::TempFolder;

// Returns an empty string for an absent note, so tests can compare titles without first checking
// that the note exists.
std::string title_of(const json::Value& document, const std::string& id) {
  const json::Value& objects = document["objects"];
  return objects.contains(id) ? objects[id]["title"].get<std::string>() : std::string();
}

// Both clients share one FakeLibrary, so what one pushes the other pulls; each has its own folder
// and therefore its own store.
struct CycleFixture : ::testing::Test {
  TempFolder folder_a;
  TempFolder folder_b;
  std::shared_ptr<FakeLibrary> library = std::make_shared<FakeLibrary>();
  Client a{folder_a.path(), library};
  Client b{folder_b.path(), library};

  // The table name is pasted straight into the SQL, so only fixed table names from the tests are
  // passed here.
  std::int64_t count(Client& client, const std::string& table) {
    return query_integer(*client.store, "SELECT COUNT(*) FROM " + table);
  }
  // Reads the cursor from the sync_remote row, which exists only once the client is bound.
  std::int64_t cursor(Client& client) { return query_integer(*client.store, "SELECT cursor FROM sync_remote"); }

  // Binds `client` with a blank workspace and brings it up to date.
  void join(Client& client) {
    // A blank document is saved first so the client has a workspace to bind; one cycle afterwards
    // pulls whatever the library already holds.
    client.save(notes_document({}));
    auto connected = client.connect();
    ASSERT_TRUE(connected) << connected.error().debug_text();
    auto synced = client.sync_once();
    ASSERT_TRUE(synced) << synced.error().debug_text();
  }

  // The ASSERT returns only from this helper, so a test that calls it goes on running after a
  // failure.
  void expect_failure(Client& client, SyncError::Kind kind) {
    auto cycle = client.sync_once();
    ASSERT_FALSE(cycle);
    EXPECT_EQ(cycle.error().kind, kind) << cycle.error().debug_text();
  }
};

TEST_F(CycleFixture, TwoClientsConvergeAndAConflictKeepsBothTexts) {
  a.save(notes_document({{"m1", "Alpha"}, {"m2", "Beta"}}));
  ASSERT_TRUE(a.connect());
  a.must_sync();
  join(b);
  EXPECT_EQ(title_of(b.document(), "m1"), "Alpha");

  // Both edit the same note from the same base; a's edit reaches the server first.
  a.save(notes_document({{"m1", "Alpha by a"}, {"m2", "Beta"}}));
  // b also adds m3 in the same save, so the checks below prove the issue keeps b's whole
  // operation, including the note that did not conflict.
  b.save(notes_document({{"m1", "Alpha by b"}, {"m2", "Beta"}, {"m3", "Gamma by b"}}));
  a.must_sync();
  auto cycle = b.sync_once();
  ASSERT_TRUE(cycle) << cycle.error().debug_text();
  // The single conflicting push becomes one issue and leaves nothing pending in the outbox.
  EXPECT_EQ(cycle.value().status.issues, 1);
  EXPECT_EQ(cycle.value().status.pending, 0);

  auto issues = sync::issues(*b.store, 0);
  ASSERT_TRUE(issues);
  ASSERT_EQ(issues.value().size(), 1u);
  const sync::SyncIssue& issue = issues.value()[0];
  EXPECT_EQ(issue.receipt["status"], "conflict");
  EXPECT_EQ(issue.receipt["current"]["title"], "Alpha by a");
  EXPECT_NE(json::serialize(issue.operation).find("Alpha by b"), std::string::npos);
  EXPECT_NE(json::serialize(issue.operation).find("Gamma by b"), std::string::npos);
  // The binding's client sequence has advanced even though the push ended in a conflict.
  EXPECT_GT(query_integer(*b.store, "SELECT last_client_seq FROM sync_binding"), 0);

  a.must_sync();
  EXPECT_EQ(flatten(a.document()), library->entities());
  EXPECT_EQ(flatten(b.document()), library->entities());
  EXPECT_EQ(title_of(b.document(), "m1"), "Alpha by a");

  // After the conflict both go on editing and still meet.
  b.save(notes_document({{"m1", "Alpha by a"}, {"m2", "Beta by b"}}));
  b.must_sync();
  a.must_sync();
  EXPECT_EQ(title_of(a.document(), "m2"), "Beta by b");
  EXPECT_EQ(flatten(a.document()), flatten(b.document()));
}

TEST_F(CycleFixture, AQuietCycleWritesNothingAndOffersNoProjection) {
  join(a);
  a.save(notes_document({{"m1", "Alpha"}}));
  a.must_sync();
  // This temporary trigger aborts any update of sync_remote, so the cycle can succeed only if a
  // cycle with nothing to push or pull leaves the remote row untouched.
  execute(*a.store, "CREATE TEMP TRIGGER no_write BEFORE UPDATE ON sync_remote BEGIN SELECT RAISE(ABORT, 'x'); END");
  auto cycle = a.sync_once();
  ASSERT_TRUE(cycle) << cycle.error().debug_text();
  EXPECT_FALSE(cycle.value().projection);
  // The JSON form must carry projection as an explicit null instead of leaving the key out.
  EXPECT_NE(json::serialize(sync::to_json(cycle.value())).find("\"projection\":null"), std::string::npos);
}

TEST_F(CycleFixture, TwentyOperationsACycleInOrder) {
  join(a);
  std::map<std::string, std::string> notes;
  for (int edit = 1; edit <= 25; ++edit) {
    notes["m" + std::to_string(edit)] = "Note";
    a.save(notes_document(notes));
  }
  // The 25 saves queue 25 operations, and one cycle pushes only 20 of them in order: m20 reaches
  // the library, m21 does not, and 5 stay pending.
  auto cycle = a.sync_once();
  ASSERT_TRUE(cycle) << cycle.error().debug_text();
  EXPECT_EQ(cycle.value().status.pending, 5);
  EXPECT_FALSE(cycle.value().projection);
  EXPECT_EQ(library->entities().count("object/m20"), 1u);
  EXPECT_EQ(library->entities().count("object/m21"), 0u);
  a.must_sync();
  EXPECT_EQ(library->entities(), flatten(a.document()));
}

TEST_F(CycleFixture, AReceiptThatAnswersAnotherOperationKeepsItQueued) {
  join(a);
  a.save(notes_document({{"m1", "Alpha"}}));
  struct Case {
    const char* name;
    std::function<void(json::Value&)> receipt;
  };
  // Each case bends the push receipt so it no longer answers the queued operation; for example,
  // client_seq given as "2" or 2.0 is refused even though its value matches, so the check is on
  // type as well as value.
  const Case cases[] = {
      {"null", [](json::Value& receipt) { receipt = nullptr; }},
      {"other op_id", [](json::Value& receipt) { receipt["op_id"] = "another"; }},
      {"other client_seq", [](json::Value& receipt) { receipt["client_seq"] = receipt["client_seq"].get<int>() + 1; }},
      {"client_seq as text", [](json::Value& receipt) { receipt["client_seq"] = "2"; }},
      {"client_seq with fraction", [](json::Value& receipt) { receipt["client_seq"] = 2.0; }},
      {"unknown status", [](json::Value& receipt) { receipt["status"] = "queued"; }},
      {"no status", [](json::Value& receipt) { receipt.erase("status"); }},
  };
  for (const Case& test : cases) {
    // The lambda captures test by reference, so each iteration injects that iteration's receipt;
    // the fault touches only the answer to a push.
    library->faults = [&](std::string_view request, Stage stage) -> std::optional<Fault> {
      if (request != "push" || stage != Stage::After) return std::nullopt;
      return Fault{std::nullopt, test.receipt, nullptr};
    };
    // Each refusal must leave the single operation in the outbox and create no issue.
    expect_failure(a, SyncError::Kind::UnexpectedResponse);
    EXPECT_EQ(count(a, "sync_outbox"), 1) << test.name;
    EXPECT_EQ(count(a, "sync_issue"), 0) << test.name;
  }
  library->faults = nullptr;
  // With faults cleared, the operation that stayed queued through every case goes through.
  a.must_sync();
  EXPECT_EQ(count(a, "sync_outbox"), 0);
  EXPECT_EQ(title_of(a.document(), "m1"), "Alpha");
}

TEST_F(CycleFixture, AFeedPageThatBreaksTheSequenceWritesNothing) {
  join(a);
  join(b);
  b.save(notes_document({{"m1", "Alpha"}, {"m2", "Beta"}}));
  b.must_sync();
  struct Case {
    const char* name;
    std::function<void(Feed&)> page;
    SyncError::Kind error;
  };
  const Case cases[] = {
      {"gap in the events", [](Feed& page) { page.changes.back().server_seq += 1; page.next_after += 1; },
       SyncError::Kind::UnexpectedResponse},
      {"next_after past the last event", [](Feed& page) { page.next_after += 1; },
       SyncError::Kind::UnexpectedResponse},
      {"another epoch", [](Feed& page) { page.sync_epoch += 1; }, SyncError::Kind::SnapshotRequired},
      {"no events but more", [](Feed& page) { page.changes.clear(); page.next_after = 0; page.more = true; },
       SyncError::Kind::UnexpectedResponse},
      // The mended case: empty pages whose cursor grows without end.
      {"no events with a growing cursor", [](Feed& page) { page.changes.clear(); page.next_after += 1000; page.more = true; },
       SyncError::Kind::UnexpectedResponse},
      {"a shadow the model refuses",
       [](Feed& page) {
         // Replaces the last event's workspace changes with a placement whose item points at
         // objectId gone, which no note has, so the shadow built from this page is refused.
         page.changes.back().workspace = std::vector<Change>{{"placements/root/px", std::nullopt,
                                                              json::Value{{"order", 0}, {"item", {{"id", "px"}, {"objectId", "gone"}}}}}};
       },
       SyncError::Kind::UnexpectedResponse},
  };
  // The cursor is read once, and every case must leave it unchanged, so a page that fails any
  // check writes nothing.
  std::int64_t before = cursor(a);
  for (const Case& test : cases) {
    library->faults = [&](std::string_view request, Stage stage) -> std::optional<Fault> {
      if (request != "changes" || stage != Stage::After) return std::nullopt;
      return Fault{std::nullopt, nullptr, [&](Feed& page) {
                     // Only pages with events are altered, so the empty pages of an up-to-date
                     // feed pass through unchanged.
                     if (!page.changes.empty()) test.page(page);
                   }};
    };
    SCOPED_TRACE(test.name);
    expect_failure(a, test.error);
    EXPECT_EQ(cursor(a), before);
  }
  library->faults = nullptr;
  a.must_sync();
  EXPECT_EQ(title_of(a.document(), "m2"), "Beta");
  // The failed cycles held the service's lock only while they ran.
  EXPECT_TRUE(a.service.hold());
}

TEST_F(CycleFixture, ASnapshotMarkerReplacesTheShadowAndEndsThePull) {
  join(a);
  join(b);
  b.save(notes_document({{"m1", "Alpha"}}));
  b.must_sync();
  library->mark_snapshot();
  b.save(notes_document({{"m1", "Alpha"}, {"m2", "Beta"}}));
  b.must_sync();
  // One page of up to 100 events can reach past the marker, yet the pull ends at the snapshot.
  library->page_events = 100;
  auto cycle = a.sync_once();
  ASSERT_TRUE(cycle) << cycle.error().debug_text();
  // The snapshot holds b's later edit, which the events after the marker
  // would have brought too.
  EXPECT_EQ(title_of(a.document(), "m2"), "Beta");
  EXPECT_EQ(flatten(a.document()), library->entities());
}

TEST_F(CycleFixture, TwentyPagesACycleThenTheNextCycleGoesOn) {
  join(a);
  join(b);
  // With one event per page, b's 24 edits need at least 24 pages; a's first cycle advances the
  // cursor by exactly 20 and offers no projection, and the next cycle finishes.
  library->page_events = 1;
  std::map<std::string, std::string> notes;
  for (int edit = 1; edit <= 24; ++edit) {
    notes["m" + std::to_string(edit)] = "Note";
    b.save(notes_document(notes));
  }
  // b syncs twice because one cycle pushes at most 20 of its 24 queued operations.
  b.must_sync();
  b.must_sync();
  std::int64_t start = cursor(a);
  auto first = a.sync_once();
  ASSERT_TRUE(first) << first.error().debug_text();
  EXPECT_FALSE(first.value().projection);
  EXPECT_EQ(first.value().missing_originals, 0u);
  EXPECT_EQ(cursor(a), start + 20);
  a.must_sync();
  EXPECT_EQ(flatten(a.document()), library->entities());
}

TEST_F(CycleFixture, RefusalsBeforeAnyRequest) {
  // Before join there is no binding, so the cycle refuses with NotConnected.
  expect_failure(a, SyncError::Kind::NotConnected);
  join(a);
  // A row in sync_restore_guard makes the cycle refuse with RestoredFromBackup; deleting the row
  // and then the stored credential makes it refuse with Keychain instead.
  execute(*a.store, "INSERT INTO sync_restore_guard VALUES (1)");
  expect_failure(a, SyncError::Kind::RestoredFromBackup);
  execute(*a.store, "DELETE FROM sync_restore_guard");
  a.credentials->remove(a.credentials->items().begin()->first);
  expect_failure(a, SyncError::Kind::Keychain);
}

TEST_F(CycleFixture, ARestoringProjectionIsOfferedEvenWhenNothingDiffers) {
  join(a);
  a.save(notes_document({{"m1", "Alpha"}}));
  a.must_sync();
  json::Value with_history = notes_document({{"m1", "Alpha"}});
  // localHistory is added to the local document only; after reconnecting, the cycle offers a
  // projection without it and reports restoring, although the notes themselves match.
  with_history["localHistory"] = json::Value::array({1, 2});
  a.save(with_history);
  ASSERT_TRUE(sync::reconnect(a.service, *a.store, kOrigin, library->issue_code()));
  auto cycle = sync::run(a.service, *a.store, *a.media);
  ASSERT_TRUE(cycle) << cycle.error().debug_text();
  ASSERT_TRUE(cycle.value().projection);
  EXPECT_FALSE(cycle.value().projection->document.contains("localHistory"));
  EXPECT_TRUE(cycle.value().status.restoring);
}

// Every local edit is a new note, so "not lost" is simple to state: its key is
// in the library, in the outbox or in an issue.
EntityMap without_order(EntityMap map) {
  // Drops order only from board_list keys, the positions the final comparison must not depend on.
  for (auto& [key, value] : map) {
    if (board_list(key)) value.erase("order");
  }
  return map;
}

bool kept(Client& client, const std::string& key) {
  if (client.library->entities().count(key)) return true;
  // The key is matched inside double quotes, so object/a1 does not match text that holds only
  // object/a10; the recovery-op table also counts as keeping an edit.
  std::string like = "%\"" + key + "\"%";
  return query_integer(*client.store, "SELECT COUNT(*) FROM sync_outbox WHERE changes LIKE '" + like + "'") +
             query_integer(*client.store, "SELECT COUNT(*) FROM sync_issue WHERE operation LIKE '" + like + "'") +
             query_integer(*client.store,
                           "SELECT COUNT(*) FROM sync_recovery_op WHERE changes LIKE '" + like + "'") >
         0;
}

TEST_F(CycleFixture, NoLocalEditIsLostToAFaultyServer) {
  join(a);
  join(b);
  struct Kind {
    const char* name;
    std::string request;
    Stage stage;
    Fault fault;
  };
  const std::vector<Kind> kinds = {
      {"drop a push", "push", Stage::Before, {SyncError::Kind::Unavailable, nullptr, nullptr}},
      {"lose a push's answer", "push", Stage::After, {SyncError::Kind::Unavailable, nullptr, nullptr}},
      {"wrong status on a push", "push", Stage::After, {SyncError::Kind::UnexpectedResponse, nullptr, nullptr}},
      {"oversize answer", "push", Stage::After, {SyncError::Kind::TooLarge, nullptr, nullptr}},
      {"truncated receipt", "push", Stage::After,
       {std::nullopt, [](json::Value& receipt) { receipt = json::Value::object(); }, nullptr}},
      {"drop a feed page", "changes", Stage::Before, {SyncError::Kind::Unavailable, nullptr, nullptr}},
      {"wrong epoch", "changes", Stage::After, {std::nullopt, nullptr, [](Feed& page) { page.sync_epoch += 1; }}},
      {"reordered events", "changes", Stage::After,
       {std::nullopt, nullptr, [](Feed& page) {
          if (page.changes.size() > 1) std::swap(page.changes.front(), page.changes.back());
        }}},
      {"repeated event", "changes", Stage::After,
       {std::nullopt, nullptr, [](Feed& page) {
          if (!page.changes.empty()) page.changes.push_back(page.changes.back());
        }}},
      {"snapshot required", "snapshot", Stage::Before, {SyncError::Kind::SnapshotRequired, nullptr, nullptr}},
      {"slow server gives up", "changes", Stage::Before, {SyncError::Kind::Unavailable, nullptr, nullptr}},
  };
  // A fixed seed makes the same rounds and faults happen on every run.
  std::mt19937 random(20261213);
  std::map<std::string, std::string> notes_a;
  std::map<std::string, std::string> notes_b;
  std::vector<std::string> edits;
  std::optional<std::size_t> active;
  library->faults = [&](std::string_view request, Stage stage) -> std::optional<Fault> {
    if (!active || kinds[*active].request != request || kinds[*active].stage != stage) return std::nullopt;
    // Even for the active kind, about half of matching calls pass unharmed, so faults land at
    // varying points of a cycle.
    if (random() % 2) return std::nullopt;
    return kinds[*active].fault;
  };
  for (int round = 0; round < 200; ++round) {
    // Rounds alternate between clients: even rounds use a, odd rounds use b.
    Client& client = round % 2 ? b : a;
    auto& notes = round % 2 ? notes_b : notes_a;
    // Start from what the client holds now, as the window would.
    notes.clear();
    const json::Value current = client.document();
    for (const auto& [id, material] : current["objects"].items()) notes[id] = material["title"];
    // About two rounds in three add a note named by client and round, for example b7 in round 7,
    // so no two edits share a key.
    if (random() % 3 != 0) {
      std::string id = std::string(round % 2 ? "b" : "a") + std::to_string(round);
      notes[id] = "Edit " + std::to_string(round);
      client.save(notes_document(notes));
      edits.push_back("object/" + id);
    }
    if (random() % 8 == 0) library->mark_snapshot();
    // About one round in four runs without faults; the others pick one fault kind at random.
    active = random() % 4 == 0 ? std::nullopt : std::optional<std::size_t>(random() % kinds.size());
    (void)client.sync_once();
    // Every edit made so far is checked after each round, on either client, since an edit may have
    // left its own client and now exist only in the library.
    for (const std::string& key : edits) {
      ASSERT_TRUE(kept(a, key) || kept(b, key)) << key << " lost in round " << round
                                                  << (active ? std::string(" with ") + kinds[*active].name : "");
    }
  }
  active = std::nullopt;
  // Fault-free cycles on both clients drain the outboxes, so the clients and the library can be
  // compared.
  for (int settle = 0; settle < 3; ++settle) {
    a.must_sync();
    b.must_sync();
  }
  EXPECT_EQ(count(a, "sync_outbox") + count(b, "sync_outbox"), 0);
  // Concurrent insertions can leave equal card positions in this simple
  // library, which the model renumbers; what each card shows must agree.
  EXPECT_EQ(flatten(a.document()), flatten(b.document()));
  EXPECT_EQ(without_order(flatten(a.document())), without_order(library->entities()));
}

}  // namespace
}  // namespace mivora::sync_test
