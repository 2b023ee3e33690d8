/*
 * Binds a workspace to a sync server and keeps recovery copies when a binding is replaced. connect
 * and reconnect both hold the sync service, pair with the entered code, fetch a snapshot at the
 * server's epoch, and store the new device credential before writing the binding; if that write
 * fails, the new credential is removed. reconnect goes through rebind, which in one immediate
 * transaction copies the saved document and the outbox into the sync_recovery tables and resets
 * the sync tables for the new device and epoch. Recovery copies can then be listed, read back as a
 * document, or exported as JSON lines through BufferedWriter.
 */
#include "sync/sync_pairing.h"

#include <algorithm>
#include <cstring>
#include <variant>
#include <utility>

#include <mivora/json.h>

#include "archive/backup_format.h"

namespace mivora::sync {

namespace {

namespace sqlite = platform::sqlite;
namespace files = platform::files;

// Only the newest recovery copy stays marked as awaiting projection. Earlier marks are cleared
// before the new copy is inserted with pending_projection=1.
constexpr std::string_view kClearPendingSql =
    "UPDATE sync_recovery SET pending_projection=0 WHERE pending_projection=1";
// Copies the saved document straight from the workspace row. With no workspace row nothing is
// inserted, which rebind_in_transaction reports as Changed.
constexpr std::string_view kInsertRecoverySql =
    "INSERT INTO sync_recovery (id,library_id,device_id,old_epoch,new_epoch,cursor,document,pending_projection)\n"
    "SELECT ?1,?2,?3,?4,?5,?6,document,1 FROM workspace WHERE id=1";
// Moves every queued operation under the recovery id, keeping its client_seq so the export can
// replay them in order.
constexpr std::string_view kMoveOutboxSql =
    "INSERT INTO sync_recovery_op SELECT ?1,client_seq,op_id,changes FROM sync_outbox";
// Holds three statements in one text, so it goes through execute instead of the single-statement
// run helper. Emptying sync_media makes the next reconcile check every original again instead of
// relying on confirmations recorded under the old binding.
constexpr std::string_view kEmptyTablesSql =
    "DELETE FROM sync_outbox; DELETE FROM sync_media; DELETE FROM sync_restore_guard;";
// The new device starts numbering its operations from zero again.
constexpr std::string_view kUpdateBindingSql =
    "UPDATE sync_binding SET device_id=?1,sync_epoch=?2,last_client_seq=0 WHERE id=1";
constexpr std::string_view kUpdateRemoteSql =
    "UPDATE sync_remote SET origin=?1,title=?2,cursor=?3,shadow=?4 WHERE id=1";
// Sorted by created_at descending, then by rowid descending for equal created_at. The subquery
// counts each copy's operations.
constexpr std::string_view kRecoveriesSql =
    "SELECT r.id,r.created_at,r.old_epoch,r.new_epoch,\n"
    "(SELECT COUNT(*) FROM sync_recovery_op WHERE recovery_id=r.id)\n"
    "FROM sync_recovery r ORDER BY r.created_at DESC,r.rowid DESC";
constexpr std::string_view kRecoveryDocumentSql = "SELECT document FROM sync_recovery WHERE id=?1";
constexpr std::string_view kRecoveryHeaderSql =
    "SELECT created_at,library_id,device_id,old_epoch,new_epoch,cursor FROM sync_recovery WHERE id=?1";
constexpr std::string_view kRecoveryOperationsSql =
    "SELECT client_seq,op_id,changes FROM sync_recovery_op WHERE recovery_id=?1 ORDER BY client_seq";

constexpr std::string_view kExportType = "mivora_sync_recovery";
constexpr int kExportVersion = 1;

// Runs one statement of the program's own text with text and integer
// parameters, numbered from 1 in the order given; the number of rows changed.
using Parameter = std::variant<std::string_view, std::int64_t>;
// Parameters bind by position: {copy_id, library_id} binds ?1 and ?2. The result is
// sqlite3_changes on the connection after this statement has run.
SyncResult<int> run(sqlite::Connection& connection, std::string_view sql, std::initializer_list<Parameter> parameters) {
  auto statement = sqlite::Statement::prepare(connection, sql);
  if (!statement) return err(queue_error(statement.error()));
  int index = 1;
  for (const Parameter& parameter : parameters) {
    auto bound = std::holds_alternative<std::string_view>(parameter)
                     ? statement.value().bind_text(index, std::get<std::string_view>(parameter))
                     : statement.value().bind_int64(index, std::get<std::int64_t>(parameter));
    if (!bound) return err(queue_error(bound.error()));
    ++index;
  }
  if (auto ran = statement.value().run(); !ran) return err(queue_error(ran.error()));
  return ok(sqlite3_changes(connection.handle()));
}

// Builds a link from what the user entered and reads the library's identity.
struct Paired {
  std::unique_ptr<ServerLink> link;
  Identity identity;
};
// The server link comes from the entered address and code. Its identity call supplies the library
// id, device id, epoch, title and last client sequence that connect and reconnect use.
SyncResult<Paired> pair(SyncService& service, std::string_view address, std::string_view entered) {
  auto link = service.servers().pair(address, entered);
  if (!link) return err(link.error());
  auto identity = link.value()->identity();
  if (!identity) return err(identity.error());
  return ok(Paired{std::move(link).value(), std::move(identity).value()});
}

SyncResult<std::optional<Remote>> read_remote_locked(Store& store) {
  return with_store<std::optional<Remote>>(store, [](sqlite::Connection& connection) { return read_remote(connection); });
}

SyncResult<void> rebind_in_transaction(sqlite::Connection& connection, const Remote& before,
                                       std::string_view origin, const Identity& identity, std::int64_t cursor,
                                       const std::string& shadow) {
  // Everything below runs inside one immediate transaction, and commit is reached only after every
  // step has succeeded.
  auto transaction = ImmediateTransaction::begin(connection);
  if (!transaction) return err(transaction.error());
  auto current = read_remote(connection);
  if (!current) return err(current.error());
  if (!current.value()) return err(SyncError::of(SyncError::Kind::NotConnected));
  const Remote& remote = *current.value();
  // The remote is read again inside the transaction. If the device or epoch no longer matches what
  // the caller read as `before`, the copy would describe the wrong binding, so the rebind stops
  // with Changed.
  if (remote.device_id != before.device_id || remote.sync_epoch != before.sync_epoch) {
    return err(SyncError::of(SyncError::Kind::Changed));
  }
  std::string copy_id = backup::uuid_hyphenated();
  if (auto cleared = run(connection, kClearPendingSql, {}); !cleared) return err(cleared.error());
  // The new copy records the old library, device, epoch and cursor, together with the epoch that
  // replaces them.
  auto copied = run(connection, kInsertRecoverySql,
                    {copy_id, remote.library_id, remote.device_id, remote.sync_epoch, identity.sync_epoch,
                     remote.cursor});
  if (!copied) return err(copied.error());
  if (copied.value() == 0) return err(SyncError::of(SyncError::Kind::Changed));
  if (auto moved = run(connection, kMoveOutboxSql, {copy_id}); !moved) return err(moved.error());
  if (auto emptied = connection.execute(std::string(kEmptyTablesSql)); !emptied) {
    return err(queue_error(emptied.error()));
  }
  if (auto bound = run(connection, kUpdateBindingSql, {identity.device_id, identity.sync_epoch}); !bound) {
    return err(bound.error());
  }
  auto updated = run(connection, kUpdateRemoteSql, {origin, identity.title, cursor, shadow});
  if (!updated) return err(updated.error());
  return transaction.value()->commit();
}

// Columns follow kRecoveryHeaderSql: 0 created_at, 1 library_id, 2 device_id, 3 old_epoch, 4
// new_epoch, 5 cursor. The cursor is exported as last_confirmed_cursor.
json::Value header_line(const sqlite::Statement& row, std::string_view id) {
  json::Value header = json::Value::object();
  header["created_at"] = std::string(row.column_text(0));
  header["device_id"] = std::string(row.column_text(2));
  header["id"] = std::string(id);
  header["last_confirmed_cursor"] = row.column_int64(5);
  header["library_id"] = std::string(row.column_text(1));
  header["new_epoch"] = row.column_int64(4);
  header["old_epoch"] = row.column_int64(3);
  header["type"] = std::string(kExportType);
  header["version"] = kExportVersion;
  return header;
}

// A line's JSON, then its line feed: a failure writing the JSON is Data, one
// writing the line feed RecoveryExport.
SyncResult<void> write_line(BufferedWriter& writer, const json::Value& line) {
  if (auto written = writer.write(json::serialize(line)); !written) {
    return err(SyncError::data(written.error().message));
  }
  if (auto written = writer.write("\n"); !written) return err(SyncError::recovery_export(written.error()));
  return ok();
}

SyncResult<void> write_header(sqlite::Connection& connection, std::string_view id, BufferedWriter& writer) {
  auto statement = sqlite::Statement::prepare(connection, kRecoveryHeaderSql);
  if (!statement) return err(queue_error(statement.error()));
  if (auto bound = statement.value().bind_text(1, id); !bound) return err(queue_error(bound.error()));
  auto row = statement.value().step();
  if (!row) return err(queue_error(row.error()));
  // An unknown id ends the export before anything is passed to the writer.
  if (!row.value()) return err(SyncError::of(SyncError::Kind::RecoveryMissing));
  return write_line(writer, header_line(statement.value(), id));
}

SyncResult<void> write_operations(sqlite::Connection& connection, std::string_view id, BufferedWriter& writer) {
  auto statement = sqlite::Statement::prepare(connection, kRecoveryOperationsSql);
  if (!statement) return err(queue_error(statement.error()));
  sqlite::Statement& select = statement.value();
  if (auto bound = select.bind_text(1, id); !bound) return err(queue_error(bound.error()));
  for (;;) {
    auto row = select.step();
    if (!row) return err(queue_error(row.error()));
    if (!row.value()) return ok();
    // The stored changes text is parsed and embedded as JSON rather than as a string. A parse
    // failure stops the export with Data; the header and any earlier lines have already been
    // passed to the writer.
    auto changes = json::parse(select.column_text(2));
    if (!changes) return err(SyncError::data(changes.error()));
    json::Value line = json::Value::object();
    line["changes"] = std::move(changes).value();
    line["client_seq"] = select.column_int64(0);
    line["op_id"] = std::string(select.column_text(1));
    line["type"] = "operation";
    if (auto written = write_line(writer, line); !written) return written;
  }
}

}  // namespace

json::Value to_json(const RecoverySummary& summary) {
  json::Value value = json::Value::object();
  value["id"] = summary.id;
  value["created_at"] = summary.created_at;
  value["old_epoch"] = summary.old_epoch;
  value["new_epoch"] = summary.new_epoch;
  value["operations"] = summary.operations;
  return value;
}

SyncResult<SyncStatus> connect(SyncService& service, Store& store, std::string_view address,
                               std::string_view entered) {
  // Taken first; if the service cannot be held, connect ends before any store access or server
  // request.
  auto held = service.hold();
  if (!held) return err(held.error());
  auto bound = status(store);
  if (!bound) return err(bound.error());
  // A workspace that already has a binding is refused before any pairing request is made.
  if (bound.value()) return err(SyncError::of(SyncError::Kind::AlreadyConnected));
  auto paired = pair(service, address, entered);
  if (!paired) return err(paired.error());
  const Identity& identity = paired.value().identity;
  auto snapshot = paired.value().link->snapshot(identity.sync_epoch);
  if (!snapshot) return err(snapshot.error());
  Credentials& credentials = service.credentials();
  // The credential is stored before the binding is written and is removed if initialization fails.
  if (auto kept = credentials.store(identity.device_id, paired.value().link->credential()); !kept) {
    return err(kept.error());
  }
  auto initialized = initialize(store, paired.value().link->origin(), identity, snapshot.value().server_seq,
                                snapshot.value().entities);
  if (!initialized) {
    credentials.remove(identity.device_id);
    return err(initialized.error());
  }
  return bound_status(store);
}

SyncResult<SyncStatus> reconnect(SyncService& service, Store& store, std::string_view address,
                                 std::string_view entered) {
  auto held = service.hold();
  if (!held) return err(held.error());
  auto remote = read_remote_locked(store);
  if (!remote) return err(remote.error());
  if (!remote.value()) return err(SyncError::of(SyncError::Kind::NotConnected));
  const Remote& before = *remote.value();
  auto paired = pair(service, address, entered);
  if (!paired) return err(paired.error());
  const Identity& identity = paired.value().identity;
  // Checked before the snapshot download, so a wrong library or stale code costs no snapshot.
  // rebind checks again because it can also be called on its own.
  if (auto valid = validate_rebinding(before, identity); !valid) return err(valid.error());
  auto snapshot = paired.value().link->snapshot(identity.sync_epoch);
  if (!snapshot) return err(snapshot.error());
  Credentials& credentials = service.credentials();
  if (auto kept = credentials.store(identity.device_id, paired.value().link->credential()); !kept) {
    return err(kept.error());
  }
  auto rebound = rebind(store, before, paired.value().link->origin(), identity, snapshot.value().server_seq,
                        snapshot.value().entities);
  if (!rebound) {
    credentials.remove(identity.device_id);
    return err(rebound.error());
  }
  // The old device's credential is removed only after the rebind has succeeded. A failed rebind
  // keeps the old credential and drops the new one.
  credentials.remove(before.device_id);
  return bound_status(store);
}

SyncResult<void> validate_rebinding(const Remote& remote, const Identity& identity) {
  if (identity.id != remote.library_id) return err(SyncError::of(SyncError::Kind::DifferentLibrary));
  // StalePairing covers a code that yields the current device again, or a device that has already
  // sent operations: a last_client_seq of 3 is refused, 0 is accepted.
  if (identity.device_id == remote.device_id || identity.last_client_seq != 0) {
    return err(SyncError::of(SyncError::Kind::StalePairing));
  }
  return ok();
}

SyncResult<void> rebind(Store& store, const Remote& remote, std::string_view origin, const Identity& identity,
                        std::int64_t cursor, const EntityMap& snapshot) {
  if (auto valid = validate_rebinding(remote, identity); !valid) return valid;
  // The snapshot is serialized once, outside the with_store call, and stored as the new shadow
  // text.
  std::string shadow = json::serialize(json::Value(snapshot));
  return with_store<void>(store, [&](sqlite::Connection& connection) {
    return rebind_in_transaction(connection, remote, origin, identity, cursor, shadow);
  });
}

SyncResult<std::vector<RecoverySummary>> recoveries(Store& store) {
  return with_store<std::vector<RecoverySummary>>(
      store, [](sqlite::Connection& connection) -> SyncResult<std::vector<RecoverySummary>> {
        auto statement = sqlite::Statement::prepare(connection, kRecoveriesSql);
        if (!statement) return err(queue_error(statement.error()));
        sqlite::Statement& select = statement.value();
        std::vector<RecoverySummary> list;
        for (;;) {
          auto row = select.step();
          if (!row) return err(queue_error(row.error()));
          if (!row.value()) return ok(std::move(list));
          // Columns map in order to id, created_at, old_epoch, new_epoch and the operation count.
          list.push_back({std::string(select.column_text(0)), std::string(select.column_text(1)),
                          select.column_int64(2), select.column_int64(3), select.column_int64(4)});
        }
      });
}

SyncResult<json::Value> recovery_document(Store& store, std::string_view id) {
  return with_store<json::Value>(store, [id](sqlite::Connection& connection) -> SyncResult<json::Value> {
    auto statement = sqlite::Statement::prepare(connection, kRecoveryDocumentSql);
    if (!statement) return err(queue_error(statement.error()));
    if (auto bound = statement.value().bind_text(1, id); !bound) return err(queue_error(bound.error()));
    auto row = statement.value().step();
    if (!row) return err(queue_error(row.error()));
    if (!row.value()) return err(SyncError::of(SyncError::Kind::RecoveryMissing));
    // The document is stored as JSON text and parsed here so the caller gets a value; unreadable
    // text becomes Data.
    auto document = json::parse(statement.value().column_text(0));
    if (!document) return err(SyncError::data(document.error()));
    return ok(std::move(document).value());
  });
}

files::IoResult<void> BufferedWriter::write(std::string_view text) {
  while (!text.empty()) {
    // The buffer is flushed only when it is full, so the last partial chunk waits for flush(). If
    // 10 bytes are free, a 25-byte text has its first 10 bytes copied, the buffer is flushed, and
    // copying resumes at offset 0 with the remaining 15.
    if (used_ == kCapacity) {
      if (auto flushed = flush(); !flushed) return flushed;
    }
    std::size_t taken = std::min(text.size(), kCapacity - used_);
    std::memcpy(buffer_.data() + used_, text.data(), taken);
    used_ += taken;
    text.remove_prefix(taken);
  }
  return ok();
}

files::IoResult<void> BufferedWriter::flush() {
  if (used_ == 0) return ok();
  std::size_t pending = used_;
  // used_ is reset before the write, so after a failed write a later flush does not send those
  // bytes again.
  used_ = 0;
  return target_.write({reinterpret_cast<const std::uint8_t*>(buffer_.data()), pending});
}

SyncResult<void> export_recovery(Store& store, std::string_view id, BufferedWriter& writer) {
  return with_store<void>(store, [&](sqlite::Connection& connection) -> SyncResult<void> {
    // The export is one header line, then one line per operation in client_seq order, then a
    // flush. The first failure stops it, and a flush error becomes RecoveryExport.
    if (auto header = write_header(connection, id, writer); !header) return header;
    if (auto operations = write_operations(connection, id, writer); !operations) return operations;
    if (auto flushed = writer.flush(); !flushed) return err(SyncError::recovery_export(flushed.error()));
    return ok();
  });
}

}  // namespace mivora::sync
