/*
 * Adapts the sync service's seams to real implementations. ApiServers builds an Api through
 * Api::connect when pairing, or through Api::create for a stored origin and credential, and wraps
 * it in an ApiLink. Each ApiLink method forwards to the matching Api call, or to the originals
 * helpers with that same Api. KeyringCredentials keeps the device credential in the platform
 * keyring under the device id. A failed construction is handed back unchanged, so a link only ever
 * exists over an Api that was created.
 */
#include "sync/sync_connections.h"

#include <utility>

#include <mivora/json.h>

#include "platform/keyring.h"
#include "sync/sync_originals.h"

namespace mivora::sync {

namespace {

// Owns one Api for the link's whole life; every call made through the link uses that one Api.
class ApiLink final : public ServerLink {
 public:
  explicit ApiLink(Api api) : api_(std::move(api)) {}

  std::string origin() const override { return api_.origin(); }
  const std::string& credential() const override { return api_.token(); }
  SyncResult<Identity> identity() override { return api_.request(); }
  // Goes through Api::snapshot, so its retries while the answer is SnapshotRequired apply here
  // too.
  SyncResult<FullSnapshot> snapshot(std::int64_t sync_epoch) override { return api_.snapshot(sync_epoch); }
  SyncResult<json::Value> push(const Operation& operation, std::int64_t sync_epoch) override {
    return api_.push_operation(operation, sync_epoch);
  }
  SyncResult<Feed> changes(std::int64_t sync_epoch, std::int64_t after) override {
    return api_.changes(sync_epoch, after);
  }
  SyncResult<void> send_originals(const MediaStore& media, Store& store,
                                  const std::vector<Change>& changes) override {
    return send_operation_originals(api_, media, store, changes);
  }
  SyncResult<std::uint64_t> reconcile_originals(const MediaStore& media, Store& store,
                                                const EntityMap& shadow) override {
    return sync::reconcile_originals(api_, media, store, shadow);
  }

 private:
  Api api_;
};

class ApiServers final : public Servers {
 public:
  // Every Api this factory builds gets a copy of these settings.
  explicit ApiServers(ApiSettings settings) : settings_(std::move(settings)) {}

  SyncResult<std::unique_ptr<ServerLink>> pair(std::string_view address, std::string_view entered) override {
    return linked(Api::connect(address, entered, settings_));
  }
  SyncResult<std::unique_ptr<ServerLink>> open(std::string_view origin, std::string credential) override {
    return linked(Api::create(origin, std::move(credential), settings_));
  }

 private:
  // An error from create or connect is returned as it is and no link is made; a success moves the
  // Api into a new ApiLink, held as a ServerLink.
  static SyncResult<std::unique_ptr<ServerLink>> linked(SyncResult<Api> api) {
    if (!api) return err(api.error());
    return ok(std::unique_ptr<ServerLink>(std::make_unique<ApiLink>(std::move(api).value())));
  }

  ApiSettings settings_;
};

class KeyringCredentials final : public Credentials {
 public:
  SyncResult<void> store(std::string_view device_id, std::string_view credential) override {
    // A false return from the keyring becomes Keychain, and no other store is tried.
    if (!platform::keyring::store(device_id, credential)) return err(keychain());
    return ok();
  }
  SyncResult<std::string> read(std::string_view device_id) override {
    auto found = platform::keyring::lookup(device_id);
    // An empty lookup, whatever its cause, becomes Keychain.
    if (!found) return err(keychain());
    return ok(std::move(found).value());
  }
  // The keyring's outcome is not reported to the caller.
  void remove(std::string_view device_id) override { platform::keyring::remove(device_id); }

 private:
  static SyncError keychain() { return SyncError::of(SyncError::Kind::Keychain); }
};

}  // namespace

std::shared_ptr<Servers> api_servers(ApiSettings settings) {
  return std::make_shared<ApiServers>(std::move(settings));
}

std::shared_ptr<Credentials> keyring_credentials() { return std::make_shared<KeyringCredentials>(); }

}  // namespace mivora::sync
