/*
 * Keeps the workspace's binding to a server library in two single-row tables: sync_binding holds
 * library, device, epoch and last sequence, and sync_remote holds origin, title, cursor and
 * shadow. They are read back as a Remote or a SyncStatus. A first binding runs in one BEGIN
 * IMMEDIATE transaction that checks for an existing binding, large originals and conflicting
 * content. Only then does it write both rows and, when the server sent no entities, queue the
 * local workspace as the first outbox operation. SyncService serialises operations with one mutex
 * whose Hold marks the service poisoned when unwinding passes through it.
 */
#include "sync/sync_service.h"

#include <exception>
#include <utility>

#include <mivora/changes.h>
#include <mivora/json.h>
#include <mivora/media.h>
#include <mivora/order.h>

#include "sync/sync_queue.h"

namespace mivora::sync {

namespace {

namespace sqlite = platform::sqlite;

// The join on id returns a row only when both sync_remote and sync_binding hold row 1; half a
// binding reads as none.
constexpr std::string_view kReadRemoteSql =
    "SELECT library_id,origin,device_id,sync_epoch,cursor,shadow FROM sync_remote JOIN sync_binding USING (id)"
    " WHERE id=1";
constexpr std::string_view kReadDocumentSql = "SELECT document FROM workspace WHERE id=1";
// Binding row: id 1, library id, device id, sync epoch, last client sequence.
constexpr std::string_view kInsertBindingSql = "INSERT INTO sync_binding VALUES (1, ?1, ?2, ?3, ?4)";
// Remote row: id 1, origin, library title, cursor, and the shadow as JSON text.
constexpr std::string_view kInsertRemoteSql = "INSERT INTO sync_remote VALUES (1, ?1, ?2, ?3, ?4)";
// Filled into SyncStatus in field order: the sixth column (a recovery awaits its projection)
// becomes restoring, the seventh (a restore guard exists) reconnect_required. No sync_remote row
// means no status.
constexpr std::string_view kStatusSql =
    "SELECT title,(SELECT COUNT(*) FROM sync_outbox),(SELECT COUNT(*) FROM sync_issue),origin,"
    "(SELECT COUNT(*) FROM sync_recovery),EXISTS(SELECT 1 FROM sync_recovery WHERE pending_projection=1),"
    "EXISTS(SELECT 1 FROM sync_restore_guard) FROM sync_remote WHERE id=1";
// Keyset paging: passing the last id of one page as ?1 gives the next page; the LIMIT matches
// kIssuesPerPage.
constexpr std::string_view kIssuesSql =
    "SELECT client_seq, operation, receipt FROM sync_issue WHERE client_seq > ?1 ORDER BY client_seq LIMIT 20";

constexpr std::string_view kRootBoardKey = "board/root";
constexpr std::string_view kBlankBoardTitle = "Research board";

SyncResult<json::Value> parse_stored(std::string_view text) {
  auto parsed = json::parse(text);
  if (!parsed) return err(SyncError::data(parsed.error()));
  return ok(std::move(parsed).value());
}

// Whether any entity of the map references an original too large to sync.
bool holds_large_original(const EntityMap& map, const std::optional<std::filesystem::path>& media_folder) {
  if (!media_folder) return false;
  for (const auto& [key, value] : map) {
    for (const media::HashRef& reference : media::entity_hashes(key, value)) {
      if (media_library::is_large_original(*media_folder, reference.hash)) return true;
    }
  }
  return false;
}

SyncResult<EntityMap> saved_entities(sqlite::Connection& connection) {
  auto statement = sqlite::Statement::prepare(connection, kReadDocumentSql);
  if (!statement) return err(queue_error(statement.error()));
  auto row = statement.value().step();
  if (!row) return err(queue_error(row.error()));
  // A workspace with no saved document counts as having no entities.
  if (!row.value()) return ok(EntityMap());
  auto document = parse_stored(statement.value().column_text(0));
  if (!document) return err(document.error());
  return ok(flatten(document.value()));
}

SyncResult<void> insert_binding(sqlite::Connection& connection, std::string_view origin,
                                const Identity& identity, std::int64_t cursor, const EntityMap& snapshot) {
  auto binding = sqlite::Statement::prepare(connection, kInsertBindingSql);
  if (!binding) return err(queue_error(binding.error()));
  for (auto bound : {binding.value().bind_text(1, identity.id), binding.value().bind_text(2, identity.device_id),
                     binding.value().bind_int64(3, identity.sync_epoch),
                     binding.value().bind_int64(4, identity.last_client_seq)}) {
    if (!bound) return err(queue_error(bound.error()));
  }
  if (auto inserted = binding.value().run(); !inserted) return err(queue_error(inserted.error()));

  // The shadow stored is the snapshot the server sent, not the local document.
  std::string shadow = json::serialize(json::Value(snapshot));
  auto remote = sqlite::Statement::prepare(connection, kInsertRemoteSql);
  if (!remote) return err(queue_error(remote.error()));
  for (auto bound : {remote.value().bind_text(1, origin), remote.value().bind_text(2, identity.title),
                     remote.value().bind_int64(3, cursor), remote.value().bind_text(4, shadow)}) {
    if (!bound) return err(queue_error(bound.error()));
  }
  if (auto inserted = remote.value().run(); !inserted) return err(queue_error(inserted.error()));
  return ok();
}

SyncResult<void> bind_in_transaction(sqlite::Connection& connection, const Store& store, std::string_view origin,
                                     const Identity& identity, std::int64_t cursor, const EntityMap& snapshot) {
  // BEGIN IMMEDIATE takes SQLite's write lock up front, so the checks below and the inserts see
  // one state; every early return drops the transaction, whose destructor rolls back.
  auto transaction = ImmediateTransaction::begin(connection);
  if (!transaction) return err(transaction.error());
  auto remote = read_remote(connection);
  if (!remote) return err(remote.error());
  // Checked inside the transaction, so two racing first bindings cannot both write rows.
  if (remote.value()) return err(SyncError::of(SyncError::Kind::AlreadyConnected));
  auto local = saved_entities(connection);
  if (!local) return err(local.error());
  if (holds_large_original(local.value(), store.media_folder())) {
    return err(SyncError::of(SyncError::Kind::LargeOriginal));
  }
  // A conflict needs content on both sides: a snapshot with entities, a local workspace that is
  // not blank, and the two differing. An empty snapshot or a blank local workspace passes.
  if (!snapshot.empty() && !blank(local.value()) && !matches_snapshot(local.value(), snapshot)) {
    return err(SyncError::of(SyncError::Kind::BothHaveContent));
  }
  if (auto inserted = insert_binding(connection, origin, identity, cursor, snapshot); !inserted) return inserted;
  // Local entities become the first operation, numbered one past the identity's last_client_seq:
  // 12 gives 13. A workspace holding only the default root board is non-empty here and is queued.
  if (snapshot.empty() && !local.value().empty()) {
    auto queued = storage::queue_operation(connection, identity.last_client_seq + 1,
                                           difference(EntityMap(), local.value()));
    if (!queued) return err(SyncError::store(queued.error()));
  }
  return transaction.value()->commit();
}

}  // namespace

json::Value to_json(const SyncStatus& status) {
  json::Value value = json::Value::object();
  value["title"] = status.title;
  value["pending"] = status.pending;
  value["issues"] = status.issues;
  value["origin"] = status.origin;
  value["recoveries"] = status.recoveries;
  value["restoring"] = status.restoring;
  value["reconnect_required"] = status.reconnect_required;
  return value;
}

json::Value to_json(const SyncIssue& issue) {
  json::Value value = json::Value::object();
  value["id"] = issue.id;
  value["operation"] = issue.operation;
  value["receipt"] = issue.receipt;
  return value;
}

SyncService::SyncService(std::shared_ptr<Servers> servers, std::shared_ptr<Credentials> credentials)
    : servers_(std::move(servers)), credentials_(std::move(credentials)) {}

// The count of uncaught exceptions taken now lets the destructor tell unwinding that began during
// the operation from unwinding already under way.
SyncService::Hold::Hold(SyncService& service)
    : service_(service), lock_(service.mutex_), exceptions_(std::uncaught_exceptions()) {}

SyncService::Hold::~Hold() {
  // Runs before lock_ is destroyed, so poisoned_ is written while the mutex is still held.
  if (std::uncaught_exceptions() > exceptions_) service_.poisoned_ = true;
}

SyncResult<std::unique_ptr<SyncService::Hold>> SyncService::hold() {
  // The lock is taken before poisoned_ is read; on refusal, returning the error destroys held and
  // releases the lock.
  std::unique_ptr<Hold> held(new Hold(*this));
  if (poisoned_) return err(SyncError::of(SyncError::Kind::Changed));
  return ok(std::move(held));
}

SyncResult<std::unique_ptr<ImmediateTransaction>> ImmediateTransaction::begin(sqlite::Connection& connection) {
  // With IMMEDIATE a competing writer fails here, at begin, not at its first write.
  if (auto begun = connection.execute("BEGIN IMMEDIATE"); !begun) return err(queue_error(begun.error()));
  return ok(std::unique_ptr<ImmediateTransaction>(new ImmediateTransaction(connection)));
}

ImmediateTransaction::~ImmediateTransaction() {
  // A failed COMMIT may leave the transaction open; SQLite then still needs
  // the ROLLBACK, and after a clean end it is a harmless no-op.
  if (open_ || !sqlite3_get_autocommit(connection_.handle())) (void)connection_.execute("ROLLBACK");
}

SyncResult<void> ImmediateTransaction::commit() {
  open_ = false;
  if (auto committed = connection_.execute("COMMIT"); !committed) return err(queue_error(committed.error()));
  return ok();
}

SyncError queue_error(const sqlite::Error& error) { return SyncError::queue(error); }

SyncResult<std::optional<Remote>> read_remote(sqlite::Connection& connection) {
  auto statement = sqlite::Statement::prepare(connection, kReadRemoteSql);
  if (!statement) return err(queue_error(statement.error()));
  sqlite::Statement& select = statement.value();
  auto row = select.step();
  if (!row) return err(queue_error(row.error()));
  if (!row.value()) return ok(std::optional<Remote>());
  Remote remote{std::string(select.column_text(0)), std::string(select.column_text(1)),
                std::string(select.column_text(2)), select.column_int64(3), select.column_int64(4), {}};
  auto shadow = parse_stored(select.column_text(5));
  if (!shadow) return err(shadow.error());
  // A shadow that parses but is not an object, such as [] or null, is refused rather than read as
  // empty.
  if (!shadow.value().is_object()) return err(SyncError::data("the stored shadow is not a JSON object"));
  // The parsed object is moved out as the EntityMap, not copied.
  remote.shadow = std::move(shadow.value().get_ref<EntityMap&>());
  return ok(std::optional<Remote>(std::move(remote)));
}

bool blank(const EntityMap& map) {
  // Blank means no entities, or exactly one: board/root as an object whose boardTitle is the
  // string "Research board". Other fields of that root are not looked at.
  if (map.empty()) return true;
  if (map.size() != 1) return false;
  const auto& [key, value] = *map.begin();
  if (key != kRootBoardKey || !value.is_object()) return false;
  auto title = value.find("boardTitle");
  return title != value.end() && title->is_string() && title->get_ref<const std::string&>() == kBlankBoardTitle;
}

SyncResult<void> initialize(Store& store, std::string_view origin, const Identity& identity, std::int64_t cursor,
                            const EntityMap& snapshot) {
  // The store's lock is held across the whole transaction, which makes no server request.
  return with_store<void>(store, [&](sqlite::Connection& connection) {
    return bind_in_transaction(connection, store, origin, identity, cursor, snapshot);
  });
}

SyncResult<std::optional<SyncStatus>> status(Store& store) {
  return with_store<std::optional<SyncStatus>>(
      store, [](sqlite::Connection& connection) -> SyncResult<std::optional<SyncStatus>> {
        auto statement = sqlite::Statement::prepare(connection, kStatusSql);
        if (!statement) return err(queue_error(statement.error()));
        sqlite::Statement& select = statement.value();
        auto row = select.step();
        if (!row) return err(queue_error(row.error()));
        if (!row.value()) return ok(std::optional<SyncStatus>());
        return ok(std::optional<SyncStatus>(SyncStatus{
            std::string(select.column_text(0)), select.column_int64(1), select.column_int64(2),
            std::string(select.column_text(3)), select.column_int64(4), select.column_int64(5) != 0,
            select.column_int64(6) != 0}));
      });
}

SyncResult<SyncStatus> bound_status(Store& store) {
  auto read = status(store);
  if (!read) return err(read.error());
  // Turns an unbound workspace into NotConnected for callers that need a binding.
  if (!read.value()) return err(SyncError::of(SyncError::Kind::NotConnected));
  return ok(std::move(*read.value()));
}

SyncResult<std::vector<SyncIssue>> issues(Store& store, std::int64_t after) {
  return with_store<std::vector<SyncIssue>>(
      store, [after](sqlite::Connection& connection) -> SyncResult<std::vector<SyncIssue>> {
        auto statement = sqlite::Statement::prepare(connection, kIssuesSql);
        if (!statement) return err(queue_error(statement.error()));
        sqlite::Statement& select = statement.value();
        if (auto bound = select.bind_int64(1, after); !bound) return err(queue_error(bound.error()));
        std::vector<SyncIssue> page;
        for (;;) {
          auto row = select.step();
          if (!row) return err(queue_error(row.error()));
          if (!row.value()) return ok(std::move(page));
          // Each operation and receipt must parse; one unreadable row fails the whole page rather
          // than being skipped.
          auto operation = parse_stored(select.column_text(1));
          if (!operation) return err(operation.error());
          auto receipt = parse_stored(select.column_text(2));
          if (!receipt) return err(receipt.error());
          page.push_back({select.column_int64(0), std::move(operation).value(), std::move(receipt).value()});
        }
      });
}

}  // namespace mivora::sync
