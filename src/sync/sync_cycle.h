// One sync cycle: push the outbox in order, pull the change feed into the
// shadow, bring the originals to both sides, and offer the front end a
// projection of the shadow onto the saved document.
//
// A cycle writes only the sync tables (and, through the originals transfer,
// the media library); the saved document is left to the front end's synced
// save. Every failure ends the cycle with one SyncError; whatever was
// committed before it stays, and the next cycle continues from there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include <mivora/json_fwd.h>

#include "media/media.h"
#include "store/storage.h"
#include "sync/sync_service.h"

namespace mivora::sync {

inline constexpr std::size_t kOperationsPerCycle = 20;
inline constexpr std::size_t kFeedPagesPerCycle = 20;

struct SyncCycle {
  SyncStatus status;
  std::optional<SavedWorkspace> projection;
  std::uint64_t missing_originals = 0;
};
// {"status", "projection", "missing_originals"}.
json::Value to_json(SyncCycle cycle);

// The whole cycle under the service's lock.
SyncResult<SyncCycle> run(SyncService& service, Store& store, const MediaStore& media);

// Push, pull and finish against a link already built for `remote`.
SyncResult<SyncCycle> exchange(Store& store, ServerLink& link, Remote remote, const MediaStore& media);

// The saved document with its content rebuilt from the shadow; none when
// nothing is saved, or (unless forced) when the shadow is empty or the saved
// content already matches it.
SyncResult<std::optional<SavedWorkspace>> projection(Store& store, const EntityMap& shadow, bool force);

}  // namespace mivora::sync
