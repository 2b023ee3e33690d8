/*
 * Holds the SQL batch that lays out the workspace database: the single-row workspace document and
 * its recovery versions, quick captures with optional details, and the sync state (binding,
 * outbox, remote shadow, issues, uploaded media, restore guard, and recovery snapshots with their
 * operations). Single-row tables pin their key with CHECK (id = 1), and every JSON column is
 * checked with json_valid, so the database itself refuses a malformed write.
 */
#include "store/storage_schema.h"

namespace mivora::storage {

const char* const kSchemaSql = R"sql(
PRAGMA journal_mode = WAL;
PRAGMA synchronous = FULL;
PRAGMA foreign_keys = ON;
CREATE TABLE IF NOT EXISTS workspace (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  revision INTEGER NOT NULL CHECK (revision > 0),
  document TEXT NOT NULL CHECK (json_valid(document))
);
CREATE TABLE IF NOT EXISTS workspace_recovery (
  revision INTEGER PRIMARY KEY,
  document TEXT NOT NULL CHECK (json_valid(document))
);
CREATE TABLE IF NOT EXISTS quick_capture (
  id TEXT PRIMARY KEY,
  body TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS quick_capture_details (
  id TEXT PRIMARY KEY REFERENCES quick_capture(id) ON DELETE CASCADE,
  details TEXT NOT NULL CHECK (json_valid(details)),
  original_hash TEXT
);
CREATE TABLE IF NOT EXISTS sync_binding (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  library_id TEXT NOT NULL,
  device_id TEXT NOT NULL,
  sync_epoch INTEGER NOT NULL CHECK (sync_epoch > 0),
  last_client_seq INTEGER NOT NULL CHECK (last_client_seq >= 0)
);
CREATE TABLE IF NOT EXISTS sync_outbox (
  client_seq INTEGER PRIMARY KEY CHECK (client_seq > 0),
  op_id TEXT NOT NULL UNIQUE,
  changes TEXT NOT NULL CHECK (json_valid(changes))
);
CREATE TABLE IF NOT EXISTS sync_remote (
  id INTEGER PRIMARY KEY CHECK (id = 1) REFERENCES sync_binding(id),
  origin TEXT NOT NULL,
  title TEXT NOT NULL,
  cursor INTEGER NOT NULL CHECK (cursor >= 0),
  shadow TEXT NOT NULL CHECK (json_valid(shadow))
);
CREATE TABLE IF NOT EXISTS sync_issue (
  client_seq INTEGER PRIMARY KEY,
  operation TEXT NOT NULL CHECK (json_valid(operation)),
  receipt TEXT NOT NULL CHECK (json_valid(receipt))
);
CREATE TABLE IF NOT EXISTS sync_media (
  hash TEXT PRIMARY KEY
);
CREATE TABLE IF NOT EXISTS sync_restore_guard (
  id INTEGER PRIMARY KEY CHECK (id = 1)
);
CREATE TABLE IF NOT EXISTS sync_recovery (
  id TEXT PRIMARY KEY,
  created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ','now')),
  library_id TEXT NOT NULL,
  device_id TEXT NOT NULL,
  old_epoch INTEGER NOT NULL,
  new_epoch INTEGER NOT NULL,
  cursor INTEGER NOT NULL,
  document TEXT NOT NULL CHECK (json_valid(document)),
  pending_projection INTEGER NOT NULL CHECK (pending_projection IN (0,1))
);
CREATE UNIQUE INDEX IF NOT EXISTS one_pending_sync_recovery ON sync_recovery(pending_projection)
  WHERE pending_projection=1;
CREATE TABLE IF NOT EXISTS sync_recovery_op (
  recovery_id TEXT NOT NULL REFERENCES sync_recovery(id),
  client_seq INTEGER NOT NULL,
  op_id TEXT NOT NULL,
  changes TEXT NOT NULL CHECK (json_valid(changes)),
  PRIMARY KEY(recovery_id, client_seq)
);
)sql";

}  // namespace mivora::storage
