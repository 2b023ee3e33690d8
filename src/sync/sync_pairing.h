// Binding a workspace to a server library: the first connection, the
// re-binding to a fresh device credential of the same library, and the
// recovery copies that keep whatever the old binding never sent.
//
// Credential order: the new credential is stored before the binding is
// recorded and removed again when recording fails; the old one is removed
// only after the new binding committed. So the keyring never lacks the
// credential of the binding the database holds.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <mivora/json_fwd.h>

#include "platform/files.h"
#include "sync/sync_service.h"

namespace mivora::sync {

// One recovery copy as listed; JSON keys in declaration order.
struct RecoverySummary {
  std::string id;
  std::string created_at;
  std::int64_t old_epoch = 0;
  std::int64_t new_epoch = 0;
  std::int64_t operations = 0;
};
json::Value to_json(const RecoverySummary& summary);

SyncResult<SyncStatus> connect(SyncService& service, Store& store, std::string_view address,
                               std::string_view entered);
SyncResult<SyncStatus> reconnect(SyncService& service, Store& store, std::string_view address,
                                 std::string_view entered);

// The new credential must be a fresh device of the bound library.
SyncResult<void> validate_rebinding(const Remote& remote, const Identity& identity);

// Moves the binding to the identity's device in one immediate transaction,
// keeping the unsent operations and the saved document as a recovery copy;
// on failure nothing changes. `remote` is the binding read before the
// network steps: a binding changed since then fails with Changed.
SyncResult<void> rebind(Store& store, const Remote& remote, std::string_view origin, const Identity& identity,
                        std::int64_t cursor, const EntityMap& snapshot);

// Newest first.
SyncResult<std::vector<RecoverySummary>> recoveries(Store& store);
SyncResult<json::Value> recovery_document(Store& store, std::string_view id);

// Buffers writes to a file in pieces of 8 KiB.
class BufferedWriter {
 public:
  explicit BufferedWriter(platform::files::Writer& target) : target_(target) {}
  platform::files::IoResult<void> write(std::string_view text);
  platform::files::IoResult<void> flush();

 private:
  static constexpr std::size_t kCapacity = 8192;
  platform::files::Writer& target_;
  std::array<char, kCapacity> buffer_{};
  std::size_t used_ = 0;
};

// Writes the copy's header line and one line per operation, JSON Lines.
SyncResult<void> export_recovery(Store& store, std::string_view id, BufferedWriter& writer);

}  // namespace mivora::sync
