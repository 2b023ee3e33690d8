/*
 * Keeps one SQLite connection to the workspace database and everything a save needs around it.
 * Opening refuses files of other programs or of a newer schema, lays out the schema and the search
 * index's temporary tables, and marks the file. A save runs in two steps: prepare_save works out,
 * outside the connection, the stored form, delta, recovery need, index update and sync changes
 * against the last kept document. commit_save then runs a SaveRun inside BEGIN IMMEDIATE, which
 * trusts that preparation only when holds() finds the file unchanged since that document was kept,
 * and otherwise rereads the stored row. After each commit keep_committed swaps the new document
 * into committed_ for the next save to compare against.
 */
#include "store/storage.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <utility>

#include <mivora/json_outline.h>
#include <mivora/lib.h>

#include "media/media.h"
#include "store/search_query.h"
#include "store/search_schema.h"
#include "store/storage_checkpoint.h"
#include "store/storage_document.h"
#include "store/storage_save.h"
#include "store/storage_schema.h"
#include "sync/sync_queue.h"

namespace mivora {

namespace {

namespace sqlite = platform::sqlite;

// Milliseconds a statement waits for another connection's lock before it fails as busy.
constexpr int kBusyTimeoutMs = 3000;
// Versions checked at once while listing.
constexpr std::size_t kListingThreads = 4;
// SQLite's name for a database held in memory: such a store gets no media folder and no
// checkpointer.
constexpr std::string_view kMemoryDatabase = ":memory:";
// Listed for a version whose document has no string boardTitle.
constexpr std::string_view kDefaultBoardTitle = "Research board";

// The workspace is a single row with id 1.
constexpr std::string_view kCurrentSql = "SELECT revision, document FROM workspace WHERE id = 1";
// Answers no row when the remote row is missing or anything waits in the outbox; check_shadow
// takes either as a conflict.
constexpr std::string_view kShadowSql =
    "SELECT shadow FROM sync_remote WHERE id=1 AND NOT EXISTS (SELECT 1 FROM sync_outbox)";
// Bound with the revision being replaced and its text exactly as stored.
constexpr std::string_view kKeepRecoverySql = "INSERT INTO workspace_recovery VALUES (?1, ?2)";
// The first save inserts row 1; every later save overwrites it.
constexpr std::string_view kWriteDocumentSql =
    "INSERT INTO workspace VALUES (1, ?1, ?2)"
    " ON CONFLICT (id) DO UPDATE SET revision = excluded.revision, document = excluded.document";
// LIMIT -1 OFFSET ?1 selects every revision after the ?1 newest: with 5 kept and 7 stored, the two
// oldest are deleted.
constexpr std::string_view kTrimRecoverySql =
    "DELETE FROM workspace_recovery WHERE revision IN ("
    "SELECT revision FROM workspace_recovery ORDER BY revision DESC LIMIT -1 OFFSET ?1)";
// Marks a pending recovery projection as landed.
constexpr std::string_view kProjectionLandedSql =
    "UPDATE sync_recovery SET pending_projection=0 WHERE pending_projection=1";
// Newest first; list_revisions keeps this order.
constexpr std::string_view kListRecoverySql =
    "SELECT revision, document FROM workspace_recovery ORDER BY revision DESC";
constexpr std::string_view kRecoverySql = "SELECT document FROM workspace_recovery WHERE revision = ?1";
constexpr std::string_view kBoundSql = "SELECT EXISTS(SELECT 1 FROM sync_binding)";
// Nonzero when saves must work out sync changes: the store is bound to a remote or a recovery
// projection is still pending.
constexpr std::string_view kFeedsSyncSql =
    "SELECT EXISTS(SELECT 1 FROM sync_binding)"
    " OR EXISTS(SELECT 1 FROM sync_recovery WHERE pending_projection=1)";
// Moves whenever another connection commits to the file.
constexpr std::string_view kDataVersionSql = "PRAGMA data_version";
// The store's own connection never checkpoints; storage::Checkpointer does.
constexpr std::string_view kNoAutomaticCheckpointsSql = "PRAGMA wal_autocheckpoint = 0";

constexpr std::string_view kApplicationIdSql = "PRAGMA application_id";
constexpr std::string_view kUserVersionSql = "PRAGMA user_version";
// A file without the marker is taken as a workspace database when it is
// empty or already holds the workspace table (written before the marker
// existed); tables without it belong to some other program.
constexpr std::string_view kForeignTablesSql =
    "SELECT EXISTS(SELECT 1 FROM sqlite_schema)"
    " AND NOT EXISTS(SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = 'workspace')";

// Shorthands that turn a SQLite error or a bare kind into a StoreError.
StoreError database(const sqlite::Error& error) { return StoreError::database(error); }
StoreError failure(StoreError::Kind kind) { return StoreError{kind, {}}; }

// The media folder sits beside the database file: replace_filename keeps the directory and swaps
// the file name for the folder's name.
std::optional<std::filesystem::path> media_folder_of(const std::string& database_path) {
  if (database_path == kMemoryDatabase) return std::nullopt;
  return std::filesystem::path(database_path).replace_filename(media_library::kFolderName);
}

// Prepares a statement, turning a SQLite failure into a database StoreError.
Result<sqlite::Statement, StoreError> prepare(sqlite::Connection& connection, std::string_view sql) {
  auto statement = sqlite::Statement::prepare(connection, sql);
  if (!statement) return err(database(statement.error()));
  return ok(std::move(statement).value());
}

// A stored text that does not parse is an encoding error rather than a database one.
Result<json::Value, StoreError> parse_stored(std::string_view text) {
  auto parsed = json::parse(text);
  if (!parsed) return err(StoreError::encoding(parsed.error()));
  return ok(std::move(parsed).value());
}

// The SQL may hold several statements, as write_marker's does.
Result<void, StoreError> execute(sqlite::Connection& connection, std::string_view sql) {
  if (auto done = connection.execute(std::string(sql)); !done) return err(database(done.error()));
  return ok();
}

// The first column of the one row a query or pragma answers.
Result<std::int64_t, StoreError> query_integer(sqlite::Connection& connection, std::string_view sql) {
  auto statement = prepare(connection, sql);
  if (!statement) return err(statement.error());
  auto row = statement.value().step();
  if (!row) return err(database(row.error()));
  // A query that answers no row reads as 0.
  return ok(row.value() ? statement.value().column_int64(0) : std::int64_t{0});
}

// Refuses a file that is not this program's workspace database, or whose
// tables a newer version laid out, before anything is written to it; true
// when the file still lacks the marker.
Result<bool, StoreError> needs_marker(sqlite::Connection& connection) {
  auto application_id = query_integer(connection, kApplicationIdSql);
  if (!application_id) return err(application_id.error());
  auto user_version = query_integer(connection, kUserVersionSql);
  if (!user_version) return err(user_version.error());
  // This program's file: a newer schema version is refused, an older one answers true so that open
  // writes the current marker again, the current one answers false.
  if (application_id.value() == storage::kApplicationId) {
    if (user_version.value() > storage::kSchemaVersion) {
      return err(StoreError::incompatible("user_version " + std::to_string(user_version.value())));
    }
    // For example a file at user_version 2 while kSchemaVersion is 3 answers true.
    return ok(user_version.value() < storage::kSchemaVersion);
  }
  if (application_id.value() != 0 || user_version.value() != 0) {
    return err(StoreError::incompatible("application_id " + std::to_string(application_id.value()) +
                                        ", user_version " + std::to_string(user_version.value())));
  }
  // The all-zero pair is accepted only for an empty file or one that already holds the workspace
  // table.
  auto foreign = query_integer(connection, kForeignTablesSql);
  if (!foreign) return err(foreign.error());
  if (foreign.value() != 0) return err(StoreError::incompatible("tables of another program"));
  return ok(true);
}

Result<void, StoreError> write_marker(sqlite::Connection& connection) {
  return execute(connection, "BEGIN IMMEDIATE; PRAGMA application_id = " +
                                 std::to_string(storage::kApplicationId) + "; PRAGMA user_version = " +
                                 std::to_string(storage::kSchemaVersion) + "; COMMIT;");
}

// One save inside its BEGIN IMMEDIATE transaction, the connection locked.
class SaveRun {
 public:
  // `base_held`: the database holds the prepared save's base, so its
  // comparisons stand. Otherwise `previous` receives the replaced document
  // as parsed from the stored row, so that the caller can free it once the
  // lock is released.
  SaveRun(sqlite::Connection& connection, const std::optional<std::filesystem::path>& media_folder,
          const PreparedSave& save, bool base_held, std::optional<json::Value>& previous)
      : connection_(connection),
        media_folder_(media_folder),
        save_(save),
        expected_(save.expected),
        text_(save.next->form.text),
        document_(*save.document),
        kind_(save.kind),
        base_held_(base_held),
        previous_(previous) {}

  // Reads the pending recovery first, since check_shadow, unchanged and the sync hook all depend
  // on it. Answers expected_ + 1 after writing a new revision, or expected_ when nothing was
  // written; commit_save tells the two apart by that value.
  Result<std::int64_t, StoreError> run() {
    auto pending = storage::pending_sync_recovery(connection_);
    if (!pending) return err(pending.error());
    pending_recovery_ = std::move(pending).value();
    if (kind_ == SaveKind::Synced) {
      if (auto matches = check_shadow(); !matches) return err(matches.error());
    }
    if (base_held_) {
      // Byte-identical to the held base: no row is written and the revision stays.
      if (save_.identical) return unchanged();
      previous_document_ = &save_.base->document;
      // The base's stored form equals the stored row, since holds() found no change to the file
      // since the base was kept.
      if (save_.content_changed) {
        if (auto kept = keep_recovery(save_.base->form.text); !kept) return err(kept.error());
      }
    } else if (auto read = read_current(); !read) {
      return err(read.error());
    } else if (read.value()) {
      return unchanged();
    }
    if (auto written = write(); !written) return err(written.error());
    return ok(expected_ + 1);
  }

 private:
  // True when the stored text is the new one byte for byte.
  Result<bool, StoreError> read_current() {
    auto current = prepare(connection_, kCurrentSql);
    if (!current) return err(current.error());
    auto row = current.value().step();
    if (!row) return err(database(row.error()));
    if (!row.value()) {
      if (expected_ != 0) return err(failure(StoreError::Kind::Conflict));
      return ok(false);
    }
    if (current.value().column_int64(0) != expected_) return err(failure(StoreError::Kind::Conflict));
    std::string_view stored_text = current.value().column_text(1);
    // Nothing to write; previous_ stays empty because nothing was replaced.
    if (stored_text == text_) return ok(true);
    if (auto kept = keep_previous(stored_text); !kept) return err(kept.error());
    return ok(false);
  }

  // A projection must match the sync shadow, and nothing may be queued.
  Result<void, StoreError> check_shadow() {
    auto statement = prepare(connection_, kShadowSql);
    if (!statement) return err(statement.error());
    auto row = statement.value().step();
    if (!row) return err(database(row.error()));
    // No row: no remote state, or edits still queued in the outbox.
    if (!row.value()) return err(failure(StoreError::Kind::Conflict));
    auto parsed = parse_stored(statement.value().column_text(0));
    if (!parsed) return err(parsed.error());
    if (!parsed.value().is_object()) return err(StoreError::encoding("the sync shadow is not an object"));
    EntityMap shadow = std::move(parsed.value().get_ref<EntityMap&>());
    // With a recovery pending, an empty shadow is replaced by the flattened result of materialize
    // over it and the document, and that is what the comparison below runs against.
    if (shadow.empty() && pending_recovery_) shadow = flatten(materialize(shadow, document_));
    // The flattened new document must match the shadow as matches_snapshot judges it, or the save
    // is a conflict.
    if (!matches_snapshot(flatten(document_), shadow)) return err(failure(StoreError::Kind::Conflict));
    return ok();
  }

  Result<std::int64_t, StoreError> unchanged() {
    // A synced save that changes nothing still marks a pending projection landed, as run_sync_hook
    // would after a write.
    if (kind_ == SaveKind::Synced && pending_recovery_) {
      if (auto landed = execute(connection_, kProjectionLandedSql); !landed) return err(landed.error());
    }
    return ok(expected_);
  }

  // Parses the replaced document and keeps it as a recovery version when the
  // content changed.
  Result<void, StoreError> keep_previous(std::string_view stored_text) {
    auto parsed = parse_stored(stored_text);
    if (!parsed) return err(parsed.error());
    // previous_ belongs to the caller so the parsed document is freed after the lock;
    // previous_document_ points into it for the sync hook and the index.
    previous_ = std::move(parsed).value();
    previous_document_ = &*previous_;
    if (!storage::content_changed(*previous_, document_)) return ok();
    return keep_recovery(stored_text);
  }

  // The replaced document's text exactly as it was stored.
  Result<void, StoreError> keep_recovery(std::string_view stored_text) {
    // Keyed by expected_, the revision being replaced: replacing 4 with 5 keeps the row (4, stored
    // text).
    auto keep = prepare(connection_, kKeepRecoverySql);
    if (!keep) return err(keep.error());
    // The text outlives the statement, which is finalised on return.
    for (auto bound :
         {keep.value().bind_int64(1, expected_), keep.value().bind_text_in_place(2, stored_text)}) {
      if (!bound) return err(database(bound.error()));
    }
    if (auto kept = keep.value().run(); !kept) return err(database(kept.error()));
    return ok();
  }

  // Writes the row, trims recovery, runs the sync hook and updates the index in this order, all
  // inside the save's transaction, so any failure rolls every step back.
  Result<void, StoreError> write() {
    auto statement = prepare(connection_, kWriteDocumentSql);
    if (!statement) return err(statement.error());
    for (auto bound : {statement.value().bind_int64(1, expected_ + 1),
                       statement.value().bind_text_in_place(2, text_)}) {
      if (!bound) return err(database(bound.error()));
    }
    if (auto written = statement.value().run(); !written) return err(database(written.error()));
    if (auto trimmed = trim_recovery(); !trimmed) return trimmed;
    if (auto queued = run_sync_hook(); !queued) return queued;
    // A held base brings the index update planned before the lock; otherwise it is planned here
    // from the stored document, or from an empty index on the first save.
    auto indexed = base_held_
                       ? search::saved(connection_, save_.index_update, expected_, expected_ + 1)
                       : search::saved(connection_, previous_document_, document_, expected_,
                                       expected_ + 1);
    if (!indexed) return err(database(indexed.error()));
    return ok();
  }

  // Runs after every written save, so at most kRecoveryVersionsKept versions remain.
  Result<void, StoreError> trim_recovery() {
    auto statement = prepare(connection_, kTrimRecoverySql);
    if (!statement) return err(statement.error());
    if (auto bound = statement.value().bind_int64(1, kRecoveryVersionsKept); !bound) {
      return err(database(bound.error()));
    }
    if (auto trimmed = statement.value().run(); !trimmed) return err(database(trimmed.error()));
    return ok();
  }

  Result<void, StoreError> run_sync_hook() {
    // A synced save only marks a pending projection landed; it queues no edit of its own.
    if (kind_ == SaveKind::Synced) {
      if (!pending_recovery_) return ok();
      return execute(connection_, kProjectionLandedSql);
    }
    // Changes worked out before the lock are used only when the base was held and prepare_save
    // computed them, which it does only for a base that feeds sync; otherwise nullptr is passed.
    const std::vector<Change>* worked_out =
        base_held_ && save_.changes ? &*save_.changes : nullptr;
    // A pending recovery takes the edit into its projection instead of queuing it as a synced
    // edit.
    if (pending_recovery_) {
      return storage::update_recovery(connection_, *pending_recovery_, text_, previous_document_,
                                      document_, worked_out);
    }
    return storage::queue_synced_edit(connection_, media_folder_, previous_document_, document_,
                                      worked_out);
  }

  // All references into commit_save's data; a SaveRun lives only for one call of run.
  sqlite::Connection& connection_;
  const std::optional<std::filesystem::path>& media_folder_;
  const PreparedSave& save_;
  const std::int64_t expected_;
  const std::string& text_;
  const json::Value& document_;
  const SaveKind kind_;
  const bool base_held_;
  // Set by run from storage::pending_sync_recovery; empty when none is pending.
  std::optional<std::string> pending_recovery_;
  std::optional<json::Value>& previous_;
  const json::Value* previous_document_ = nullptr;  // none on the first save
};

// Each version is checked by the same strict rules that open one, so the list
// never offers a version that cannot be opened; only the two members the
// list shows are kept from it.
Result<SavedRevision, StoreError> listed_revision(std::int64_t revision, std::string_view text) {
  auto read = json::outline(text);
  if (!read) return err(StoreError::encoding(read.error()));
  SavedRevision saved{revision, 0, std::string(kDefaultBoardTitle)};
  const auto& members = read.value().members;
  // materials counts the entries of an object-valued objects member; any other kind leaves it 0.
  if (auto objects = members.find("objects");
      objects != members.end() && objects->second.kind == json::Kind::Object) {
    saved.materials = objects->second.entries;
  }
  if (auto title = members.find("boardTitle");
      title != members.end() && title->second.kind == json::Kind::String) {
    saved.board_title = title->second.text;
  }
  return ok(std::move(saved));
}

// The stored versions checked a few at a time on threads of their own. The
// newest version that does not read fails the list, as reading them in order
// would.
Result<std::vector<SavedRevision>, StoreError> list_revisions(
    const std::vector<std::pair<std::int64_t, std::string>>& stored) {
  // One slot per stored version, filled by whichever thread claims its index, so the output keeps
  // the input's newest-first order.
  std::vector<std::optional<Result<SavedRevision, StoreError>>> listed(stored.size());
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    // The atomic counter hands out each index exactly once; a thread stops at the first index past
    // the end.
    for (std::size_t index = next++; index < stored.size(); index = next++) {
      listed[index] = listed_revision(stored[index].first, stored[index].second);
    }
  };
  // The calling thread is one of the workers: 10 versions give 3 helpers, 1 version none, and an
  // empty list none.
  const std::size_t helpers = std::min<std::size_t>(kListingThreads, stored.size()) - (stored.empty() ? 0 : 1);
  std::vector<std::thread> threads;
  for (std::size_t helper = 0; helper < helpers; ++helper) threads.emplace_back(work);
  work();
  // Every slot is filled once all threads have joined, since each index below the size was claimed
  // by some worker.
  for (std::thread& thread : threads) thread.join();
  std::vector<SavedRevision> revisions;
  // Checked in stored order, so the newest failing version fails the list.
  for (auto& entry : listed) {
    if (!*entry) return err(entry->error());
    revisions.push_back(std::move(*entry).value());
  }
  return ok(std::move(revisions));
}

}  // namespace

// An object with the revision and the document.
json::Value as_json(SavedWorkspace saved) {
  json::Value value = json::Value::object();
  value["revision"] = saved.revision;
  value["document"] = std::move(saved.document);
  return value;
}

// Every stored text is the document's stored form, which is exactly what the
// writer makes of it inside the answer; members go in byte order of names.
std::string as_json_text(const SavedWorkspace& saved) {
  // Without stored text the whole object is serialised. Otherwise the stored text is spliced in as
  // it is, with document before revision as byte order of names puts them: revision 12 and stored
  // text {} give {"document":{},"revision":12}.
  if (saved.stored_text.empty()) return json::serialize(as_json(saved));
  std::string revision = std::to_string(saved.revision);
  constexpr std::string_view kHead = "{\"document\":";
  constexpr std::string_view kMiddle = ",\"revision\":";
  std::string text;
  // The trailing 1 is the closing brace.
  text.reserve(kHead.size() + saved.stored_text.size() + kMiddle.size() + revision.size() + 1);
  text.append(kHead).append(saved.stored_text).append(kMiddle).append(revision).append("}");
  return text;
}

// The three members a listed version shows.
void to_json(json::Value& value, const SavedRevision& saved) {
  value = json::Value{{"revision", saved.revision},
                      {"materials", saved.materials},
                      {"board_title", saved.board_title}};
}

// Built only by open, after the file is checked, marked and laid out.
Store::Store(sqlite::Connection connection, std::optional<std::filesystem::path> media_folder,
             std::unique_ptr<storage::Checkpointer> checkpointer)
    : connection_(std::move(connection)),
      media_folder_(std::move(media_folder)),
      checkpointer_(std::move(checkpointer)) {}

// Asks a running index build to stop and joins its thread, so no build outlives the store it works
// on.
Store::~Store() {
  search_build_->stop();
  if (search_build_thread_.joinable()) search_build_thread_.join();
}

// Blocks until no operation waits for the connection; each wait returns once the count differs
// from the value just read, and the count is read again.
void Store::wait_for_waiting_operations() {
  for (int waiting = waiting_for_connection_.load(); waiting > 0;
       waiting = waiting_for_connection_.load()) {
    waiting_for_connection_.wait(waiting);
  }
}

// Only one build runs at a time: a build that cannot take the claim returns at once.
void Store::build_search_index(std::int64_t revision, std::shared_ptr<const json::Value> document,
                               search::BuildSteps steps) {
  if (!search_build_->claim()) return;
  // Guards the thread object, which the destructor also joins.
  std::lock_guard lock(search_build_thread_mutex_);
  // The previous build released the claim as its last act.
  if (search_build_thread_.joinable()) search_build_thread_.join();
  try {
    search_build_thread_ = std::thread(
        [this, revision, document = std::move(document), steps = std::move(steps)]() mutable {
          search::build_index(*this, *search_build_, revision, std::move(document), steps);
          search_build_->release();
        });
  } catch (const std::system_error&) {
    // No thread to spare: the first search builds the index as it always could.
    search_build_->release();
  }
}

// Order matters: the marker check runs before anything is written, the schema and temporary tables
// before the marker, and the marker only on a file that needs it. A file database hands
// checkpoints to its own Checkpointer.
Result<std::shared_ptr<Store>, StoreError> Store::open(const std::string& path) {
  auto connection = sqlite::Connection::open(path);
  if (!connection) return err(database(connection.error()));
  sqlite::Connection& opened = connection.value();
  if (auto waits = opened.set_busy_timeout_ms(kBusyTimeoutMs); !waits) return err(database(waits.error()));
  auto unmarked = needs_marker(opened);
  if (!unmarked) return err(unmarked.error());
  // The temporary tables live in this connection's temp schema, so each open creates them anew.
  for (const char* batch : {storage::kSchemaSql, search::kTemporaryTablesSql}) {
    if (auto created = opened.execute(batch); !created) return err(database(created.error()));
  }
  if (auto limited = execute(opened, "PRAGMA journal_size_limit = " +
                                         std::to_string(storage::kJournalSizeLimitBytes));
      !limited) {
    return err(limited.error());
  }
  if (unmarked.value()) {
    if (auto marked = write_marker(opened); !marked) return err(marked.error());
  }
  std::unique_ptr<storage::Checkpointer> checkpointer;
  if (path != kMemoryDatabase) {
    if (auto manual = execute(opened, kNoAutomaticCheckpointsSql); !manual) return err(manual.error());
    checkpointer = std::make_unique<storage::Checkpointer>(path);
  }
  return ok(std::shared_ptr<Store>(
      new Store(std::move(connection).value(), media_folder_of(path), std::move(checkpointer))));
}

// IMMEDIATE takes the write lock at BEGIN; DEFERRED takes locks as statements need them.
Result<void, StoreError> Store::begin(sqlite::Connection& connection, Transaction transaction) {
  return execute(connection, transaction == Transaction::Immediate ? "BEGIN IMMEDIATE" : "BEGIN DEFERRED");
}

// A failed COMMIT is rolled back so the connection is not left inside a transaction; the commit's
// error is the one returned.
Result<void, StoreError> Store::commit(sqlite::Connection& connection) {
  auto committed = connection.execute("COMMIT");
  if (committed) return ok();
  StoreError error = database(committed.error());
  roll_back(connection);
  return err(std::move(error));
}

// A failed statement may already have ended the transaction; then there is
// nothing to roll back and SQLite's complaint about it says nothing new.
void Store::roll_back(sqlite::Connection& connection) {
  // sqlite3_get_autocommit answers nonzero when no transaction is open.
  if (!sqlite3_get_autocommit(connection.handle())) (void)connection.execute("ROLLBACK");
}

// None before the first save. The stored text is kept so as_json_text can splice it in without
// serialising again.
Result<std::optional<SavedWorkspace>, StoreError> Store::load() {
  return with_connection([](sqlite::Connection& connection)
                             -> Result<std::optional<SavedWorkspace>, StoreError> {
    auto statement = prepare(connection, kCurrentSql);
    if (!statement) return err(statement.error());
    auto row = statement.value().step();
    if (!row) return err(database(row.error()));
    if (!row.value()) return ok(std::optional<SavedWorkspace>());
    std::string_view text = statement.value().column_text(1);
    auto document = parse_stored(text);
    if (!document) return err(document.error());
    return ok(std::optional<SavedWorkspace>(
        SavedWorkspace{statement.value().column_int64(0), std::move(document).value(), std::string(text)}));
  });
}

// Prepares outside the connection, then commits.
Result<std::int64_t, StoreError> Store::save_document(std::int64_t expected,
                                                      const json::Value& document, SaveKind kind) {
  auto prepared = prepare_save(expected, document, kind);
  if (!prepared) return err(prepared.error());
  return commit_save(prepared.value());
}

// The kept document serves as base only when its revision is the one the caller expects; otherwise
// there is nothing to compare against and SaveRun reads the stored row instead.
Result<PreparedSave, StoreError> Store::prepare_save(std::int64_t expected,
                                                     const json::Value& document, SaveKind kind) {
  PreparedSave save;
  save.expected = expected;
  save.kind = kind;
  save.document = &document;
  if (auto base = committed(); base && base->revision == expected) save.base = std::move(base);
  const CommittedDocument* base = save.base.get();
  auto compared = storage::compared_form(document, base ? &base->form : nullptr);
  if (!compared) return err(compared.error());
  save.next = std::make_shared<CommittedDocument>();
  save.next->form = std::move(compared.value().form);
  save.delta = std::move(compared.value().delta);
  // No delta: the new form is compared with the base by its whole text, and the document is copied
  // for keeping.
  if (!save.delta) {
    save.identical = base && save.next->form.text == base->form.text;
    if (save.identical) return ok(std::move(save));
    save.next->document = document;
    save.next->form.document = &save.next->document;
    // Without a base, recovery, index and sync changes are all worked out under the lock by
    // SaveRun.
    if (!base) return ok(std::move(save));
    save.content_changed = storage::content_changed(base->document, document);
    save.index_update = search::planned_update(&base->document, document);
  } else {
    const storage::DocumentDelta& delta = *save.delta;
    // An empty delta means nothing changed.
    save.identical = delta.empty();
    if (save.identical) return ok(std::move(save));
    save.content_changed = storage::content_changed(base->document, document, delta);
    save.index_update = search::planned_update(base->document, document, delta.members, delta.materials);
  }
  // Sync changes are worked out ahead only when the base's store feeds sync.
  if (base->feeds_sync) save.changes = difference(flatten(base->document), flatten(document));
  return ok(std::move(save));
}

// Runs the save inside BEGIN IMMEDIATE. A held base whose save wrote nothing keeps the kept
// document; any other outcome keeps the new one with the revision the save answered. The replaced
// document and any parsed previous one are destroyed only after the connection is given back.
Result<std::int64_t, StoreError> Store::commit_save(PreparedSave& save) {
  // Both freed after the lock is released.
  std::optional<json::Value> previous;
  std::shared_ptr<const CommittedDocument> replaced;
  auto saved = with_connection([&](sqlite::Connection& connection) -> Result<std::int64_t, StoreError> {
    bool base_held = false;
    auto work = [&](sqlite::Connection& locked) -> Result<std::int64_t, StoreError> {
      auto held = holds(locked, save.base.get());
      if (!held) return err(held.error());
      base_held = held.value();
      return SaveRun(locked, media_folder_, save, base_held, previous).run();
    };
    auto outcome = transaction_on(connection, Transaction::Immediate, work);
    if (!outcome) return outcome;
    if (base_held && outcome.value() == save.expected) {
      // Statements that unchanged() ran count in the total; recording it keeps the base held for
      // the next save.
      committed_total_changes_ = sqlite3_total_changes64(connection.handle());
    } else {
      save.next->revision = outcome.value();
      replaced = keep_committed(connection, save);
    }
    return outcome;
  });
  // A checkpoint is asked for only when a new revision was written.
  if (saved && saved.value() != save.expected && checkpointer_) checkpointer_->request();
  return saved;
}

std::shared_ptr<const CommittedDocument> Store::committed() {
  std::lock_guard lock(committed_mutex_);
  return committed_;
}

// The base is held only when it is the kept document, no other connection has committed since
// (data_version unchanged) and this connection made no changes since (total changes unchanged).
// The data_version read here is what keep_committed records.
Result<bool, StoreError> Store::holds(sqlite::Connection& connection, const CommittedDocument* base) {
  auto data_version = query_integer(connection, kDataVersionSql);
  if (!data_version) return err(data_version.error());
  data_version_in_save_ = data_version.value();
  return ok(base != nullptr && base == committed().get() &&
            data_version_in_save_ == committed_data_version_ &&
            sqlite3_total_changes64(connection.handle()) == committed_total_changes_);
}

std::shared_ptr<const CommittedDocument> Store::keep_committed(sqlite::Connection& connection,
                                                               PreparedSave& save) {
  std::shared_ptr<CommittedDocument> next = std::move(save.next);
  // When the state cannot be read, the next save works its changes out
  // under the lock, as it would have without a kept document.
  auto feeds_sync = query_integer(connection, kFeedsSyncSql);
  // A failed read counts as feeding sync.
  next->feeds_sync = !feeds_sync || feeds_sync.value() != 0;
  // Records this commit's state, against which holds() judges the next save.
  committed_data_version_ = data_version_in_save_;
  committed_total_changes_ = sqlite3_total_changes64(connection.handle());
  std::shared_ptr<const CommittedDocument> base = std::move(save.base);
  std::lock_guard lock(committed_mutex_);
  // The document was not copied in prepare_save: the save came with a delta, or was identical by
  // bytes.
  if (next->form.document != &next->document) {
    // A byte-identical save that found no usable base has nothing to keep.
    if (!save.delta) next.reset();
    if (next) take_document(*next, save, std::move(base));
  }
  std::shared_ptr<const CommittedDocument> kept = std::move(next);
  // The swap hands back the replaced document, so the caller destroys it once the connection is
  // free.
  std::swap(kept, committed_);
  return kept;
}

void Store::take_document(CommittedDocument& next, const PreparedSave& save,
                          std::shared_ptr<const CommittedDocument> base) {
  // Held by committed_ and `base` alone, the base cannot be taken by anyone
  // else while committed_mutex_ is held: it becomes the new document.
  if (base && base == committed_ && base.use_count() == 2) {
    json::Value& document = std::const_pointer_cast<CommittedDocument>(base)->document;
    storage::apply_delta(document, *save.document, *save.delta);
    next.document = std::move(document);
  } else {
    next.document = *save.document;
  }
  // The form points at the kept copy, which now owns the document.
  next.form.document = &next.document;
}

void Store::wait_for_checkpoints() {
  if (checkpointer_) checkpointer_->wait_until_done();
}

// Rows are copied out before the next step, since a column's text is valid only until then;
// parsing runs after the scan.
Result<std::vector<SavedRevision>, StoreError> Store::revisions() {
  return with_connection([](sqlite::Connection& connection)
                             -> Result<std::vector<SavedRevision>, StoreError> {
    auto statement = prepare(connection, kListRecoverySql);
    if (!statement) return err(statement.error());
    std::vector<std::pair<std::int64_t, std::string>> stored;
    while (true) {
      auto row = statement.value().step();
      if (!row) return err(database(row.error()));
      if (!row.value()) break;
      stored.emplace_back(statement.value().column_int64(0), statement.value().column_text(1));
    }
    return list_revisions(stored);
  });
}

// An absent revision is RevisionMissing; a present one is parsed in full.
Result<json::Value, StoreError> Store::revision(std::int64_t revision) {
  return with_connection([revision](sqlite::Connection& connection) -> Result<json::Value, StoreError> {
    auto statement = prepare(connection, kRecoverySql);
    if (!statement) return err(statement.error());
    if (auto bound = statement.value().bind_int64(1, revision); !bound) {
      return err(database(bound.error()));
    }
    auto row = statement.value().step();
    if (!row) return err(database(row.error()));
    if (!row.value()) return err(failure(StoreError::Kind::RevisionMissing));
    return parse_stored(statement.value().column_text(0));
  });
}

Result<bool, StoreError> Store::is_sync_bound() {
  return with_connection([](sqlite::Connection& connection) -> Result<bool, StoreError> {
    auto statement = prepare(connection, kBoundSql);
    if (!statement) return err(statement.error());
    auto row = statement.value().step();
    if (!row) return err(database(row.error()));
    // No row reads as not bound.
    return ok(row.value() && statement.value().column_int64(0) != 0);
  });
}

}  // namespace mivora
