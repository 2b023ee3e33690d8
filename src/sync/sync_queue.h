// What a save leaves behind for the sync client, in the save's own
// transaction: one outbox operation per local save of a bound workspace, or,
// while a recovery copy waits for its projection, one recovery operation.
//
// Every function here runs on a connection that the caller has locked, with
// the save's transaction open; none takes the store's lock. The sync client
// queues its own operations through queue_operation.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <mivora/json_fwd.h>
#include <mivora/lib.h>
#include <mivora/result.h>

#include "platform/sqlite.h"
#include "store/store_error.h"

namespace mivora::storage {

// The id of the recovery copy whose projection no synced save has stored yet.
Result<std::optional<std::string>, StoreError> pending_sync_recovery(
    platform::sqlite::Connection& connection);

// Queues the changes from `previous` (nullptr: none) to `document` as the
// next outbox operation when the workspace is bound; from nothing when the
// binding is fresh (shadow "{}" and an empty outbox). Nothing is queued when
// the workspace is not bound or no entity changed. LocalOnlyMedia when a
// change brings in an original of `media_folder` over 64 MiB, which only
// local workspaces may hold. `worked_out`, when given, is
// difference(flatten(previous), flatten(document)), computed by the caller
// before it took the lock.
Result<void, StoreError> queue_synced_edit(platform::sqlite::Connection& connection,
                                           const std::optional<std::filesystem::path>& media_folder,
                                           const json::Value* previous,
                                           const json::Value& document,
                                           const std::vector<Change>* worked_out = nullptr);

// Inserts one outbox operation under a new version-4 UUID.
Result<void, StoreError> queue_operation(platform::sqlite::Connection& connection,
                                         std::int64_t client_seq,
                                         const std::vector<Change>& changes);

// Stores `document_text` as the pending recovery's document and records the
// changes from `previous` to `document`, when there are any, as its next
// recovery operation (numbered 1, 2, 3, ... per recovery). `worked_out` as
// for queue_synced_edit.
Result<void, StoreError> update_recovery(platform::sqlite::Connection& connection,
                                         std::string_view recovery_id,
                                         std::string_view document_text,
                                         const json::Value* previous,
                                         const json::Value& document,
                                         const std::vector<Change>* worked_out = nullptr);

}  // namespace mivora::storage
