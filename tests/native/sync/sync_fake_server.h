// An in-memory sync server for the sync client's tests: one library that
// several clients pair with, which applies commands whose "before" values
// still hold, answers a conflict otherwise, echoes every commit in its feed,
// remembers each receipt by op_id so a resent operation gets its first
// answer, and lets a test inject a fault before or after any request. Its
// state can be written to and read from JSON, so a library outlives a
// process that a test kills.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <mivora/changes.h>
#include <mivora/json.h>

#include "media/media.h"
#include "sync/sync_service.h"

namespace mivora::sync_test {

using sync::Event;
using sync::Feed;
using sync::FullSnapshot;
using sync::Identity;
using sync::Operation;
using sync::SyncError;
using sync::SyncResult;

// Every identity answer names this one library, whichever device asks.
inline constexpr std::string_view kLibraryId = "0f0e0d0c-0b0a-4908-8706-050403020100";
// Pairing and reopening compare the address to this text exactly; any other text, even one
// differing only by the trailing slash, gets InvalidServer.
inline constexpr std::string_view kOrigin = "https://sync.example.test/";

// Where a request stands when a fault is asked for.
enum class Stage { Before, After };

// What a fault does to one request.
struct Fault {
  // The request fails with this error (before: the server never sees it;
  // after: the server did its work and the answer was lost).
  std::optional<SyncError::Kind> error;
  // Replaces the receipt or feed page the server would answer.
  std::function<void(json::Value& receipt)> receipt;
  // The receipt hook runs only on a push answer and the page hook only on a changes answer, both
  // only at the After stage and only when error is empty, since an error answer returns first.
  std::function<void(Feed& page)> page;
};

// Every public method takes mutex_, so clients on several threads see one order of commits; each
// change to the state calls changed() before returning, and restore reads back the JSON layout
// that changed() writes.
class FakeLibrary {
 public:
  std::string title = "Team library";
  // Snapshot, feed and push compare the caller's epoch with this one and answer SnapshotRequired
  // on any mismatch, so raising it sends every client back to a snapshot.
  std::int64_t epoch = 1;
  // The most events one feed page holds: with 3 and seven events after 0, the first page carries
  // events 1 to 3 and sets more.
  std::size_t page_events = 3;
  // Asked for each request by name ("identity", "snapshot", "push",
  // "changes") and stage; none lets it pass.
  std::function<std::optional<Fault>(std::string_view request, Stage stage)> faults;

  // A new pairing code for a fresh device.
  std::string issue_code() {
    // codes_ counts every code ever issued, so codes run "pair1.code1", "pair1.code2" and so on
    // and never repeat; their "pair1." start is what makes FakeServers::pair route them here.
    std::lock_guard lock(mutex_);
    std::string code = "pair1.code" + std::to_string(++codes_);
    codes_open_.insert(code);
    changed();
    return code;
  }

  SyncResult<std::string> pair(std::string_view code) {
    std::lock_guard lock(mutex_);
    // erase returns 0 for an unknown or already used code, so each code pairs exactly one device.
    if (!codes_open_.erase(std::string(code))) return err(SyncError::of(SyncError::Kind::Unauthorized));
    ++devices_issued_;
    std::string token = "token-" + std::to_string(devices_issued_);
    char device[37];
    // The device count is zero-padded to twelve digits in a UUID-like text of 36 characters plus
    // the terminator; the third device gets "00000000-0000-4000-8000-000000000003".
    std::snprintf(device, sizeof device, "00000000-0000-4000-8000-%012d", devices_issued_);
    devices_[token] = Device{device, 0};
    changed();
    return ok(token);
  }

  SyncResult<Identity> identity(const std::string& token) {
    std::lock_guard lock(mutex_);
    auto device = devices_.find(token);
    if (device == devices_.end()) return err(SyncError::of(SyncError::Kind::Unauthorized));
    // last_client_seq tells the device the highest client_seq of its operations that the server
    // answered, conflicts included.
    return ok(Identity{std::string(kLibraryId), title, device->second.id, epoch, device->second.last_client_seq});
  }

  SyncResult<FullSnapshot> snapshot(std::int64_t sync_epoch) {
    std::lock_guard lock(mutex_);
    if (sync_epoch != epoch) return err(SyncError::of(SyncError::Kind::SnapshotRequired));
    // The second value is the number of events, which equals the server_seq of the last one since
    // sequences are dense from 1, so a feed read after it starts with the next event.
    return ok(FullSnapshot{entities_, static_cast<std::int64_t>(events_.size())});
  }

  json::Value push(const std::string& token, const Operation& operation) {
    std::lock_guard lock(mutex_);
    // A resent op_id gets its stored receipt back, accepted or conflict, without rechecking or
    // reapplying, even if the library changed meanwhile; the lookup is by op_id alone, not by
    // token.
    if (auto earlier = receipts_.find(operation.op_id); earlier != receipts_.end()) return earlier->second;
    json::Value receipt = {{"op_id", operation.op_id}, {"client_seq", operation.client_seq}};
    for (const Change& change : operation.changes) {
      auto current = entities_.find(change.key);
      bool held = current != entities_.end();
      // With a before value the entity must exist and be equal to it; without one the change is a
      // creation and the entity must be absent, so creating an existing key conflicts.
      bool same = change.before ? held && json::equal(current->second, *change.before) : !held;
      if (!same) {
        receipt["status"] = "conflict";
        receipt["code"] = "stale_before";
        receipt["entity"] = change.key;
        receipt["current"] = held ? current->second : json::Value(nullptr);
        // The first stale change ends the check and no change of the operation is applied; the
        // receipt carries the entity's current value, or null when it is absent.
        return remember(token, operation, std::move(receipt));
      }
    }
    // All changes are applied only after every one passed, so an operation commits whole or not at
    // all.
    overlay(entities_, operation.changes);
    // Each commit becomes one event numbered size + 1, giving sequences 1, 2, 3 with no gaps,
    // which changes() relies on to index events_ by seq - 1.
    events_.push_back(Event{static_cast<std::int64_t>(events_.size()) + 1, operation.changes, false});
    receipt["status"] = "accepted";
    return remember(token, operation, std::move(receipt));
  }

  SyncResult<Feed> changes(std::int64_t sync_epoch, std::int64_t after) {
    std::lock_guard lock(mutex_);
    // next_after starts at the caller's after, so a page with no events tells the client to ask
    // again from the same point.
    Feed page{epoch, after, false, {}};
    if (sync_epoch != epoch) return err(SyncError::of(SyncError::Kind::SnapshotRequired));
    for (std::int64_t seq = after + 1; seq <= static_cast<std::int64_t>(events_.size()); ++seq) {
      // The size is checked before the next event is added, so more is set only when at least one
      // further event exists: with seven events, page_events 3 and after 3, the page carries 4 to
      // 6, sets more at seq 7 and has next_after 6.
      if (page.changes.size() == page_events) {
        page.more = true;
        break;
      }
      page.changes.push_back(events_[static_cast<std::size_t>(seq - 1)]);
      page.next_after = seq;
    }
    return ok(std::move(page));
  }

  // A marker event: clients must take a fresh snapshot from here.
  void mark_snapshot() {
    std::lock_guard lock(mutex_);
    // The marker takes the next sequence like any commit but carries no changes.
    events_.push_back(Event{static_cast<std::int64_t>(events_.size()) + 1, std::nullopt, true});
    changed();
  }

  // Called with the whole state after every change, before it is answered,
  // as a server commits before it replies.
  std::function<void(const json::Value& state)> persist;

  // Events are replaced, while devices are written over by token; each event is read as
  // [server_seq, changes or null, snapshot flag], the layout changed() writes, and restore itself
  // calls no persist.
  void restore(const json::Value& state) {
    std::lock_guard lock(mutex_);
    codes_ = state["codes"];
    devices_issued_ = state["devices_issued"];
    codes_open_ = state["codes_open"].get<std::set<std::string>>();
    for (const auto& [token, device] : state["devices"].items()) devices_[token] = Device{device[0], device[1]};
    entities_ = state["entities"].get<EntityMap>();
    events_.clear();
    for (const json::Value& event : state["events"]) {
      std::optional<std::vector<Change>> changes;
      if (!event[1].is_null()) changes = changes_from_json(event[1]).value();
      events_.push_back(Event{event[0], std::move(changes), event[2]});
    }
    receipts_ = state["receipts"].get<std::map<std::string, json::Value>>();
  }

  // A copy taken under the lock, so a test can compare it while clients keep pushing.
  EntityMap entities() {
    std::lock_guard lock(mutex_);
    return entities_;
  }

 private:
  struct Device {
    std::string id;
    std::int64_t last_client_seq = 0;
  };

  // max keeps last_client_seq from falling when an older operation arrives after a newer one.
  json::Value remember(const std::string& token, const Operation& operation, json::Value receipt) {
    receipts_[operation.op_id] = receipt;
    Device& device = devices_[token];
    device.last_client_seq = std::max(device.last_client_seq, operation.client_seq);
    // Persisted before the receipt is returned, so a killed process never answered anything that
    // its saved state lacks.
    changed();
    return receipt;
  }

  // Devices are saved as token to [id, last_client_seq] and events as [server_seq, changes or
  // null, snapshot flag], positions that restore reads back by index.
  void changed() {
    if (!persist) return;
    json::Value devices = json::Value::object();
    for (const auto& [token, device] : devices_) devices[token] = json::Value::array({device.id, device.last_client_seq});
    json::Value events = json::Value::array();
    for (const Event& event : events_) {
      events.push_back(json::Value::array(
          {event.server_seq, event.workspace ? changes_to_json(*event.workspace) : json::Value(nullptr),
           event.workspace_snapshot}));
    }
    persist({{"codes", codes_}, {"devices_issued", devices_issued_}, {"codes_open", codes_open_},
             {"devices", std::move(devices)}, {"entities", json::Value(entities_)}, {"events", std::move(events)},
             {"receipts", json::Value(receipts_)}});
  }

  // Guards every field below; remember and changed take no lock and run only from methods that
  // hold it.
  std::mutex mutex_;
  int codes_ = 0;
  int devices_issued_ = 0;
  std::set<std::string> codes_open_;
  // Keyed by the bearer token, which is all a link presents.
  std::map<std::string, Device> devices_;
  EntityMap entities_;
  std::vector<Event> events_;
  // Keyed by op_id; holds the first receipt of every operation, conflicts included.
  std::map<std::string, json::Value> receipts_;
};

// One client's view of the library, with the faults applied around each call.
class FakeLink final : public sync::ServerLink {
 public:
  // Many links may share one library; the token alone decides which device a call speaks for.
  FakeLink(std::shared_ptr<FakeLibrary> library, std::string token)
      : library_(std::move(library)), token_(std::move(token)) {}

  std::string origin() const override { return std::string(kOrigin); }
  const std::string& credential() const override { return token_; }

  SyncResult<Identity> identity() override {
    return around<Identity>("identity", [&] { return library_->identity(token_); });
  }
  SyncResult<FullSnapshot> snapshot(std::int64_t sync_epoch) override {
    return around<FullSnapshot>("snapshot", [&] { return library_->snapshot(sync_epoch); });
  }
  // pushes counts every call, including those that fail by a fault or an epoch mismatch.
  SyncResult<json::Value> push(const Operation& operation, std::int64_t sync_epoch) override {
    ++pushes;
    return around<json::Value>("push", [&]() -> SyncResult<json::Value> {
      // The epoch is checked inside the wrapped call, so a Before fault fails the push first, and
      // a mismatch returns an error that skips the After stage.
      if (sync_epoch != library_->epoch) return err(SyncError::of(SyncError::Kind::SnapshotRequired));
      return ok(library_->push(token_, operation));
    });
  }
  SyncResult<Feed> changes(std::int64_t sync_epoch, std::int64_t after) override {
    ++pages;
    return around<Feed>("changes", [&] { return library_->changes(sync_epoch, after); });
  }
  // Originals are left out here: sending succeeds without transfer and reconciling reports nothing
  // missing.
  SyncResult<void> send_originals(const MediaStore&, Store&, const std::vector<Change>&) override { return ok(); }
  SyncResult<std::uint64_t> reconcile_originals(const MediaStore&, Store&, const EntityMap&) override {
    return ok(std::uint64_t{0});
  }

  int pushes = 0;
  int pages = 0;

 private:
  // A Before fault with only hooks and no error is ignored; a failed call is returned as is; an
  // After error drops an answer whose work the library has already committed, so a pushed
  // operation is recorded though the client sees a failure, and its resend gets the stored
  // receipt.
  template <typename T, typename Call>
  SyncResult<T> around(std::string_view request, Call call) {
    if (auto fault = fault_at(request, Stage::Before); fault && fault->error) return err(SyncError::of(*fault->error));
    auto answer = call();
    if (!answer) return answer;
    auto fault = fault_at(request, Stage::After);
    if (!fault) return answer;
    if (fault->error) return err(SyncError::of(*fault->error));
    // if constexpr keeps each hook to the answer type it takes; After faults on identity and
    // snapshot can only fail the request.
    if constexpr (std::is_same_v<T, json::Value>) {
      if (fault->receipt) fault->receipt(answer.value());
    }
    if constexpr (std::is_same_v<T, Feed>) {
      if (fault->page) fault->page(answer.value());
    }
    return answer;
  }

  std::optional<Fault> fault_at(std::string_view request, Stage stage) {
    // With no faults hook set, every request passes untouched.
    return library_->faults ? library_->faults(request, stage) : std::nullopt;
  }

  std::shared_ptr<FakeLibrary> library_;
  std::string token_;
};

class FakeServers final : public sync::Servers {
 public:
  explicit FakeServers(std::shared_ptr<FakeLibrary> library) : library_(std::move(library)) {}

  // pairings counts every attempt, including those that fail.
  SyncResult<std::unique_ptr<sync::ServerLink>> pair(std::string_view address, std::string_view entered) override {
    ++pairings;
    if (address != kOrigin) return err(SyncError::of(SyncError::Kind::InvalidServer));
    std::string token(entered);
    // Text starting with "pair1." is a pairing code traded for a new token; any other text is used
    // as a token as it stands and is checked only by later calls.
    if (entered.starts_with("pair1.")) {
      auto paired = library_->pair(entered);
      if (!paired) return err(paired.error());
      token = std::move(paired).value();
    }
    return ok(std::unique_ptr<sync::ServerLink>(std::make_unique<FakeLink>(library_, std::move(token))));
  }
  SyncResult<std::unique_ptr<sync::ServerLink>> open(std::string_view origin, std::string credential) override {
    if (origin != kOrigin) return err(SyncError::of(SyncError::Kind::InvalidServer));
    // The credential is not checked here; an unknown one fails at identity with Unauthorized.
    return ok(std::unique_ptr<sync::ServerLink>(std::make_unique<FakeLink>(library_, std::move(credential))));
  }

  int pairings = 0;

 private:
  std::shared_ptr<FakeLibrary> library_;
};

// Credentials kept in memory, with a switch that makes storing fail.
class MemoryCredentials final : public sync::Credentials {
 public:
  SyncResult<void> store(std::string_view device_id, std::string_view credential) override {
    std::lock_guard lock(mutex_);
    // With refuse_store set, nothing is written, so an earlier credential for the device stays.
    if (refuse_store) return err(SyncError::of(SyncError::Kind::Keychain));
    items_[std::string(device_id)] = std::string(credential);
    return ok();
  }
  SyncResult<std::string> read(std::string_view device_id) override {
    std::lock_guard lock(mutex_);
    auto item = items_.find(std::string(device_id));
    // A device with no stored credential fails as Keychain too, the same kind as a refused store.
    if (item == items_.end()) return err(SyncError::of(SyncError::Kind::Keychain));
    return ok(item->second);
  }
  void remove(std::string_view device_id) override {
    std::lock_guard lock(mutex_);
    // Removing an absent device does nothing.
    items_.erase(std::string(device_id));
  }
  std::map<std::string, std::string> items() {
    std::lock_guard lock(mutex_);
    return items_;
  }

  bool refuse_store = false;

 private:
  std::mutex mutex_;
  std::map<std::string, std::string> items_;
};

// A document holding one note per (id, title), each with a card on the
// root board.
inline json::Value notes_document(const std::map<std::string, std::string>& notes) {
  json::Value objects = json::Value::object();
  json::Value placements = json::Value::array();
  int column = 0;
  for (const auto& [id, title] : notes) {
    objects[id] = json::Value{{"id", id}, {"kind", "note"}, {"role", "note"}, {"title", title}, {"body", "Body of " + id}};
    // Placements follow the map's key order, ten units apart on x: notes {"a", "b"} give card "pa"
    // at x 0 and "pb" at x 10; an empty map gives a document with no objects and no cards.
    placements.push_back({{"id", "p" + id}, {"objectId", id}, {"x", 10 * column++}, {"y", 0}, {"w", 240}, {"h", 160}, {"rotation", 0}});
  }
  return {{"version", 1}, {"boardTitle", "Research board"}, {"objects", std::move(objects)},
          {"placements", std::move(placements)}, {"edges", json::Value::array()}};
}

}  // namespace mivora::sync_test
