// The local half of the sync client: the one lock that serialises every
// operation talking to the server, the binding of the workspace to a server
// library as the sync tables record it, the status and issue reads the front
// end polls, and the seams through which operations reach the server and the
// credential store.
//
// Lock order: the service's lock, then the store's connection lock. The
// store's lock is held only around SQL, never while a request is in flight,
// so saves go on while an operation waits for the server.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <mivora/entity_map.h>
#include <mivora/json_fwd.h>

#include "media/media.h"
#include "platform/sqlite.h"
#include "store/storage.h"
#include "sync/sync_error.h"
#include "sync/sync_wire.h"

namespace mivora::sync {

// The bound remote as one operation reads it.
struct Remote {
  std::string library_id;
  std::string origin;
  std::string device_id;
  std::int64_t sync_epoch = 0;
  std::int64_t cursor = 0;
  EntityMap shadow;
};

// What the front end polls; JSON keys in declaration order.
struct SyncStatus {
  std::string title;
  std::int64_t pending = 0;
  std::int64_t issues = 0;
  std::string origin;
  std::int64_t recoveries = 0;
  bool restoring = false;
  bool reconnect_required = false;
};
json::Value to_json(const SyncStatus& status);

// One operation the server refused or found in conflict.
struct SyncIssue {
  std::int64_t id = 0;
  json::Value operation;
  json::Value receipt;
};
json::Value to_json(const SyncIssue& issue);

inline constexpr std::size_t kIssuesPerPage = 20;

// One server as an operation sees it: the requests of the protocol, with the
// address and credential it was built from. Built by a Servers, used by one
// operation on one thread, dropped when the operation ends.
class ServerLink {
 public:
  virtual ~ServerLink() = default;

  // The validated address in its stored text form (with its trailing "/").
  virtual std::string origin() const = 0;
  // The device credential the link sends.
  virtual const std::string& credential() const = 0;

  virtual SyncResult<Identity> identity() = 0;
  // The full snapshot, with its retries.
  virtual SyncResult<FullSnapshot> snapshot(std::int64_t sync_epoch) = 0;
  // Sends one operation (as a command request or by resumable upload); the
  // server's receipt as received, unchecked, null when the answer held none.
  virtual SyncResult<json::Value> push(const Operation& operation, std::int64_t sync_epoch) = 0;
  // One page of the change feed after `after`.
  virtual SyncResult<Feed> changes(std::int64_t sync_epoch, std::int64_t after) = 0;
  // Makes sure the server holds the originals the changes newly reference.
  virtual SyncResult<void> send_originals(const MediaStore& media, Store& store,
                                          const std::vector<Change>& changes) = 0;
  // Brings the shadow's originals to both sides; the count neither side has.
  virtual SyncResult<std::uint64_t> reconcile_originals(const MediaStore& media, Store& store,
                                                        const EntityMap& shadow) = 0;
};

// Builds links: from what the user entered (pairing when the text is a
// pairing code), or from the stored origin and a kept credential.
class Servers {
 public:
  virtual ~Servers() = default;
  virtual SyncResult<std::unique_ptr<ServerLink>> pair(std::string_view address, std::string_view entered) = 0;
  virtual SyncResult<std::unique_ptr<ServerLink>> open(std::string_view origin, std::string credential) = 0;
};

// The device credential kept per device id in the system's secret store;
// never anywhere in the clear.
class Credentials {
 public:
  virtual ~Credentials() = default;
  // Keychain when the secret store refuses.
  virtual SyncResult<void> store(std::string_view device_id, std::string_view credential) = 0;
  virtual SyncResult<std::string> read(std::string_view device_id) = 0;
  // Best effort: callers never look at the outcome.
  virtual void remove(std::string_view device_id) = 0;
};

// Managed state: the lock that lets one of connect, reconnect and a cycle
// run at a time, and the seams those operations use.
class SyncService {
 public:
  SyncService(std::shared_ptr<Servers> servers, std::shared_ptr<Credentials> credentials);

  // Held for a whole operation. An operation that ended by an exception while
  // holding it leaves the service refusing with Changed, as a poisoned lock.
  class Hold {
   public:
    ~Hold();
    Hold(Hold&&) = delete;

   private:
    friend class SyncService;
    explicit Hold(SyncService& service);
    SyncService& service_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_;
  };
  SyncResult<std::unique_ptr<Hold>> hold();

  Servers& servers() { return *servers_; }
  Credentials& credentials() { return *credentials_; }

 private:
  std::mutex mutex_;
  bool poisoned_ = false;  // guarded by mutex_
  std::shared_ptr<Servers> servers_;
  std::shared_ptr<Credentials> credentials_;
};

// Runs `work(connection)` under the store's lock; `work` answers a
// SyncResult. A broken store counts as a poisoned lock: Changed.
template <typename T, typename Work>
SyncResult<T> with_store(Store& store, Work&& work) {
  auto outcome = store.with_connection(
      [&](platform::sqlite::Connection& connection) -> Result<SyncResult<T>, StoreError> {
        return ok(work(connection));
      });
  if (!outcome) return err(SyncError::of(SyncError::Kind::Changed));
  return std::move(outcome).value();
}

// An immediate transaction that rolls back unless committed, on every path
// out of the scope that began it.
class ImmediateTransaction {
 public:
  static SyncResult<std::unique_ptr<ImmediateTransaction>> begin(platform::sqlite::Connection& connection);
  ~ImmediateTransaction();
  ImmediateTransaction(const ImmediateTransaction&) = delete;
  ImmediateTransaction& operator=(const ImmediateTransaction&) = delete;
  SyncResult<void> commit();

 private:
  explicit ImmediateTransaction(platform::sqlite::Connection& connection) : connection_(connection) {}
  platform::sqlite::Connection& connection_;
  bool open_ = true;
};

SyncResult<std::optional<Remote>> read_remote(platform::sqlite::Connection& connection);

// Whether the map is that of a new, untouched workspace.
bool blank(const EntityMap& map);

// The first binding, in one immediate transaction; nothing stays on failure.
SyncResult<void> initialize(Store& store, std::string_view origin, const Identity& identity,
                            std::int64_t cursor, const EntityMap& snapshot);

// None when the workspace is not bound.
SyncResult<std::optional<SyncStatus>> status(Store& store);
// At most kIssuesPerPage issues with an id above `after`, ascending.
SyncResult<std::vector<SyncIssue>> issues(Store& store, std::int64_t after);

// Helpers shared by the sync modules.
SyncError queue_error(const platform::sqlite::Error& error);
// The status of a binding that must exist: NotConnected when it does not.
SyncResult<SyncStatus> bound_status(Store& store);

}  // namespace mivora::sync
