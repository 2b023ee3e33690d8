/*
 * Keeps a full-text index of the page text of a workspace's PDFs in its own SQLite file, a cache
 * that can always be built again. PdfIndex::update derives the wanted PDFs from each saved
 * document and, when they change, bumps the shared generation and wakes a detached thread. That
 * thread snapshots the state, extracts text from each PDF not yet indexed through the PDF worker,
 * and stores its pages with a status per hash. All work compares its generation with the shared
 * one and stops once a newer request takes over. PdfIndex::find queries the file read-only under a
 * shared file lock, while making or replacing the file holds that lock exclusively.
 */
#include "store/pdf_index.h"

#include <cstdio>
#include <limits>
#include <map>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include <mivora/json_lookup.h>
#include <mivora/media.h>
#include <mivora/text.h>

#include "platform/pdf_text.h"
#include "platform/pdf_worker_protocol.h"
#include "store/text_scan.h"

namespace mivora {

namespace pdf_index {

namespace {

using platform::sqlite::Connection;
using platform::sqlite::Error;
using platform::sqlite::Statement;

// A cut page still crosses the text budget, as the whole page would.
static_assert(platform::pdf_worker::kMaxPageBytes > kMaxTextBytes);

// The file is a cache that can be filled again, so a commit that a power
// loss takes back costs nothing worth a sync per commit.
constexpr std::string_view kSchemaSql =
    "PRAGMA journal_mode=WAL;"
    "PRAGMA synchronous=NORMAL;"
    "CREATE TABLE IF NOT EXISTS indexed_pdf (hash TEXT PRIMARY KEY,status INTEGER NOT NULL);"
    "CREATE VIRTUAL TABLE IF NOT EXISTS pages USING fts5(hash UNINDEXED,page UNINDEXED,text,\n"
    "tokenize = 'unicode61 remove_diacritics 0');"
    "CREATE TABLE IF NOT EXISTS parser_failure (hash TEXT PRIMARY KEY);";
// Parser failures stay: the same bytes would fail the same way.
constexpr std::string_view kResetSql =
    "BEGIN IMMEDIATE; DELETE FROM indexed_pdf; DELETE FROM pages; COMMIT;";
// SQLite answers a sound file with the single row "ok"; check_tables accepts exactly that one row
// and nothing else.
constexpr std::string_view kQuickCheckSql = "PRAGMA quick_check";
// The FTS5 integrity-check command, which fails with an error when the full-text index does not
// agree with its stored rows.
constexpr std::string_view kFtsCheckSql = "INSERT INTO pages(pages) VALUES('integrity-check')";
// FTS5 columns carry no type, so a page value of any type could be stored; one such row is enough
// to treat the file as damaged.
constexpr std::string_view kBadPageSql =
    "SELECT 1 FROM pages WHERE typeof(page)<>'integer' OR page<0 LIMIT 1";
constexpr std::string_view kIndexedSql = "SELECT hash,status FROM indexed_pdf";
constexpr std::string_view kFailuresSql = "SELECT hash FROM parser_failure";
constexpr std::string_view kInsertFailureSql = "INSERT OR IGNORE INTO parser_failure VALUES (?1)";
constexpr std::string_view kDeletePagesSql = "DELETE FROM pages WHERE hash=?1";
constexpr std::string_view kDeleteIndexedSql = "DELETE FROM indexed_pdf WHERE hash=?1";
constexpr std::string_view kInsertPageSql = "INSERT INTO pages VALUES (?1,?2,?3)";
constexpr std::string_view kRecordSql = "INSERT OR REPLACE INTO indexed_pdf VALUES (?1,?2)";
// The snippet comes from the text column with no highlight marks and "…" at cuts. Ascending bm25
// puts the best match first, with ties going to the lower page. The 160-row limit applies before
// matches are narrowed to one per material, so fewer matches can come back.
constexpr std::string_view kFindSql =
    "SELECT hash,page,snippet(pages,2,'','','…',23) FROM pages\n"
    "WHERE pages MATCH ?1 ORDER BY bm25(pages),page LIMIT 160";
// Used by this file's own in_transaction below, not by the Store's.
constexpr std::string_view kBeginSql = "BEGIN DEFERRED";
constexpr std::string_view kCommitSql = "COMMIT";
constexpr std::string_view kRollBackSql = "ROLLBACK";
// A new database is made under this name beside the real one.
constexpr std::string_view kStagingSuffix = ".new";
// Files SQLite keeps beside a database.
constexpr std::string_view kCompanionSuffixes[] = {"-wal", "-shm", "-journal"};

// ---- Which PDFs a document wants --------------------------------------------

using json_lookup::member;
using json_lookup::text_member;

// False when the member is missing or is not a string, so a missing "kind" never matches.
bool text_is(const json::Value* value, std::string_view name, std::string_view expected) {
  const std::string* text = text_member(value, name);
  return text != nullptr && *text == expected;
}

// A material counts only when it is a "pdf", not in the trash, and its active revision names this
// material as its sourceId, is itself a "pdf" and carries a valid media hash. For example, a
// revision whose sourceId names another material is refused, even when its hash is valid.
std::optional<Source> source_of(const std::string& id, const json::Value& material,
                                const json::Value* trash, const json::Value* revisions) {
  if (!text_is(&material, "kind", "pdf")) return std::nullopt;
  // A trash entry that is present but null does not count as trashed.
  const json::Value* trashed = member(trash, id);
  if (trashed != nullptr && !trashed->is_null()) return std::nullopt;
  const std::string* revision_id = text_member(&material, "activeRevisionId");
  if (revision_id == nullptr) return std::nullopt;
  const json::Value* revision = member(revisions, *revision_id);
  const std::string* hash = text_member(revision, "mediaHash");
  if (hash == nullptr || !text_is(revision, "sourceId", id) || !text_is(revision, "kind", "pdf")) {
    return std::nullopt;
  }
  // A hash the media layer rejects is dropped here, so it never reaches the index's tables or a
  // file path.
  if (!media::valid_hash(*hash)) return std::nullopt;
  return Source{*hash, id, *revision_id};
}

// ---- Page text ----------------------------------------------------------------

struct Collector {
  // Only pages whose text is kept; the pages dropped by collect leave gaps in the indexes.
  std::vector<PageText> pages;
  // A reference to the caller's function, which must outlive the collector and the walk that uses
  // it.
  const std::function<bool()>& still_current;
  // Bytes of every page reported, kept ones or not, so empty and refused pages also spend the
  // budget.
  std::size_t bytes = 0;
};

// The worker's per-page callback: returning false stops the walk, and extract keeps what was
// collected up to then. The byte count saturates instead of wrapping, so it still exceeds
// kMaxTextBytes after an overflow.
bool collect(void* context, std::size_t page_index, const std::uint8_t* bytes, std::size_t count) {
  Collector& collector = *static_cast<Collector*>(context);
  const std::size_t room = std::numeric_limits<std::size_t>::max() - collector.bytes;
  collector.bytes = count > room ? std::numeric_limits<std::size_t>::max() : collector.bytes + count;
  // The budget is checked before currency, and before the page is kept, so the page that crosses
  // the budget is not stored.
  if (collector.bytes > kMaxTextBytes) return false;
  if (!collector.still_current()) return false;
  // A page with no text is skipped, but the walk goes on to the next page.
  if (bytes == nullptr || count == 0) return true;
  const std::string_view text(reinterpret_cast<const char*>(bytes), count);
  // Text that text::utf16_length gives no length for, or that is only blank once trimmed, is left
  // out.
  if (!text::utf16_length(text) || text_scan::trimmed(text).empty()) return true;
  collector.pages.push_back(PageText{page_index, std::string(text)});
  return true;
}

// Any code other than the two known ones counts as Unreadable.
Status status_of(std::int32_t code) {
  switch (code) {
    case MIVORA_PDF_COMPLETE:
      return Status::Complete;
    case MIVORA_PDF_INCOMPLETE:
      return Status::Incomplete;
    default:
      return Status::Unreadable;
  }
}

// ---- The database ---------------------------------------------------------------

// Failures that only a file other than the one this module writes can
// cause: its tables' constraints, schema or checks failed, or it is no
// database at all. Busy, full, I/O and memory failures pass.
bool is_damage(const Error& error) {
  switch (error.primary_code) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_CONSTRAINT:
    case SQLITE_SCHEMA:
    case SQLITE_ERROR:
    case SQLITE_MISMATCH:
    case SQLITE_FORMAT:
    case SQLITE_RANGE:
      return true;
    default:
      return false;
  }
}

// Marked SQLITE_CORRUPT so that is_damage counts it and build replaces the file.
Error damaged(std::string message) { return Error{SQLITE_CORRUPT, SQLITE_CORRUPT, std::move(message)}; }

// Failures are ignored, so files that are missing or already gone do not stop it.
void remove_database_files(const std::filesystem::path& database) {
  std::error_code ignored;
  std::filesystem::remove(database, ignored);
  for (std::string_view suffix : kCompanionSuffixes) {
    std::filesystem::path companion = database;
    companion += suffix;
    std::filesystem::remove(companion, ignored);
  }
}

Result<void, Error> execute(Connection& connection, std::string_view sql) {
  return connection.execute(std::string(sql));
}

// Binds `hash` as ?1 of a one-parameter statement and runs it once.
Result<void, Error> run_with_hash(Connection& connection, std::string_view sql, const std::string& hash) {
  auto statement = Statement::prepare(connection, sql);
  if (!statement) return err(statement.error());
  if (auto bound = statement.value().bind_text(1, hash); !bound) return bound;
  return statement.value().run();
}

// Runs `work` in one deferred transaction, rolled back when anything fails.
template <typename Work>
Result<void, Error> in_transaction(Connection& connection, Work&& work) {
  if (auto begun = execute(connection, kBeginSql); !begun) return begun;
  Result<void, Error> outcome = work();
  // Commit runs only after `work` succeeded.
  if (outcome) outcome = execute(connection, kCommitSql);
  // Both a failed step and a failed commit roll back; an error from the rollback itself is
  // dropped, and the first failure is returned.
  if (!outcome) (void)execute(connection, kRollBackSql);
  return outcome;
}

// The first column of every row of `sql`, as text.
Result<std::vector<std::string>, Error> texts_of(Connection& connection, std::string_view sql) {
  auto statement = Statement::prepare(connection, sql);
  if (!statement) return err(statement.error());
  std::vector<std::string> texts;
  for (;;) {
    auto row = statement.value().step();
    if (!row) return err(row.error());
    // A step that yields no row ends the result.
    if (!row.value()) return ok(std::move(texts));
    texts.emplace_back(statement.value().column_text(0));
  }
}

Result<std::set<std::string>, Error> parser_failures(Connection& connection) {
  auto hashes = texts_of(connection, kFailuresSql);
  if (!hashes) return err(hashes.error());
  return ok(std::set<std::string>(hashes.value().begin(), hashes.value().end()));
}

// The parser failures an old file still yields; a file too damaged to tell
// takes its marks with it.
std::set<std::string> surviving_failures(const std::filesystem::path& database) {
  // No file there means there are no marks to keep.
  std::error_code ignored;
  if (!std::filesystem::is_regular_file(database, ignored)) return {};
  auto connection = Connection::open(database.string());
  if (!connection) return {};
  auto hashes = parser_failures(connection.value());
  if (!hashes) return {};
  std::set<std::string> valid;
  // Stored text from a damaged file may be anything, so only valid hashes are carried over.
  for (const std::string& hash : hashes.value()) {
    if (media::valid_hash(hash)) valid.insert(hash);
  }
  return valid;
}

Result<void, Error> insert_failures(Connection& connection, const std::set<std::string>& failures) {
  // All marks go in one transaction: the new file has either all of them or none.
  return in_transaction(connection, [&]() -> Result<void, Error> {
    for (const std::string& hash : failures) {
      if (auto inserted = run_with_hash(connection, kInsertFailureSql, hash); !inserted) return inserted;
    }
    return ok();
  });
}

// A search may open the file at any moment, so a new database gets its
// schema (and the parser failures it keeps) under another name and appears
// whole.
Result<void, Error> make_database(const std::filesystem::path& database,
                                  const std::set<std::string>& failures) {
  std::filesystem::path staging = database;
  staging += kStagingSuffix;
  // Files left by an earlier attempt that was cut short are cleared, so the new file starts empty.
  remove_database_files(staging);
  {
    // The connection lives only in this block, so it is closed before the file is renamed into
    // place.
    auto connection = Connection::open(staging.string());
    if (!connection) return err(connection.error());
    if (auto schema = execute(connection.value(), kSchemaSql); !schema) return schema;
    if (auto kept = insert_failures(connection.value(), failures); !kept) return kept;
  }
  // The old file's journal must not outlive it, or SQLite would apply it to
  // the new file.
  remove_database_files(database);
  std::error_code error;
  std::filesystem::rename(staging, database, error);
  // SQLITE_CANTOPEN is not damage to is_damage, so build returns this failure instead of trying
  // again.
  if (error) {
    return err(Error{SQLITE_CANTOPEN, SQLITE_CANTOPEN, "the new PDF index could not be put in place"});
  }
  return ok();
}

// A new, empty index in place of a damaged file, keeping its parser failures.
Result<void, Error> replace_database(const std::filesystem::path& database) {
  return make_database(database, surviving_failures(database));
}

// Gives the indexer thread its writing connection, creating the file first when none exists.
Result<Connection, Error> open_writer(const std::filesystem::path& database, SharedState& shared) {
  std::error_code ignored;
  if (!std::filesystem::exists(database, ignored)) {
    // Creation holds the file lock exclusively, so a search never opens the staging step half
    // done.
    std::unique_lock file_lock(shared.file);
    if (auto made = make_database(database, {}); !made) return err(made.error());
  }
  auto connection = Connection::open(database.string());
  if (!connection) return connection;
  if (auto timeout = connection.value().set_busy_timeout_ms(kWriterBusyTimeoutMs); !timeout) {
    return err(timeout.error());
  }
  if (auto schema = execute(connection.value(), kSchemaSql); !schema) return err(schema.error());
  return connection;
}

// A damaged full-text index may answer every query with no rows and no
// error, so the tables are checked before a run trusts them.
Result<void, Error> check_tables(Connection& connection) {
  // The general check runs first, then the full-text check, then the page-value check; the first
  // failure is returned.
  auto verdicts = texts_of(connection, kQuickCheckSql);
  if (!verdicts) return err(verdicts.error());
  if (verdicts.value() != std::vector<std::string>{"ok"}) {
    return err(damaged("the PDF index failed its check"));
  }
  // An error here is returned as SQLite reported it; is_damage decides whether build replaces the
  // file.
  if (auto fts = execute(connection, kFtsCheckSql); !fts) return fts;
  auto bad_pages = texts_of(connection, kBadPageSql);
  if (!bad_pages) return err(bad_pages.error());
  if (!bad_pages.value().empty()) return err(damaged("a stored page index is not a non-negative integer"));
  return ok();
}

Result<std::map<std::string, std::int64_t>, Error> indexed_statuses(Connection& connection) {
  auto statement = Statement::prepare(connection, kIndexedSql);
  if (!statement) return err(statement.error());
  std::map<std::string, std::int64_t> statuses;
  for (;;) {
    auto row = statement.value().step();
    if (!row) return err(row.error());
    if (!row.value()) return ok(std::move(statuses));
    // The status is the integer that record stored.
    statuses.emplace(statement.value().column_text(0), statement.value().column_int64(1));
  }
}

// Forgets the PDFs that left the document. Parser failures stay: a PDF that
// comes back with the same bytes would fail the same way.
Result<void, Error> remove_left(Connection& connection, const std::set<std::string>& wanted,
                                const std::map<std::string, std::int64_t>& indexed) {
  // All removals share one transaction, so a failure leaves both tables as they were;
  // parser_failure is not touched.
  return in_transaction(connection, [&]() -> Result<void, Error> {
    for (const auto& [hash, status] : indexed) {
      if (wanted.count(hash) != 0) continue;
      if (auto deleted = run_with_hash(connection, kDeletePagesSql, hash); !deleted) return deleted;
      if (auto deleted = run_with_hash(connection, kDeleteIndexedSql, hash); !deleted) return deleted;
    }
    return ok();
  });
}

// INSERT OR REPLACE, so recording a hash again overwrites its earlier status.
Result<void, Error> record(Connection& connection, const std::string& hash, Status status) {
  auto statement = Statement::prepare(connection, kRecordSql);
  if (!statement) return err(statement.error());
  if (auto bound = statement.value().bind_text(1, hash); !bound) return bound;
  if (auto bound = statement.value().bind_int64(2, static_cast<std::int64_t>(status)); !bound) return bound;
  return statement.value().run();
}

Result<void, Error> record_parser_failure(Connection& connection, const std::string& hash) {
  // The failure mark and the Unreadable status are written together or not at all.
  return in_transaction(connection, [&]() -> Result<void, Error> {
    if (auto kept = run_with_hash(connection, kInsertFailureSql, hash); !kept) return kept;
    return record(connection, hash, Status::Unreadable);
  });
}

Result<void, Error> store_pages(Connection& connection, const std::string& hash,
                                const Extraction& extraction) {
  return in_transaction(connection, [&]() -> Result<void, Error> {
    // Prepared once; each page resets it before binding new values.
    auto insert = Statement::prepare(connection, kInsertPageSql);
    if (!insert) return err(insert.error());
    for (const PageText& page : extraction.pages) {
      Statement& statement = insert.value();
      statement.reset();
      if (auto bound = statement.bind_text(1, hash); !bound) return bound;
      if (auto bound = statement.bind_int64(2, static_cast<std::int64_t>(page.index)); !bound) return bound;
      if (auto bound = statement.bind_text(3, page.text); !bound) return bound;
      if (auto inserted = statement.run(); !inserted) return inserted;
    }
    // The status row commits with the pages, so indexed_pdf never lists a hash whose pages were
    // not stored.
    return record(connection, hash, extraction.status);
  });
}

// The path of a stored original that is a PDF matching its hash.
std::optional<std::filesystem::path> checked_original(const MediaStore& media, const std::string& hash) {
  // Both the size check and a local path are needed; a failure of either means there is no
  // original to index.
  if (!media.pdf_size(hash)) return std::nullopt;
  auto path = media.local_path(hash);
  if (!path) return std::nullopt;
  return std::move(path).value();
}

void log_left_out(const std::string& hash, const Extraction& extraction) {
  // A crashed parse is left out for good, while any other failure waits for a later pass.
  const char* const outcome =
      extraction.parse == Parse::Crashed ? "is left out of search" : "is not indexed yet";
  std::fprintf(stderr, "mivora: PDF %s %s: %s\n", hash.c_str(), outcome, extraction.failure.c_str());
}

// Complete: every page was indexed. Partly: what could be read was stored, or nothing was stored
// and a later pass tries again. Overtaken: a newer generation took over.
enum class Indexed { Complete, Partly, Overtaken };

Result<Indexed, Error> index_one(Connection& connection, const std::string& hash,
                                 const std::filesystem::path& original, SharedState& shared,
                                 std::uint64_t generation, const platform::pdf_worker::Options& worker) {
  // The generation is checked on each page the worker reports, so a long PDF stops soon after a
  // newer request.
  const std::function<bool()> still_current = [&] { return shared.current(generation); };
  const Extraction extraction = extract(worker, original, still_current);
  // A crash belongs to the bytes, not to the pass: it is kept even when a
  // newer pass took over meanwhile, so that pass does not run the parser on
  // the same PDF again.
  if (extraction.parse == Parse::Crashed) {
    log_left_out(hash, extraction);
    if (auto recorded = record_parser_failure(connection, hash); !recorded) return err(recorded.error());
    return ok(still_current() ? Indexed::Partly : Indexed::Overtaken);
  }
  // An extraction overtaken by a newer pass stores nothing, so the newer pass decides what goes
  // in.
  if (!still_current()) return ok(Indexed::Overtaken);
  if (extraction.parse == Parse::NotRun) {
    // Nothing is recorded, so a later pass tries again.
    log_left_out(hash, extraction);
    return ok(Indexed::Partly);
  }
  if (auto stored = store_pages(connection, hash, extraction); !stored) return err(stored.error());
  // A walk that stopped at the byte budget stores its pages under whatever status the worker
  // reported.
  return ok(extraction.status == Status::Complete ? Indexed::Complete : Indexed::Partly);
}

// Returns true only when every wanted hash is indexed as Complete. For example, with wanted {a, b,
// c}, where a is Complete, b has a failure mark and c has no original, the pass records b as
// Unreadable, skips c, and returns false.
Result<bool, Error> fill(Connection& connection, const MediaStore& media, const Pass& pass,
                         SharedState& shared, const platform::pdf_worker::Options& worker) {
  // Both are read before remove_left runs. The map may still list hashes that were just removed,
  // but the loop below asks only about wanted ones.
  auto indexed = indexed_statuses(connection);
  if (!indexed) return err(indexed.error());
  auto failures = parser_failures(connection);
  if (!failures) return err(failures.error());
  if (auto removed = remove_left(connection, pass.wanted, indexed.value()); !removed) {
    return err(removed.error());
  }
  bool complete = true;
  for (const std::string& hash : pass.wanted) {
    // Checked between PDFs, so a newer pass ends this one without starting another extraction.
    if (!shared.current(pass.generation)) return ok(false);
    if (const auto found = indexed.value().find(hash); found != indexed.value().end()) {
      complete = complete && found->second == static_cast<std::int64_t>(Status::Complete);
      continue;
    }
    // A mark with no status row, such as one carried over into a replaced file, gets its row
    // without running the parser again.
    if (failures.value().count(hash) != 0) {
      if (auto recorded = record(connection, hash, Status::Unreadable); !recorded) {
        return err(recorded.error());
      }
      complete = false;
      continue;
    }
    // Nothing is recorded for an original that is missing or damaged, so
    // every later pass looks for it again.
    const std::optional<std::filesystem::path> original = checked_original(media, hash);
    if (!original) {
      complete = false;
      continue;
    }
    auto outcome = index_one(connection, hash, *original, shared, pass.generation, worker);
    if (!outcome) return err(outcome.error());
    // False here means "not finished"; run_indexer then sees the changed generation and leaves the
    // state to the newer pass.
    if (outcome.value() == Indexed::Overtaken) return ok(false);
    complete = complete && outcome.value() == Indexed::Complete;
  }
  return ok(complete);
}

// A reset empties both tables before the check runs, so a rebuild checks the emptied file.
Result<bool, Error> build_once(const std::filesystem::path& database, const MediaStore& media,
                               const Pass& pass, SharedState& shared,
                               const platform::pdf_worker::Options& worker) {
  auto connection = open_writer(database, shared);
  if (!connection) return err(connection.error());
  if (pass.reset) {
    if (auto emptied = execute(connection.value(), kResetSql); !emptied) return err(emptied.error());
  }
  // Checking emptied tables costs next to nothing, and a rebuild is when a
  // user asks for a sound index.
  if (pass.check || pass.reset) {
    if (auto checked = check_tables(connection.value()); !checked) return err(checked.error());
  }
  return fill(connection.value(), media, pass, shared, worker);
}

// The wanted hashes of the state, sorted, each once.
std::set<std::string> wanted_hashes(const State& state) {
  // Two materials that show the same PDF give one hash, and the set order fixes the order in which
  // fill visits them.
  std::set<std::string> hashes;
  for (const Source& source : state.sources) hashes.insert(source.hash);
  return hashes;
}

// The detached thread's loop. It owns its own pointers to the shared state, wake channel and
// media, so it can outlive the PdfIndex that started it.
void run_indexer(std::filesystem::path database, std::shared_ptr<SharedState> shared,
                 std::shared_ptr<WakeChannel> wake, std::shared_ptr<const MediaStore> media,
                 platform::pdf_worker::Options worker) {
  // The file may have been damaged while no run used it.
  bool checked = false;
  // Ends when the channel is closed with no wake pending.
  while (wake->receive()) {
    Pass pass;
    {
      std::lock_guard lock(shared->mutex);
      State& state = shared->state;
      pass.wanted = wanted_hashes(state);
      pass.generation = state.generation;
      // Exchanging the flags hands each request to exactly one pass.
      pass.reset = std::exchange(state.reset_requested, false);
      // The first pass of the thread always checks, and later passes do too until a build has
      // succeeded.
      pass.check = std::exchange(state.check_requested, false) || !checked;
    }
    bool complete = false;
    // The thread outlives every pass: a pass that runs out of memory only
    // leaves its PDFs incomplete.
    try {
      auto built = build(database, *media, pass, *shared, worker);
      // Counts as checked only when build returned without a failure, not whether it was complete.
      checked = checked || built;
      complete = built && built.value();
    } catch (...) {
      complete = false;
    }
    std::lock_guard lock(shared->mutex);
    State& state = shared->state;
    // A newer request arrived meanwhile; its own wake is pending, and that pass sets the flags
    // instead.
    if (state.generation != pass.generation) continue;
    state.indexing = false;
    state.incomplete = !complete;
  }
}

}  // namespace

// Sources follow the order of the "objects" entries; without an "objects" object there are none.
std::vector<Source> sources_of(const json::Value& document) {
  const json::Value* objects = member(&document, "objects");
  if (objects == nullptr || !objects->is_object()) return {};
  const json::Value* trash = member(&document, "trash");
  const json::Value* revisions = member(&document, "sourceRevisions");
  std::vector<Source> sources;
  for (const auto& [id, material] : objects->items()) {
    if (std::optional<Source> source = source_of(id, material, trash, revisions)) {
      sources.push_back(std::move(*source));
    }
  }
  return sources;
}

void to_json(json::Value& value, const PageMatch& match) {
  value = json::Value::object();
  value["id"] = match.id;
  value["revision"] = match.revision;
  value["page"] = match.page;
  value["snippet"] = match.snippet;
}

void to_json(json::Value& value, const Results& results) {
  value = json::Value::object();
  value["matches"] = json::Value::array();
  for (const PageMatch& match : results.matches) value["matches"].push_back(match);
  value["indexing"] = results.indexing;
  value["incomplete"] = results.incomplete;
}

// The cancellation test every long step uses: a newer request has bumped the generation.
bool SharedState::current(std::uint64_t generation) {
  std::lock_guard lock(mutex);
  return state.generation == generation;
}

Extraction extract(const platform::pdf_worker::Options& worker, const std::filesystem::path& pdf,
                   const std::function<bool()>& still_current) {
  const std::string& name = pdf.native();
  // A path holding a NUL cannot be passed to the worker as a C string, so a value-initialised
  // Extraction is returned without starting it.
  if (name.find('\0') != std::string::npos) return {};
  Collector collector{{}, still_current};
  platform::pdf_worker::Walk run = platform::pdf_worker::extract(worker, name, &collector, collect);
  switch (run.outcome) {
    case platform::pdf_worker::Outcome::Finished:
    // A walk stopped by collect keeps the pages gathered so far, with the status the worker
    // reported.
    case platform::pdf_worker::Outcome::Stopped:
      return Extraction{Parse::Finished, status_of(run.status), std::move(collector.pages), {}};
    case platform::pdf_worker::Outcome::Crashed:
      // A crash keeps no pages, even those already collected.
      return Extraction{Parse::Crashed, Status::Unreadable, {}, std::move(run.reason)};
    case platform::pdf_worker::Outcome::NotStarted:
      break;
  }
  // NotStarted, and any outcome not listed above, means the parser never ran.
  return Extraction{Parse::NotRun, Status::Unreadable, {}, std::move(run.reason)};
}

Result<bool, Error> build(const std::filesystem::path& database, const MediaStore& media, const Pass& pass,
                          SharedState& shared, const platform::pdf_worker::Options& worker) {
  std::error_code ignored;
  // Nothing wanted and no file yet: no file is made, and the pass counts as complete.
  if (pass.wanted.empty() && !std::filesystem::exists(database, ignored)) return ok(true);
  auto built = build_once(database, media, pass, shared, worker);
  // Success or a failure that is not damage goes back as it is; only damage leads to one
  // replacement and one retry.
  if (built || !is_damage(built.error())) return built;
  {
    // build_once's connection closed when it returned. The exclusive lock keeps searches out while
    // the file is swapped.
    std::unique_lock file_lock(shared.file);
    if (auto replaced = replace_database(database); !replaced) return err(replaced.error());
  }
  // The new file is empty and freshly made, so the retry neither resets nor checks it; a second
  // failure is returned.
  Pass again = pass;
  again.reset = false;
  again.check = false;
  return build_once(database, media, again, shared, worker);
}

// Several sends before a receive merge into one wake; the pass that follows reads the newest state
// anyway.
void WakeChannel::send() {
  {
    std::lock_guard lock(mutex_);
    pending_ = true;
  }
  // Notified after the lock is released, so the waiting thread does not wake up only to block on
  // the lock.
  changed_.notify_one();
}

bool WakeChannel::receive() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return pending_ || closed_; });
  // A pending wake wins over closing, so a wake sent just before close still yields one more pass.
  if (!pending_) return false;
  pending_ = false;
  return true;
}

void WakeChannel::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  changed_.notify_one();
}

}  // namespace pdf_index

namespace {

using pdf_index::Error;

struct Citation {
  std::string id;
  std::string revision;
};

// The materials that show each hash, in the order of the sources.
using Citations = std::map<std::string, std::vector<Citation>, std::less<>>;

// A hash shown by several materials keeps all of them, in source order.
Citations citations_of(const std::vector<pdf_index::Source>& sources) {
  Citations citations;
  for (const pdf_index::Source& source : sources) {
    citations[source.hash].push_back(Citation{source.id, source.revision});
  }
  return citations;
}

// SQLITE_MISMATCH counts as damage to is_damage, so find asks for a checking pass.
Error not_a_page_index() {
  return Error{SQLITE_MISMATCH, SQLITE_MISMATCH, "a stored page index is not a non-negative integer"};
}

// One match per material, from the best pages down.
Result<std::vector<pdf_index::PageMatch>, Error> best_pages(const std::filesystem::path& database,
                                                             std::string_view expression,
                                                             const Citations& citations) {
  using platform::sqlite::Connection;
  using platform::sqlite::Statement;
  // Read-only, so a search never creates or changes the file.
  auto connection = Connection::open_read_only(database.string());
  if (!connection) return err(connection.error());
  if (auto timeout = connection.value().set_busy_timeout_ms(pdf_index::kReaderBusyTimeoutMs); !timeout) {
    return err(timeout.error());
  }
  auto statement = Statement::prepare(connection.value(), pdf_index::kFindSql);
  if (!statement) return err(statement.error());
  if (auto bound = statement.value().bind_text(1, expression); !bound) return err(bound.error());
  std::vector<pdf_index::PageMatch> matches;
  std::set<std::string, std::less<>> matched_ids;
  for (;;) {
    auto row = statement.value().step();
    if (!row) return err(row.error());
    if (!row.value()) return ok(std::move(matches));
    const Statement& page_row = statement.value();
    // Every row is checked, even one whose hash is no longer cited.
    if (!page_row.is_integer(1) || page_row.column_int64(1) < 0) return err(not_a_page_index());
    const auto cited = citations.find(page_row.column_text(0));
    // Rows of PDFs that have left the document may remain until a pass removes them; they are
    // skipped.
    if (cited == citations.end()) continue;
    for (const Citation& citation : cited->second) {
      // Each material keeps only its first, best-ranked page. For example, with m1 and m2 both
      // citing hash h and rows (h, page 3) and (h, page 7), both get page 3 and the second row
      // adds nothing.
      if (!matched_ids.insert(citation.id).second) continue;
      matches.push_back(pdf_index::PageMatch{
          citation.id, citation.revision, static_cast<std::uint64_t>(page_row.column_int64(1)),
          text_scan::first_code_points(page_row.column_text(2), pdf_index::kMaxSnippetCodePoints)});
    }
  }
}

}  // namespace

Result<std::shared_ptr<PdfIndex>, std::string> PdfIndex::start(std::filesystem::path database,
                                                               std::shared_ptr<const MediaStore> media,
                                                               platform::pdf_worker::Options worker) {
  auto shared = std::make_shared<pdf_index::SharedState>();
  auto wake = std::make_shared<pdf_index::WakeChannel>();
  try {
    // A failure to start the thread is reported as a failure text; a thread that started runs
    // until the channel closes.
    std::thread(pdf_index::run_indexer, database, shared, wake, std::move(media), std::move(worker)).detach();
  } catch (const std::system_error&) {
    return err(std::string("failed to spawn thread"));
  }
  // The constructor is private, so make_shared cannot reach it.
  return ok(std::shared_ptr<PdfIndex>(new PdfIndex(std::move(database), std::move(shared), std::move(wake))));
}

PdfIndex::PdfIndex(std::filesystem::path database, std::shared_ptr<pdf_index::SharedState> shared,
                   std::shared_ptr<pdf_index::WakeChannel> wake)
    : database_(std::move(database)), shared_(std::move(shared)), wake_(std::move(wake)) {}

PdfIndex::~PdfIndex() {
  {
    std::lock_guard lock(shared_->mutex);
    // A running pass sees itself overtaken at its next check and stops without storing more.
    ++shared_->state.generation;
  }
  wake_->close();
}

// The caller holds shared->mutex. A new generation overtakes any running pass, and indexing stays
// true until a pass of this generation finishes.
void PdfIndex::request_pass(pdf_index::State& state) {
  ++state.generation;
  state.indexing = true;
  state.incomplete = false;
}

void PdfIndex::update(std::int64_t revision, const json::Value& document, bool reset) {
  // Computed before the lock, so walking the document does not block searches.
  std::vector<pdf_index::Source> sources = pdf_index::sources_of(document);
  {
    std::lock_guard lock(shared_->mutex);
    pdf_index::State& state = shared_->state;
    // An older revision is ignored; an equal one goes through, so a reset at the same revision
    // still counts.
    if (revision < state.latest_revision) return;
    state.latest_revision = revision;
    // Generation 0 means no pass was ever requested, so the first update always starts one, even
    // with no sources.
    if (state.generation != 0 && sources == state.sources && !reset) return;
    // A reset that arrives while another is pending stays requested until a pass takes it.
    state.reset_requested = state.reset_requested || reset;
    state.sources = std::move(sources);
    request_pass(state);
  }
  wake_->send();
}

Result<pdf_index::Results, Error> PdfIndex::find(std::string_view expression) {
  pdf_index::Results results;
  Citations citations;
  {
    std::lock_guard lock(shared_->mutex);
    const pdf_index::State& state = shared_->state;
    results.indexing = state.indexing;
    results.incomplete = state.incomplete;
    // With no sources the file is not opened and no matches come back.
    if (state.sources.empty()) return ok(std::move(results));
    std::error_code ignored;
    if (!std::filesystem::is_regular_file(database_, ignored)) {
      // Not there yet while a pass is pending; otherwise the PDFs are missing.
      results.incomplete = results.incomplete || !results.indexing;
      return ok(std::move(results));
    }
    // Copied under the lock, so the query runs without holding the state mutex.
    citations = citations_of(state.sources);
  }
  auto matches = [&] {
    // Shared, so searches run together, while making or replacing the file waits for them.
    std::shared_lock file_lock(shared_->file);
    return best_pages(database_, expression, citations);
  }();
  if (!matches) {
    // A damaged file asks for a checking pass, which overtakes any running one; the caller still
    // receives this failure.
    if (pdf_index::is_damage(matches.error())) {
      {
        std::lock_guard lock(shared_->mutex);
        shared_->state.check_requested = true;
        request_pass(shared_->state);
      }
      wake_->send();
    }
    return err(matches.error());
  }
  results.matches = std::move(matches).value();
  return ok(std::move(results));
}

}  // namespace mivora
