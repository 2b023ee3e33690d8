// Connecting, re-binding with its recovery copy, and the credential order:
// the keyring always holds the credential of the binding the database holds.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "sync_test_support.h"

namespace mivora::sync_test {
namespace {

using storage_test::execute;
using storage_test::query_integer;
using storage_test::TempFolder;

// Collects every written byte in text so a test can read an export back line by line; write always
// returns ok(), so any failure a caller sees comes from the code doing the writing.
class StringWriter final : public platform::files::Writer {
 public:
  platform::files::IoResult<void> write(std::span<const std::uint8_t> bytes) override {
    text.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return ok();
  }
  std::string text;
};

// Each test gets a fresh temporary folder and a Client over a FakeLibrary held by shared_ptr, so a
// second Client made inside a test can pair with the same library.
struct PairingFixture : ::testing::Test {
  TempFolder folder;
  std::shared_ptr<FakeLibrary> library = std::make_shared<FakeLibrary>();
  // Members initialise in declaration order, so folder and library must stay above client, whose
  // constructor reads both.
  Client client{folder.path(), library};

  // The table name is pasted into the SQL text, so only literal table names belong here.
  std::int64_t count(const std::string& table) {
    return query_integer(*client.store, "SELECT COUNT(*) FROM " + table);
  }
  // Reads the bound device through sync::read_remote on the store's connection; a failed read, a
  // failed connection call or no binding each give an empty string, so before connect() this
  // returns "".
  std::string device_id() {
    auto remote = client.store->with_connection(
        [](platform::sqlite::Connection& connection) -> Result<std::string, StoreError> {
          auto read = sync::read_remote(connection);
          return ok(read && read.value() ? read.value()->device_id : std::string());
        });
    return remote ? remote.value() : std::string();
  }
  // Binds with three local edits left unsent.
  void bind_with_unsent_edits() {
    // The blank document is saved and synced first, so the outbox is empty before the counted
    // edits begin.
    client.save(notes_document({}));
    ASSERT_TRUE(client.connect());
    client.must_sync();
    // Each pass saves one more note than the last (m1, then m1 and m2, then m1 to m3), so every
    // save is a real change and the three saves leave three queued operations.
    for (int edit = 1; edit <= 3; ++edit) {
      std::map<std::string, std::string> notes;
      for (int note = 1; note <= edit; ++note) notes["m" + std::to_string(note)] = "Note";
      client.save(notes_document(notes));
    }
    ASSERT_EQ(count("sync_outbox"), 3);
  }
};

TEST_F(PairingFixture, ConnectStoresTheCredentialUnderTheDeviceId) {
  client.save(notes_document({{"m1", "Alpha"}}));
  auto status = client.connect();
  ASSERT_TRUE(status) << status.error().debug_text();
  EXPECT_EQ(status.value().origin, kOrigin);
  // pending counts the one operation that brings the saved note in when binding.
  EXPECT_EQ(status.value().pending, 1);
  auto items = client.credentials->items();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items.begin()->first, device_id());
  EXPECT_EQ(items.begin()->second, "token-1");

  // The counter is read before the second attempt, so comparing it afterwards shows that
  // AlreadyConnected is decided without a pairing request.
  int pairings = client.servers->pairings;
  auto again = client.connect();
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().kind, SyncError::Kind::AlreadyConnected);
  EXPECT_EQ(client.servers->pairings, pairings) << "no request reaches the server";
}

TEST_F(PairingFixture, AFailedConnectLeavesNothingBehind) {
  client.save(notes_document({{"m1", "Alpha"}}));
  // With the keyring refusing to store, connect stops with Keychain before writing any binding
  // row.
  client.credentials->refuse_store = true;
  auto refused = client.connect();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, SyncError::Kind::Keychain);
  EXPECT_EQ(count("sync_binding"), 0);

  // The binding fails after the credential was stored: the item goes again.
  client.credentials->refuse_store = false;
  // RAISE(ABORT) makes every insert into sync_binding fail, so connect gets past storing the
  // credential and fails writing the binding; that database failure is reported as Queue.
  execute(*client.store, "CREATE TEMP TRIGGER refuse BEFORE INSERT ON sync_binding BEGIN SELECT RAISE(ABORT, 'x'); END");
  auto failed = client.connect();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, SyncError::Kind::Queue);
  EXPECT_TRUE(client.credentials->items().empty());
  // Adding both counts checks that neither the binding nor any queued import survived the failed
  // connect.
  EXPECT_EQ(count("sync_binding") + count("sync_outbox"), 0);
}

TEST_F(PairingFixture, ReconnectRefusesWhatIsNoFreshDeviceOfTheSameLibrary) {
  bind_with_unsent_edits();
  std::string bound_device = device_id();
  std::string own_token = client.credentials->items().begin()->second;

  // A device of the library that has already sent an operation.
  std::string used_code = library->issue_code();
  {
    // The second client pairs with a fresh code and sends one operation; it and its folder are
    // destroyed at the end of the block, leaving only its token.
    TempFolder other_folder;
    Client other(other_folder.path(), library);
    other.save(notes_document({}));
    ASSERT_TRUE(sync::connect(other.service, *other.store, kOrigin, used_code));
    other.save(notes_document({{"x1", "Sent"}}));
    other.must_sync();
    // From here used_code holds the credential of a device that has already sent an operation, not
    // the code first issued.
    used_code = other.credentials->items().begin()->second;
  }
  struct Case {
    const char* name;
    std::string entered;
    SyncError::Kind refused;
  };
  // Both tokens belong to this library but neither to a fresh device, and each must come back
  // StalePairing.
  const Case cases[] = {
      {"the bound device's own token", own_token, SyncError::Kind::StalePairing},
      {"a token that has sent operations", used_code, SyncError::Kind::StalePairing},
  };
  for (const Case& test : cases) {
    auto refused = sync::reconnect(client.service, *client.store, kOrigin, test.entered);
    ASSERT_FALSE(refused) << test.name;
    EXPECT_EQ(refused.error().kind, test.refused) << test.name;
  }
  // The stored remote names "another-library" while the fresh identity carries kLibraryId;
  // validate_rebinding is called on these values directly and must give DifferentLibrary.
  sync::Remote remote{"another-library", std::string(kOrigin), bound_device, 1, 0, {}};
  Identity fresh{std::string(kLibraryId), "Team library", "00000000-0000-4000-8000-000000000099", 1, 0};
  EXPECT_EQ(sync::validate_rebinding(remote, fresh).error().kind, SyncError::Kind::DifferentLibrary);

  // None of the refusals may touch the binding: three operations stay queued, no recovery copy
  // exists and the device id is unchanged.
  EXPECT_EQ(count("sync_outbox"), 3);
  EXPECT_EQ(count("sync_recovery"), 0);
  EXPECT_EQ(device_id(), bound_device);
}

TEST_F(PairingFixture, ReconnectKeepsUnsentOperationsInARecoveryCopy) {
  bind_with_unsent_edits();
  execute(*client.store, "INSERT INTO sync_restore_guard VALUES (1); INSERT INTO sync_media VALUES ('h');");
  std::string old_device = device_id();
  // Summing client_seq checks that the same numbers move into the recovery copy, not only the same
  // count.
  auto outbox = query_integer(*client.store, "SELECT SUM(client_seq) FROM sync_outbox");

  auto status = sync::reconnect(client.service, *client.store, kOrigin, library->issue_code());
  ASSERT_TRUE(status) << status.error().debug_text();
  // pending drops to 0 because the three operations left the outbox for the one recovery copy.
  EXPECT_EQ(status.value().pending, 0);
  EXPECT_EQ(status.value().recoveries, 1);
  EXPECT_TRUE(status.value().restoring);
  EXPECT_FALSE(status.value().reconnect_required);
  EXPECT_EQ(count("sync_media"), 0);
  EXPECT_EQ(query_integer(*client.store, "SELECT COUNT(*) FROM sync_recovery_op"), 3);
  EXPECT_EQ(query_integer(*client.store, "SELECT SUM(client_seq) FROM sync_recovery_op"), outbox);
  // The new binding numbers its own operations from the start again.
  EXPECT_EQ(query_integer(*client.store, "SELECT last_client_seq FROM sync_binding"), 0);

  auto items = client.credentials->items();
  EXPECT_EQ(items.count(old_device), 0u) << "the old credential goes after the commit";
  // The credential in use is keyed by the new device id.
  EXPECT_EQ(items.count(device_id()), 1u);

  // A second re-binding before the projection was saved: one pending copy, the newer.
  auto second = sync::reconnect(client.service, *client.store, kOrigin, library->issue_code());
  ASSERT_TRUE(second) << second.error().debug_text();
  // The second reconnect adds a copy rather than replacing the first, and only one of the two
  // stays pending.
  EXPECT_EQ(count("sync_recovery"), 2);
  EXPECT_EQ(query_integer(*client.store, "SELECT COUNT(*) FROM sync_recovery WHERE pending_projection=1"), 1);
  auto listed = sync::recoveries(*client.store);
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed.value().size(), 2u);
  // The newer copy holds 0 operations because the first reconnect had already emptied the outbox;
  // the older one holds the 3 unsent edits.
  EXPECT_EQ(listed.value()[0].operations, 0) << "newest first";
  EXPECT_EQ(listed.value()[1].operations, 3);
  // The pending flag must sit on the newest copy, matched by its id.
  EXPECT_EQ(query_integer(*client.store, "SELECT COUNT(*) FROM sync_recovery WHERE pending_projection=1 AND id='" +
                                             listed.value()[0].id + "'"),
            1);
}

TEST_F(PairingFixture, RecoveryCopiesMadeInOneMillisecondListTheLaterFirst) {
  // Equal times and ids in the order of making: only that order can put the later first.
  execute(*client.store,
          "INSERT INTO sync_recovery (id,created_at,library_id,device_id,old_epoch,new_epoch,cursor,document,"
          "pending_projection) VALUES ('a-first','2026-01-01T00:00:00.000Z','l','d',1,2,0,'{}',0),"
          "('b-second','2026-01-01T00:00:00.000Z','l','d',2,3,0,'{}',0)");
  auto listed = sync::recoveries(*client.store);
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed.value().size(), 2u);
  EXPECT_EQ(listed.value()[0].id, "b-second");
  EXPECT_EQ(listed.value()[1].id, "a-first");
}

TEST_F(PairingFixture, AReconnectFailingAtItsCommitChangesNothing) {
  bind_with_unsent_edits();
  execute(*client.store, "INSERT INTO sync_restore_guard VALUES (1)");
  std::string old_device = device_id();
  // The trigger makes the reconnect's update of sync_remote fail, and the checks below require
  // every other change of that reconnect to be undone with it.
  execute(*client.store, "CREATE TEMP TRIGGER refuse BEFORE UPDATE ON sync_remote BEGIN SELECT RAISE(ABORT, 'x'); END");
  auto failed = sync::reconnect(client.service, *client.store, kOrigin, library->issue_code());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, SyncError::Kind::Queue);
  EXPECT_EQ(count("sync_outbox"), 3);
  // The restore guard row inserted above survives, so the failed reconnect did not clear it.
  EXPECT_EQ(count("sync_restore_guard"), 1);
  EXPECT_EQ(count("sync_recovery"), 0);
  EXPECT_EQ(device_id(), old_device);
  auto items = client.credentials->items();
  ASSERT_EQ(items.size(), 1u);
  // Exactly one credential, keyed by the old device: any credential stored for the new device was
  // removed again, and the old one was kept.
  EXPECT_EQ(items.begin()->first, old_device);
}

TEST_F(PairingFixture, ARebindingFindsTheBindingChangedSinceItWasRead) {
  bind_with_unsent_edits();
  auto remote = client.store->with_connection(
      [](platform::sqlite::Connection& connection) -> Result<sync::Remote, StoreError> {
        // value() is dereferenced unchecked; bind_with_unsent_edits guarantees that a binding
        // exists to read.
        return ok(*sync::read_remote(connection).value());
      });
  ASSERT_TRUE(remote);
  // Bumping sync_epoch after the read leaves the test's Remote stale, so rebind must refuse with
  // Changed and keep the outbox.
  execute(*client.store, "UPDATE sync_binding SET sync_epoch=sync_epoch+1");
  Identity fresh{std::string(kLibraryId), "Team library", "00000000-0000-4000-8000-000000000077", 2, 0};
  auto rebound = sync::rebind(*client.store, remote.value(), kOrigin, fresh, 0, {});
  ASSERT_FALSE(rebound);
  EXPECT_EQ(rebound.error().kind, SyncError::Kind::Changed);
  EXPECT_EQ(count("sync_outbox"), 3);
}

TEST_F(PairingFixture, RecoveryExportAndDocument) {
  bind_with_unsent_edits();
  ASSERT_TRUE(sync::reconnect(client.service, *client.store, kOrigin, library->issue_code()));
  auto listed = sync::recoveries(*client.store);
  ASSERT_TRUE(listed && listed.value().size() == 1);
  const std::string id = listed.value()[0].id;

  StringWriter file;
  sync::BufferedWriter writer(file);
  ASSERT_TRUE(sync::export_recovery(*client.store, id, writer));
  std::istringstream lines(file.text);
  std::string line;
  std::vector<json::Value> read;
  while (std::getline(lines, line)) read.push_back(json::parse(line).value());
  // One header line plus one line per unsent operation: 1 + 3 = 4.
  ASSERT_EQ(read.size(), 4u);
  EXPECT_EQ(file.text.back(), '\n');
  EXPECT_EQ(file.text.substr(0, file.text.find('\n')),
            json::serialize(read[0])) << "compact, keys in byte order";
  EXPECT_EQ(read[0]["type"], "mivora_sync_recovery");
  EXPECT_EQ(read[0]["version"], 1);
  EXPECT_EQ(read[0]["id"], id);
  for (std::size_t index = 1; index < read.size(); ++index) {
    EXPECT_EQ(read[index]["type"], "operation");
    EXPECT_FALSE(read[index]["changes"].empty());
    if (index > 1) {
      // Operations follow in rising client_seq order.
      EXPECT_LT(read[index - 1]["client_seq"], read[index]["client_seq"]);
    }
  }

  auto document = sync::recovery_document(*client.store, id);
  ASSERT_TRUE(document);
  // The recovery document is the workspace as last saved, holding the three notes m1 to m3.
  EXPECT_EQ(document.value()["objects"].size(), 3u);

  StringWriter nothing;
  sync::BufferedWriter unused(nothing);
  auto missing = sync::export_recovery(*client.store, "no-such-copy", unused);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, SyncError::Kind::RecoveryMissing);
  // A missing copy writes nothing, not even a header line.
  EXPECT_TRUE(nothing.text.empty());
  EXPECT_EQ(sync::recovery_document(*client.store, "no-such-copy").error().kind, SyncError::Kind::RecoveryMissing);
}

}  // namespace
}  // namespace mivora::sync_test
