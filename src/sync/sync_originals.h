// The media originals that synced entities refer to, moved between the media
// library and the sync server by hash: the originals an operation newly
// references go up before the operation does, and after each completed pull
// every original the shadow references is made present on both sides where
// either side has it. `sync_media` remembers which hashes the server is known
// to hold, so a steady workspace sends no request for them.
//
// Called inside a sync cycle, under the sync service's lock. The store's
// connection lock is taken for each `sync_media` statement alone, never while
// a request is in flight. Nothing here throws.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <mivora/changes.h>
#include <mivora/entity_map.h>

#include "sync/sync_api.h"
#include "sync/sync_error.h"

namespace mivora {
class MediaStore;
class Store;
}  // namespace mivora

namespace mivora::sync {

// The hashes the changes newly reference, in byte order, each once.
std::vector<std::string> new_references(const std::vector<Change>& changes);
// The hashes the entities reference, in byte order, each once.
std::vector<std::string> referenced_originals(const EntityMap& entities);

// Records that the server holds `hash`.
SyncResult<void> confirm_original(Store& store, std::string_view hash);
// Whether the server is known to hold `hash`.
SyncResult<bool> confirmed_original(Store& store, std::string_view hash);

// Makes sure the server holds every original the changes newly reference,
// confirming each; the first failure ends it (confirmations made stay).
SyncResult<void> send_operation_originals(Api& api, const MediaStore& media, Store& store,
                                          const std::vector<Change>& changes);
// Uploads the local originals of the shadow the server is not known to hold
// and downloads those missing locally; the result is the number of originals
// that neither side has.
SyncResult<std::uint64_t> reconcile_originals(Api& api, const MediaStore& media, Store& store,
                                              const EntityMap& shadow);

}  // namespace mivora::sync
