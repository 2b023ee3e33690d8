/*
 * Runs one sync cycle for the bound workspace. Under the service's hold it reads the bound remote
 * and opens a link with the stored credential. It then pushes outbox operations one at a time and
 * pulls feed pages. Each push sends the operation's originals, checks that the receipt answers
 * that very operation, and records the outcome in one transaction. Each page either overlays its
 * events on a copy of the shadow or, after a snapshot marker, replaces it with a fresh snapshot,
 * and it moves the stored cursor only if the cursor still holds the value that was read. A
 * complete pull is followed by reconciling originals and, when nothing is pending, offering a
 * projection.
 */
#include "sync/sync_cycle.h"

#include <functional>
#include <limits>
#include <utility>

#include <mivora/changes.h>
#include <mivora/graph.h>
#include <mivora/json.h>
#include <mivora/order.h>

namespace mivora::sync {

namespace {

namespace sqlite = platform::sqlite;

// Any row in the restore guard table makes the cycle stop with RestoredFromBackup before the
// remote is read.
constexpr std::string_view kGuardSql = "SELECT EXISTS (SELECT 1 FROM sync_restore_guard)";
// Only the oldest operation by client_seq is read, so operations go out in queue order.
constexpr std::string_view kFirstOperationSql =
    "SELECT client_seq,op_id,changes FROM sync_outbox ORDER BY client_seq LIMIT 1";
// Matching both client_seq and op_id means an operation already removed deletes nothing, and
// record_receipt then writes nothing else.
constexpr std::string_view kDeleteOperationSql = "DELETE FROM sync_outbox WHERE client_seq=?1 AND op_id=?2";
constexpr std::string_view kInsertIssueSql = "INSERT INTO sync_issue (operation,receipt) VALUES (?1, ?2)";
// MAX keeps last_client_seq from moving backwards.
constexpr std::string_view kRaiseClientSeqSql =
    "UPDATE sync_binding SET last_client_seq=MAX(last_client_seq, ?1) WHERE id=1";
// The cursor=?3 test makes this a compare-and-set. If the stored cursor is no longer the one read,
// no row changes and move_cursor reports Changed.
constexpr std::string_view kMoveCursorSql = "UPDATE sync_remote SET cursor=?1, shadow=?2 WHERE id=1 AND cursor=?3";

constexpr std::string_view kAccepted = "accepted";
constexpr std::string_view kConflict = "conflict";
constexpr std::string_view kRejected = "rejected";

SyncError unexpected() { return SyncError::of(SyncError::Kind::UnexpectedResponse); }

// The guard check and the remote read, under one hold of the store's lock.
SyncResult<Remote> read_bound_remote(Store& store) {
  return with_store<Remote>(store, [](sqlite::Connection& connection) -> SyncResult<Remote> {
    auto statement = sqlite::Statement::prepare(connection, kGuardSql);
    if (!statement) return err(queue_error(statement.error()));
    auto row = statement.value().step();
    if (!row) return err(queue_error(row.error()));
    if (row.value() && statement.value().column_int64(0) != 0) {
      return err(SyncError::of(SyncError::Kind::RestoredFromBackup));
    }
    auto remote = read_remote(connection);
    if (!remote) return err(remote.error());
    // No remote row means the workspace is not bound to a server.
    if (!remote.value()) return err(SyncError::of(SyncError::Kind::NotConnected));
    return ok(std::move(*remote.value()));
  });
}

SyncResult<std::optional<Operation>> first_operation(Store& store) {
  return with_store<std::optional<Operation>>(
      store, [](sqlite::Connection& connection) -> SyncResult<std::optional<Operation>> {
        auto statement = sqlite::Statement::prepare(connection, kFirstOperationSql);
        if (!statement) return err(queue_error(statement.error()));
        sqlite::Statement& select = statement.value();
        auto row = select.step();
        if (!row) return err(queue_error(row.error()));
        if (!row.value()) return ok(std::optional<Operation>());
        auto changes = read_changes(select.column_text(2));
        if (!changes) return err(SyncError::data(changes.error()));
        return ok(std::optional<Operation>(
            Operation{select.column_int64(0), std::string(select.column_text(1)), std::move(changes).value()}));
      });
}

bool holds_integer(const json::Value& value, std::int64_t expected) {
  if (value.is_number_unsigned()) {
    return expected >= 0 && value.get<std::uint64_t>() == static_cast<std::uint64_t>(expected);
  }
  return value.is_number_integer() && value.get<std::int64_t>() == expected;
}

// The receipt's status when it answers this very operation.
SyncResult<std::string> checked_status(const json::Value& receipt, const Operation& operation) {
  // A missing key, a wrong type, an unknown status, or an op_id or client_seq that differs from
  // the sent operation is UnexpectedResponse. This way a receipt is never recorded against another
  // operation.
  if (!receipt.is_object()) return err(unexpected());
  auto status = receipt.find("status");
  auto op_id = receipt.find("op_id");
  auto client_seq = receipt.find("client_seq");
  if (status == receipt.end() || op_id == receipt.end() || client_seq == receipt.end()) return err(unexpected());
  if (!status->is_string() || !op_id->is_string()) return err(unexpected());
  const auto& status_text = status->get_ref<const std::string&>();
  if (status_text != kAccepted && status_text != kConflict && status_text != kRejected) return err(unexpected());
  if (op_id->get_ref<const std::string&>() != operation.op_id) return err(unexpected());
  if (!holds_integer(*client_seq, operation.client_seq)) return err(unexpected());
  return ok(status_text);
}

// The operation as an issue keeps it: {"client_seq", "op_id", "changes"},
// each change {"key", "before", "after"}.
std::string operation_text(const Operation& operation) {
  // The op_id goes through the JSON serializer, so any quotes in it stay escaped.
  return "{\"client_seq\":" + std::to_string(operation.client_seq) +
         ",\"op_id\":" + json::serialize(json::Value(operation.op_id)) +
         ",\"changes\":" + write_changes(operation.changes) + "}";
}

// Prepares the statement, binds it through the callback and runs it; every SQLite failure becomes
// a queue error. When changed is given, it receives sqlite3_changes, the rows this statement
// touched.
SyncResult<void> run_bound(sqlite::Connection& connection, std::string_view sql,
                           const std::function<Result<void, platform::sqlite::Error>(sqlite::Statement&)>& bind,
                           int* changed = nullptr) {
  auto statement = sqlite::Statement::prepare(connection, sql);
  if (!statement) return err(queue_error(statement.error()));
  if (auto bound = bind(statement.value()); !bound) return err(queue_error(bound.error()));
  if (auto ran = statement.value().run(); !ran) return err(queue_error(ran.error()));
  if (changed) *changed = sqlite3_changes(connection.handle());
  return ok();
}

// The delete, the optional issue and the raise of last_client_seq are written in one immediate
// transaction. Commit is only reached after every step has succeeded.
SyncResult<void> record_receipt(Store& store, const Operation& operation, const json::Value& receipt,
                                bool issue) {
  // Both texts are built before the store is entered, so the closure only binds them.
  std::string operation_json = operation_text(operation);
  std::string receipt_json = json::serialize(receipt);
  return with_store<void>(store, [&](sqlite::Connection& connection) -> SyncResult<void> {
    auto transaction = ImmediateTransaction::begin(connection);
    if (!transaction) return err(transaction.error());
    int deleted = 0;
    auto removed = run_bound(
        connection, kDeleteOperationSql,
        [&](sqlite::Statement& statement) -> Result<void, platform::sqlite::Error> {
          if (auto bound = statement.bind_int64(1, operation.client_seq); !bound) return bound;
          return statement.bind_text(2, operation.op_id);
        },
        &deleted);
    if (!removed) return removed;
    // If the row was already gone, no issue is written, the sequence is not raised, and the empty
    // transaction commits.
    if (deleted == 1) {
      if (issue) {
        auto inserted = run_bound(connection, kInsertIssueSql,
                                  [&](sqlite::Statement& statement) -> Result<void, platform::sqlite::Error> {
                                    if (auto bound = statement.bind_text(1, operation_json); !bound) return bound;
                                    return statement.bind_text(2, receipt_json);
                                  });
        if (!inserted) return inserted;
      }
      auto raised = run_bound(connection, kRaiseClientSeqSql, [&](sqlite::Statement& statement) {
        return statement.bind_int64(1, operation.client_seq);
      });
      if (!raised) return raised;
    }
    return transaction.value()->commit();
  });
}

// Sends one operation and records what the server answered; false when the
// outbox is empty.
SyncResult<bool> push_one(Store& store, ServerLink& link, const Remote& remote, const MediaStore& media) {
  auto next = first_operation(store);
  if (!next) return err(next.error());
  if (!next.value()) return ok(false);
  const Operation& operation = *next.value();
  // Originals go up before the operation. If they fail, the push ends and the operation stays
  // queued.
  if (auto sent = link.send_originals(media, store, operation.changes); !sent) return err(sent.error());
  auto receipt = link.push(operation, remote.sync_epoch);
  if (!receipt) return err(receipt.error());
  auto status = checked_status(receipt.value(), operation);
  if (!status) return err(status.error());
  // A conflict or rejected status keeps the operation and its receipt as an issue. Both accepted
  // and issued operations leave the outbox.
  if (auto recorded = record_receipt(store, operation, receipt.value(), status.value() != kAccepted); !recorded) {
    return err(recorded.error());
  }
  return ok(true);
}

SyncResult<void> move_cursor(Store& store, std::int64_t from, std::int64_t to, const EntityMap& shadow) {
  std::string shadow_text = json::serialize(json::Value(shadow));
  return with_store<void>(store, [&](sqlite::Connection& connection) -> SyncResult<void> {
    int changed = 0;
    auto moved = run_bound(
        connection, kMoveCursorSql,
        [&](sqlite::Statement& statement) -> Result<void, platform::sqlite::Error> {
          if (auto bound = statement.bind_int64(1, to); !bound) return bound;
          if (auto bound = statement.bind_text(2, shadow_text); !bound) return bound;
          return statement.bind_int64(3, from);
        },
        &changed);
    if (!moved) return moved;
    if (changed == 0) return err(SyncError::of(SyncError::Kind::Changed));
    return ok();
  });
}

// PageLimit means the page budget ran out before the feed reported it was done.
enum class PullEnd { Complete, PageLimit };

// Applies one feed page to the in-memory remote and writes it when it moved
// the cursor; Complete when the pull of this cycle is over.
SyncResult<bool> pull_page(Store& store, ServerLink& link, Remote& remote) {
  auto page = link.changes(remote.sync_epoch, remote.cursor);
  if (!page) return err(page.error());
  const Feed& feed = page.value();
  if (feed.sync_epoch != remote.sync_epoch) return err(SyncError::of(SyncError::Kind::SnapshotRequired));
  // The shadow and last are local copies. The in-memory remote changes only after move_cursor
  // succeeds, so a failure leaves it as it was.
  EntityMap shadow = remote.shadow;
  std::int64_t last = remote.cursor;
  bool marker = false;
  for (const Event& event : feed.changes) {
    // Events must number consecutively from the cursor: from cursor 10, only 11, 12 and so on are
    // accepted. The max check keeps last + 1 from overflowing.
    if (last == std::numeric_limits<std::int64_t>::max() || event.server_seq != last + 1) return err(unexpected());
    last = event.server_seq;
    // After a snapshot marker, events are no longer overlaid, because the snapshot fetched below
    // replaces the shadow.
    marker = marker || event.workspace_snapshot;
    if (!marker && event.workspace) overlay(shadow, *event.workspace);
  }
  // next_after must equal the last event's number, or the cursor itself when the page is empty.
  if (last != feed.next_after) return err(unexpected());
  // A server that keeps answering "more" without events would otherwise
  // keep the cycle, and with it the service's lock, for its whole page budget.
  if (last == remote.cursor && feed.more) return err(unexpected());
  if (marker) {
    auto snapshot = link.snapshot(remote.sync_epoch);
    if (!snapshot) return err(snapshot.error());
    // A snapshot older than the last event seen would move the cursor backwards, so it is refused.
    if (snapshot.value().server_seq < last) return err(SyncError::of(SyncError::Kind::SnapshotRequired));
    shadow = std::move(snapshot.value().entities);
    last = snapshot.value().server_seq;
  }
  if (last != remote.cursor) {
    // An empty shadow skips the graph check; any other shadow must form a valid graph before it is
    // stored.
    if (!shadow.empty() && !valid_graph(shadow)) return err(unexpected());
    if (auto moved = move_cursor(store, remote.cursor, last, shadow); !moved) return err(moved.error());
    remote.cursor = last;
    remote.shadow = std::move(shadow);
  }
  // A marker ends the pull, because the snapshot already brought the shadow up to its sequence
  // number. Otherwise the pull ends once the feed reports no more.
  return ok(marker || !feed.more);
}

SyncResult<PullEnd> pull(Store& store, ServerLink& link, Remote& remote) {
  // Running out of pages is reported as PageLimit, not as an error.
  for (std::size_t page = 0; page < kFeedPagesPerCycle; ++page) {
    auto complete = pull_page(store, link, remote);
    if (!complete) return err(complete.error());
    if (complete.value()) return ok(PullEnd::Complete);
  }
  return ok(PullEnd::PageLimit);
}

}  // namespace

json::Value to_json(SyncCycle cycle) {
  json::Value value = json::Value::object();
  value["status"] = to_json(cycle.status);
  // A cycle with no projection writes null.
  value["projection"] = cycle.projection ? as_json(std::move(*cycle.projection)) : json::Value(nullptr);
  value["missing_originals"] = cycle.missing_originals;
  return value;
}

SyncResult<SyncCycle> run(SyncService& service, Store& store, const MediaStore& media) {
  // The hold lasts until run returns, so the whole exchange runs under it.
  auto held = service.hold();
  if (!held) return err(held.error());
  auto remote = read_bound_remote(store);
  if (!remote) return err(remote.error());
  auto credential = service.credentials().read(remote.value().device_id);
  if (!credential) return err(credential.error());
  auto link = service.servers().open(remote.value().origin, std::move(credential).value());
  if (!link) return err(link.error());
  return exchange(store, *link.value(), std::move(remote).value(), media);
}

SyncResult<SyncCycle> exchange(Store& store, ServerLink& link, Remote remote, const MediaStore& media) {
  // At most kOperationsPerCycle pushes, stopping early once the outbox is empty. Any push error
  // ends the cycle before anything is pulled.
  for (std::size_t sent = 0; sent < kOperationsPerCycle; ++sent) {
    auto pushed = push_one(store, link, remote, media);
    if (!pushed) return err(pushed.error());
    if (!pushed.value()) break;
  }
  auto pulled = pull(store, link, remote);
  if (!pulled) return err(pulled.error());
  auto status = bound_status(store);
  if (!status) return err(status.error());
  // After a page-limited pull, only the status is reported: no reconciliation, no projection, and
  // zero missing originals.
  if (pulled.value() == PullEnd::PageLimit) return ok(SyncCycle{std::move(status).value(), std::nullopt, 0});
  auto missing = link.reconcile_originals(media, store, remote.shadow);
  if (!missing) return err(missing.error());
  std::optional<SavedWorkspace> offered;
  // A projection is only offered when no operation is pending.
  if (status.value().pending == 0) {
    auto projected = projection(store, remote.shadow, status.value().restoring);
    if (!projected) return err(projected.error());
    offered = std::move(projected).value();
  }
  return ok(SyncCycle{std::move(status).value(), std::move(offered), missing.value()});
}

// An absent saved workspace yields nothing. Without force, nothing is offered when the shadow is
// empty or already matches the flattened saved document. When force is set, a projection is always
// built.
SyncResult<std::optional<SavedWorkspace>> projection(Store& store, const EntityMap& shadow, bool force) {
  auto loaded = store.load();
  if (!loaded) return err(SyncError::store(loaded.error()));
  if (!loaded.value()) return ok(std::optional<SavedWorkspace>());
  SavedWorkspace& saved = *loaded.value();
  if (!force && (shadow.empty() || matches_snapshot(flatten(saved.document), shadow))) {
    return ok(std::optional<SavedWorkspace>());
  }
  // The document is built from the shadow and the saved document, must be an object, loses its
  // localHistory, and keeps the saved revision.
  json::Value document = materialize(shadow, saved.document);
  if (!document.is_object()) return err(unexpected());
  document.erase("localHistory");
  return ok(std::optional<SavedWorkspace>(SavedWorkspace{saved.revision, std::move(document)}));
}

}  // namespace mivora::sync
