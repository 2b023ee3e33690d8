/*
 * Moves media originals between the local media library and the sync server by content hash, and
 * records in sync_media each hash the server is known to hold. Hash lists are gathered from
 * changes or from the shadow's entities, then sorted and deduplicated through a std::set. Each
 * sync_media access takes the store connection for its one statement only. Store failures are
 * translated into the sync errors the cycle reports.
 */
#include "sync/sync_originals.h"

#include <set>

#include <mivora/media.h>

#include "media/media.h"
#include "platform/sqlite.h"
#include "store/storage.h"

namespace mivora::sync {

namespace {

namespace sqlite = platform::sqlite;
using Kind = SyncError::Kind;

// A store that broke under a lock is the sync layer's "poisoned lock".
SyncError from_store(const StoreError& error) {
  // A database failure with a SQLite cause becomes Queue carrying that same cause; other store
  // kinds map to Changed or travel as Store.
  if (error.kind == StoreError::Kind::Database) {
    if (const auto* cause = std::get_if<sqlite::Error>(&error.cause)) return SyncError::queue(*cause);
  }
  if (error.kind == StoreError::Kind::Unavailable) return SyncError::of(Kind::Changed);
  return SyncError::store(error);
}

}  // namespace

std::vector<std::string> new_references(const std::vector<Change>& changes) {
  std::set<std::string> hashes;
  for (const Change& change : changes) {
    for (const media::HashRef& reference : media::changed_hashes(change)) hashes.emplace(reference.hash);
  }
  return {hashes.begin(), hashes.end()};
}

std::vector<std::string> referenced_originals(const EntityMap& entities) {
  std::set<std::string> hashes;
  for (const auto& [key, value] : entities) {
    for (const media::HashRef& reference : media::entity_hashes(key, value)) hashes.emplace(reference.hash);
  }
  return {hashes.begin(), hashes.end()};
}

SyncResult<void> confirm_original(Store& store, std::string_view hash) {
  auto outcome = store.with_connection([&](sqlite::Connection& connection) -> Result<void, StoreError> {
    // OR IGNORE turns a repeated confirmation into a no-op, so the same hash may be confirmed on
    // every cycle.
    auto statement = sqlite::Statement::prepare(connection, "INSERT OR IGNORE INTO sync_media VALUES (?1)");
    if (!statement) return err(StoreError::database(statement.error()));
    if (auto bound = statement.value().bind_text(1, hash); !bound) return err(StoreError::database(bound.error()));
    if (auto ran = statement.value().run(); !ran) return err(StoreError::database(ran.error()));
    return ok();
  });
  if (!outcome) return err(from_store(outcome.error()));
  return ok();
}

SyncResult<bool> confirmed_original(Store& store, std::string_view hash) {
  auto outcome = store.with_connection([&](sqlite::Connection& connection) -> Result<bool, StoreError> {
    auto statement =
        sqlite::Statement::prepare(connection, "SELECT EXISTS (SELECT 1 FROM sync_media WHERE hash=?1)");
    if (!statement) return err(StoreError::database(statement.error()));
    if (auto bound = statement.value().bind_text(1, hash); !bound) return err(StoreError::database(bound.error()));
    auto row = statement.value().step();
    if (!row) return err(StoreError::database(row.error()));
    // EXISTS yields one row of 0 or 1; a missing row is still read as not confirmed.
    return ok(row.value() && statement.value().column_int64(0) != 0);
  });
  if (!outcome) return err(from_store(outcome.error()));
  return ok(outcome.value());
}

SyncResult<void> send_operation_originals(Api& api, const MediaStore& media, Store& store,
                                          const std::vector<Change>& changes) {
  // Uploads and then confirms each hash in byte order. A failed upload returns before its hash is
  // confirmed, and earlier hashes keep their confirmations.
  for (const std::string& hash : new_references(changes)) {
    if (auto sent = api.upload_original(media, hash); !sent) return sent;
    if (auto confirmed = confirm_original(store, hash); !confirmed) return confirmed;
  }
  return ok();
}

SyncResult<std::uint64_t> reconcile_originals(Api& api, const MediaStore& media, Store& store,
                                              const EntityMap& shadow) {
  std::uint64_t missing = 0;
  for (const std::string& hash : referenced_originals(shadow)) {
    // For shadow references a, b, c: a is local and confirmed, so it is skipped. b is local but
    // unconfirmed, so it is uploaded and confirmed. c is absent here and on the server, so it adds
    // one to missing, giving 1.
    if (media.has_file(hash)) {
      auto known = confirmed_original(store, hash);
      if (!known) return err(known.error());
      if (known.value()) continue;
      if (auto sent = api.upload_original(media, hash); !sent) return err(sent.error());
    } else {
      auto pulled = api.pull_original(media, hash);
      if (!pulled) return err(pulled.error());
      // A pull that finds nothing is counted and left unconfirmed, so the next reconcile tries it
      // again.
      if (!pulled.value()) {
        ++missing;
        continue;
      }
    }
    if (auto confirmed = confirm_original(store, hash); !confirmed) return err(confirmed.error());
  }
  return ok(missing);
}

}  // namespace mivora::sync
