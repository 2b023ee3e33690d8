/*
 * Keeps a SQLite full-text index of the pages of the PDFs a document shows, filled by one detached
 * background thread and searched by callers. `PdfIndex::update` derives the sources from the
 * document JSON, stores them in the shared State under its mutex, bumps the generation and wakes
 * the thread through WakeChannel. `run_indexer` takes a snapshot of the wanted hashes and the
 * generation, runs `build`, and publishes its outcome only if no newer generation arrived. Long
 * steps check `SharedState::current`, so a newer request abandons the pass. `find` searches over a
 * separate read-only connection and, on corruption, asks for the database to be discarded and
 * rebuilt.
 */
#include "pdf_index.h"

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
#include "text_scan.h"

namespace mivora {

namespace pdf_index {

namespace {

using platform::sqlite::Connection;
using platform::sqlite::Error;
using platform::sqlite::Statement;

// Run on every writer open, so IF NOT EXISTS keeps it repeatable. WAL lets read-only searches
// proceed while the writer commits. In `pages`, only `text` is searchable, and diacritics are kept
// rather than folded.
constexpr std::string_view kSchemaSql =
    "PRAGMA journal_mode=WAL;"
    "CREATE TABLE IF NOT EXISTS indexed_pdf (hash TEXT PRIMARY KEY,status INTEGER NOT NULL);"
    "CREATE VIRTUAL TABLE IF NOT EXISTS pages USING fts5(hash UNINDEXED,page UNINDEXED,text,\n"
    "tokenize = 'unicode61 remove_diacritics 0');"
    "CREATE TABLE IF NOT EXISTS extraction_attempt (hash TEXT PRIMARY KEY);";
// `extraction_attempt` survives a reset, so a parse that never returned is still recorded as
// unreadable on the pass that follows.
constexpr std::string_view kResetSql =
    "BEGIN IMMEDIATE; DELETE FROM indexed_pdf; DELETE FROM pages; COMMIT;";
constexpr std::string_view kIndexedSql = "SELECT hash,status FROM indexed_pdf";
constexpr std::string_view kAttemptsSql = "SELECT hash FROM extraction_attempt";
constexpr std::string_view kDeletePagesSql = "DELETE FROM pages WHERE hash=?1";
constexpr std::string_view kDeleteIndexedSql = "DELETE FROM indexed_pdf WHERE hash=?1";
// OR IGNORE makes marking the same hash twice harmless.
constexpr std::string_view kInsertAttemptSql = "INSERT OR IGNORE INTO extraction_attempt VALUES (?1)";
constexpr std::string_view kDeleteAttemptSql = "DELETE FROM extraction_attempt WHERE hash=?1";
constexpr std::string_view kInsertPageSql = "INSERT INTO pages VALUES (?1,?2,?3)";
// OR REPLACE lets a hash's status be written again over the old one.
constexpr std::string_view kRecordSql = "INSERT OR REPLACE INTO indexed_pdf VALUES (?1,?2)";
// Ranks by bm25, best first, then by page, and snippets column 2 with no highlight markers. LIMIT
// caps rows, not materials, so many hits in one PDF can crowd out others.
constexpr std::string_view kFindSql =
    "SELECT hash,page,snippet(pages,2,'','','…',23) FROM pages\n"
    "WHERE pages MATCH ?1 ORDER BY bm25(pages),page LIMIT 160";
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

// False when the member is absent as text or holds other text.
bool text_is(const json::Value* value, std::string_view name, std::string_view expected) {
  const std::string* text = text_member(value, name);
  return text != nullptr && *text == expected;
}

// Accepts a material only if it is a PDF, is not in the trash, and has an active revision. That
// revision must name this material as its source, be a PDF, and carry a valid media hash.
std::optional<Source> source_of(const std::string& id, const json::Value& material,
                                const json::Value* trash, const json::Value* revisions) {
  if (!text_is(&material, "kind", "pdf")) return std::nullopt;
  const json::Value* trashed = member(trash, id);
  // A trash entry that is null counts as not trashed.
  if (trashed != nullptr && !trashed->is_null()) return std::nullopt;
  const std::string* revision_id = text_member(&material, "activeRevisionId");
  if (revision_id == nullptr) return std::nullopt;
  const json::Value* revision = member(revisions, *revision_id);
  const std::string* hash = text_member(revision, "mediaHash");
  if (hash == nullptr || !text_is(revision, "sourceId", id) || !text_is(revision, "kind", "pdf")) {
    return std::nullopt;
  }
  if (!media::valid_hash(*hash)) return std::nullopt;
  return Source{*hash, id, *revision_id};
}

// ---- Page text ----------------------------------------------------------------

struct Collector {
  // Only pages that hold text are kept here.
  std::vector<PageText> pages;
  // Refers to the caller's function, which must outlive the extraction.
  const std::function<bool()>& still_current;
  // Counts every byte reported, including those of skipped pages.
  std::size_t bytes = 0;
};

// Callback for the PDF reader; returning false stops the extraction.
bool collect(void* context, std::size_t page_index, const std::uint8_t* bytes, std::size_t count) {
  Collector& collector = *static_cast<Collector*>(context);
  // Saturating addition: a count that would overflow pins the total at the maximum, which then
  // exceeds the cap.
  const std::size_t room = std::numeric_limits<std::size_t>::max() - collector.bytes;
  collector.bytes = count > room ? std::numeric_limits<std::size_t>::max() : collector.bytes + count;
  // The cap is checked before the page is kept, so the page that crosses it is dropped.
  if (collector.bytes > kMaxTextBytes) return false;
  // Checked once per page, so a superseded pass stops reading early.
  if (!collector.still_current()) return false;
  if (bytes == nullptr || count == 0) return true;
  const std::string_view text(reinterpret_cast<const char*>(bytes), count);
  // Pages that `utf16_length` rejects, or that are blank once trimmed, are dropped but still count
  // toward the cap.
  if (!text::utf16_length(text) || text_scan::trimmed(text).empty()) return true;
  collector.pages.push_back(PageText{page_index, std::string(text)});
  return true;
}

// Any code other than the two known ones, including failures, counts as Unreadable.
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

bool is_damage(const Error& error) {
  // Only these two codes lead `build` and `find` to delete the files and start over.
  return error.primary_code == SQLITE_CORRUPT || error.primary_code == SQLITE_NOTADB;
}

// Errors are ignored, so files that are already gone are not a problem.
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

Result<void, Error> run_with_hash(Connection& connection, std::string_view sql, const std::string& hash) {
  auto statement = Statement::prepare(connection, sql);
  if (!statement) return err(statement.error());
  if (auto bound = statement.value().bind_text(1, hash); !bound) return bound;
  return statement.value().run();
}

// Runs `work` in one deferred transaction, rolled back when anything fails.
template <typename Work>
Result<void, Error> in_transaction(Connection& connection, Work&& work) {
  // Commits only when `work` succeeded. A failed commit is also rolled back, and the rollback's
  // own error is dropped so the first error is the one returned.
  if (auto begun = execute(connection, kBeginSql); !begun) return begun;
  Result<void, Error> outcome = work();
  if (outcome) outcome = execute(connection, kCommitSql);
  if (!outcome) (void)execute(connection, kRollBackSql);
  return outcome;
}

// A search may open the file at any moment, so a new database gets its
// schema under another name and appears whole.
Result<void, Error> create_database(const std::filesystem::path& database) {
  std::error_code error;
  if (std::filesystem::exists(database, error)) return ok();
  std::filesystem::path staging = database;
  staging += kStagingSuffix;
  // Clears what an interrupted earlier creation left, so the schema goes into an empty file.
  remove_database_files(staging);
  {
    // The connection closes at the end of this block, before the rename, so the renamed file is
    // complete.
    auto connection = Connection::open(staging.string());
    if (!connection) return err(connection.error());
    if (auto schema = execute(connection.value(), kSchemaSql); !schema) return schema;
  }
  // Until this rename, a search finds no file at the real path; after it, the full schema is
  // there.
  std::filesystem::rename(staging, database, error);
  if (error) {
    return err(Error{SQLITE_CANTOPEN, SQLITE_CANTOPEN, "the new PDF index could not be put in place"});
  }
  return ok();
}

Result<Connection, Error> open_writer(const std::filesystem::path& database) {
  if (auto created = create_database(database); !created) return err(created.error());
  auto connection = Connection::open(database.string());
  if (!connection) return connection;
  // The writer waits on locks held by readers instead of failing at once.
  if (auto timeout = connection.value().set_busy_timeout_ms(kWriterBusyTimeoutMs); !timeout) {
    return err(timeout.error());
  }
  // Also adds any table missing from an existing database.
  if (auto schema = execute(connection.value(), kSchemaSql); !schema) return err(schema.error());
  return connection;
}

// Maps each indexed hash to its stored Status as an integer.
Result<std::map<std::string, std::int64_t>, Error> indexed_statuses(Connection& connection) {
  auto statement = Statement::prepare(connection, kIndexedSql);
  if (!statement) return err(statement.error());
  std::map<std::string, std::int64_t> statuses;
  for (;;) {
    auto row = statement.value().step();
    if (!row) return err(row.error());
    if (!row.value()) return ok(std::move(statuses));
    statuses.emplace(statement.value().column_text(0), statement.value().column_int64(1));
  }
}

// Hashes whose parse was begun and not finished.
Result<std::set<std::string>, Error> unfinished_attempts(Connection& connection) {
  auto statement = Statement::prepare(connection, kAttemptsSql);
  if (!statement) return err(statement.error());
  std::set<std::string> hashes;
  for (;;) {
    auto row = statement.value().step();
    if (!row) return err(row.error());
    if (!row.value()) return ok(std::move(hashes));
    hashes.emplace(statement.value().column_text(0));
  }
}

// Forgets the PDFs that left the document, with any unfinished attempt at
// them: a PDF that comes back is tried afresh.
Result<void, Error> remove_left(Connection& connection, const std::set<std::string>& wanted,
                                const std::map<std::string, std::int64_t>& indexed,
                                const std::set<std::string>& attempts) {
  // Each PDF's pages and status row go in one transaction, so neither outlives the other.
  return in_transaction(connection, [&]() -> Result<void, Error> {
    for (const auto& [hash, status] : indexed) {
      if (wanted.count(hash) != 0) continue;
      if (auto deleted = run_with_hash(connection, kDeletePagesSql, hash); !deleted) return deleted;
      if (auto deleted = run_with_hash(connection, kDeleteIndexedSql, hash); !deleted) return deleted;
    }
    for (const std::string& hash : attempts) {
      if (wanted.count(hash) != 0) continue;
      if (auto deleted = run_with_hash(connection, kDeleteAttemptSql, hash); !deleted) return deleted;
    }
    return ok();
  });
}

Result<void, Error> record(Connection& connection, const std::string& hash, Status status) {
  auto statement = Statement::prepare(connection, kRecordSql);
  if (!statement) return err(statement.error());
  if (auto bound = statement.value().bind_text(1, hash); !bound) return bound;
  if (auto bound = statement.value().bind_int64(2, static_cast<std::int64_t>(status)); !bound) return bound;
  return statement.value().run();
}

// A parse of this PDF began in an earlier run and never returned.
Result<void, Error> record_crashed(Connection& connection, const std::string& hash) {
  // Storing Unreadable and clearing the attempt together means the next pass sees the PDF as
  // indexed, not as crashed again.
  return in_transaction(connection, [&]() -> Result<void, Error> {
    if (auto recorded = record(connection, hash, Status::Unreadable); !recorded) return recorded;
    return run_with_hash(connection, kDeleteAttemptSql, hash);
  });
}

Result<void, Error> store_pages(Connection& connection, const std::string& hash,
                                const Extraction& extraction) {
  // Pages, status and the cleared attempt commit together. If the process dies midway, the attempt
  // row remains, and the next pass records the PDF as unreadable.
  return in_transaction(connection, [&]() -> Result<void, Error> {
    auto insert = Statement::prepare(connection, kInsertPageSql);
    if (!insert) return err(insert.error());
    for (const PageText& page : extraction.pages) {
      Statement& statement = insert.value();
      // One prepared statement is reused, so it is reset before each page's values are bound.
      statement.reset();
      if (auto bound = statement.bind_text(1, hash); !bound) return bound;
      if (auto bound = statement.bind_int64(2, static_cast<std::int64_t>(page.index)); !bound) return bound;
      if (auto bound = statement.bind_text(3, page.text); !bound) return bound;
      if (auto inserted = statement.run(); !inserted) return inserted;
    }
    if (auto recorded = record(connection, hash, extraction.status); !recorded) return recorded;
    return run_with_hash(connection, kDeleteAttemptSql, hash);
  });
}

// The path of a stored original that is a PDF matching its hash.
std::optional<std::filesystem::path> checked_original(const MediaStore& media, const std::string& hash) {
  // Any failure of either check leaves the PDF unindexed this pass.
  if (!media.pdf_size(hash)) return std::nullopt;
  auto path = media.local_path(hash);
  if (!path) return std::nullopt;
  return std::move(path).value();
}

// The status stored for one PDF, or none when the generation moved on while
// it was being read (its pages are then dropped).
Result<std::optional<Status>, Error> index_one(Connection& connection, const std::string& hash,
                                               const std::filesystem::path& original, SharedState& shared,
                                               std::uint64_t generation) {
  // Written outside any transaction, so it commits before parsing. If the parse kills the process,
  // the row survives.
  if (auto marked = run_with_hash(connection, kInsertAttemptSql, hash); !marked) return err(marked.error());
  const std::function<bool()> still_current = [&] { return shared.current(generation); };
  const Extraction extraction = extract(original, still_current);
  // Superseded: the pages are discarded, and the attempt is cleared so it is not taken for a
  // crash.
  if (!still_current()) {
    if (auto cleared = run_with_hash(connection, kDeleteAttemptSql, hash); !cleared) {
      return err(cleared.error());
    }
    return ok(std::optional<Status>());
  }
  if (auto stored = store_pages(connection, hash, extraction); !stored) {
    (void)run_with_hash(connection, kDeleteAttemptSql, hash);
    return err(stored.error());
  }
  return ok(std::optional<Status>(extraction.status));
}

// Returns true only if every wanted PDF is stored as Complete, and false as soon as the generation
// moves on. The snapshots of statuses and attempts stay valid after `remove_left`, because it
// deletes only hashes that are not wanted.
Result<bool, Error> fill(Connection& connection, const MediaStore& media, const std::set<std::string>& wanted,
                         bool reset, SharedState& shared, std::uint64_t generation) {
  if (reset) {
    // Runs in its own immediate transaction, before the statuses are read, so the loop sees an
    // empty index.
    if (auto emptied = execute(connection, kResetSql); !emptied) return err(emptied.error());
  }
  auto indexed = indexed_statuses(connection);
  if (!indexed) return err(indexed.error());
  auto attempts = unfinished_attempts(connection);
  if (!attempts) return err(attempts.error());
  if (auto removed = remove_left(connection, wanted, indexed.value(), attempts.value()); !removed) {
    return err(removed.error());
  }
  bool complete = true;
  for (const std::string& hash : wanted) {
    // Checked before each PDF, so a superseded pass stops between files.
    if (!shared.current(generation)) return ok(false);
    if (const auto found = indexed.value().find(hash); found != indexed.value().end()) {
      // Already indexed PDFs are not read again; their stored status decides completeness.
      complete = complete && found->second == static_cast<std::int64_t>(Status::Complete);
      continue;
    }
    // The attempt is recorded as unreadable and the PDF is not parsed again.
    if (attempts.value().count(hash) != 0) {
      if (auto recorded = record_crashed(connection, hash); !recorded) return err(recorded.error());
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
    auto status = index_one(connection, hash, *original, shared, generation);
    if (!status) return err(status.error());
    // No status means the generation moved on during the read.
    if (!status.value()) return ok(false);
    complete = complete && *status.value() == Status::Complete;
  }
  return ok(complete);
}

Result<bool, Error> build_once(const std::filesystem::path& database, const MediaStore& media,
                               const std::set<std::string>& wanted, bool reset, SharedState& shared,
                               std::uint64_t generation) {
  std::error_code ignored;
  // With nothing wanted and no file, no database is created, and the pass counts as complete.
  if (wanted.empty() && !std::filesystem::exists(database, ignored)) return ok(true);
  auto connection = open_writer(database);
  if (!connection) return err(connection.error());
  return fill(connection.value(), media, wanted, reset, shared, generation);
}

// The wanted hashes of the state, sorted, each once.
std::set<std::string> wanted_hashes(const State& state) {
  std::set<std::string> hashes;
  for (const Source& source : state.sources) hashes.insert(source.hash);
  return hashes;
}

// Ends only when `receive` reports the channel closed with no wake pending.
void run_indexer(std::filesystem::path database, std::shared_ptr<SharedState> shared,
                 std::shared_ptr<WakeChannel> wake, std::shared_ptr<const MediaStore> media) {
  while (wake->receive()) {
    std::set<std::string> wanted;
    std::uint64_t generation = 0;
    bool reset = false;
    bool discard = false;
    {
      // Copies what the pass needs under the lock and releases it before the long build.
      std::lock_guard lock(shared->mutex);
      State& state = shared->state;
      wanted = wanted_hashes(state);
      generation = state.generation;
      // Consumed with exchange so each request applies to exactly one pass.
      reset = std::exchange(state.reset_requested, false);
      discard = std::exchange(state.discard_requested, false);
    }
    bool complete = false;
    // The thread outlives every pass: a pass that runs out of memory only
    // leaves its PDFs incomplete.
    try {
      auto built = build(database, *media, wanted, reset, discard, *shared, generation);
      complete = built && built.value();
    } catch (...) {
      complete = false;
    }
    std::lock_guard lock(shared->mutex);
    State& state = shared->state;
    // A newer generation means another pass is pending, so this outcome is stale and the flags are
    // left for that pass.
    if (state.generation != generation) continue;
    state.indexing = false;
    state.incomplete = !complete;
  }
}

}  // namespace

// Yields no sources when "objects" is absent or is not an object; otherwise sources follow the
// order of its items.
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

// Takes the shared mutex, the same lock that guards every State read.
bool SharedState::current(std::uint64_t generation) {
  std::lock_guard lock(mutex);
  return state.generation == generation;
}

Extraction extract(const std::filesystem::path& pdf, const std::function<bool()>& still_current) {
  const std::string& name = pdf.native();
  // A path with an embedded NUL cannot be passed as a C string, so it gets a default Extraction.
  if (name.find('\0') != std::string::npos) return {};
  Collector collector{{}, still_current};
  const std::int32_t status = mivora_pdf_text(name.c_str(), &collector, collect);
  // Pages collected before an early stop are kept alongside the status the reader returned.
  return Extraction{status_of(status), std::move(collector.pages)};
}

Result<bool, Error> build(const std::filesystem::path& database, const MediaStore& media,
                          const std::set<std::string>& wanted, bool reset, bool discard, SharedState& shared,
                          std::uint64_t generation) {
  // A discard asked for by `find` deletes the files before this pass.
  if (discard) remove_database_files(database);
  auto built = build_once(database, media, wanted, reset, shared, generation);
  // Any success, and any error other than damage, is returned as it is.
  if (built || !is_damage(built.error())) return built;
  remove_database_files(database);
  // One rebuild from nothing; reset is pointless on an empty file, and a second failure is
  // returned.
  return build_once(database, media, wanted, false, shared, generation);
}

// The flag merges several sends into one wake; the notify happens after unlocking.
void WakeChannel::send() {
  {
    std::lock_guard lock(mutex_);
    pending_ = true;
  }
  changed_.notify_one();
}

bool WakeChannel::receive() {
  std::unique_lock lock(mutex_);
  // A pending wake wins over closing, so a send before `close` still gets one more pass.
  changed_.wait(lock, [this] { return pending_ || closed_; });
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

// Several materials can share a hash; each keeps its own entry, in source order.
Citations citations_of(const std::vector<pdf_index::Source>& sources) {
  Citations citations;
  for (const pdf_index::Source& source : sources) {
    citations[source.hash].push_back(Citation{source.id, source.revision});
  }
  return citations;
}

Error not_a_page_index() {
  return Error{SQLITE_MISMATCH, SQLITE_MISMATCH, "a stored page index is not a non-negative integer"};
}

// One match per material, from the best pages down.
Result<std::vector<pdf_index::PageMatch>, Error> best_pages(const std::filesystem::path& database,
                                                             std::string_view expression,
                                                             const Citations& citations) {
  using platform::sqlite::Connection;
  using platform::sqlite::Statement;
  // Read-only, with a busy timeout so a search waits briefly on the writer's locks.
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
    // One bad page column fails the whole search.
    if (!page_row.is_integer(1) || page_row.column_int64(1) < 0) return err(not_a_page_index());
    const auto cited = citations.find(page_row.column_text(0));
    // Rows for hashes no longer among the sources are skipped.
    if (cited == citations.end()) continue;
    for (const Citation& citation : cited->second) {
      // Rows arrive best first, so each material keeps its best page. If ids A and B share a hash,
      // one row gives a match to each.
      if (!matched_ids.insert(citation.id).second) continue;
      matches.push_back(pdf_index::PageMatch{
          citation.id, citation.revision, static_cast<std::uint64_t>(page_row.column_int64(1)),
          text_scan::first_code_points(page_row.column_text(2), pdf_index::kMaxSnippetCodePoints)});
    }
  }
}

}  // namespace

Result<std::shared_ptr<PdfIndex>, std::string> PdfIndex::start(std::filesystem::path database,
                                                               std::shared_ptr<const MediaStore> media) {
  auto shared = std::make_shared<pdf_index::SharedState>();
  auto wake = std::make_shared<pdf_index::WakeChannel>();
  try {
    // The detached thread holds shared pointers to the state, the channel and the store, so they
    // outlive this PdfIndex.
    std::thread(pdf_index::run_indexer, database, shared, wake, std::move(media)).detach();
  } catch (const std::system_error&) {
    return err(std::string("failed to spawn thread"));
  }
  return ok(std::shared_ptr<PdfIndex>(new PdfIndex(std::move(database), std::move(shared), std::move(wake))));
}

PdfIndex::PdfIndex(std::filesystem::path database, std::shared_ptr<pdf_index::SharedState> shared,
                   std::shared_ptr<pdf_index::WakeChannel> wake)
    : database_(std::move(database)), shared_(std::move(shared)), wake_(std::move(wake)) {}

// Bumping the generation makes a running pass stop at its next check; closing then ends the
// thread's loop.
PdfIndex::~PdfIndex() {
  {
    std::lock_guard lock(shared_->mutex);
    ++shared_->state.generation;
  }
  wake_->close();
}

// Callers hold the shared mutex. Each call makes every earlier generation stale.
void PdfIndex::request_pass(pdf_index::State& state) {
  ++state.generation;
  state.indexing = true;
  state.incomplete = false;
}

void PdfIndex::update(std::int64_t revision, const json::Value& document, bool reset) {
  std::vector<pdf_index::Source> sources = pdf_index::sources_of(document);
  {
    std::lock_guard lock(shared_->mutex);
    pdf_index::State& state = shared_->state;
    // Older revisions are ignored; an equal revision is still accepted.
    if (revision < state.latest_revision) return;
    state.latest_revision = revision;
    // Unchanged sources with no reset skip the pass, except the first time, when the generation is
    // still 0.
    if (state.generation != 0 && sources == state.sources && !reset) return;
    // ORed so that a later update without reset cannot cancel a reset still pending.
    state.reset_requested = state.reset_requested || reset;
    state.sources = std::move(sources);
    request_pass(state);
  }
  wake_->send();
}

Result<pdf_index::Results, Error> PdfIndex::find(std::string_view expression) {
  pdf_index::Results results;
  // The State is read and the citations copied under the lock, and the search then runs without
  // it.
  Citations citations;
  {
    std::lock_guard lock(shared_->mutex);
    const pdf_index::State& state = shared_->state;
    results.indexing = state.indexing;
    results.incomplete = state.incomplete;
    // Without sources, the answer is no matches, with the current flags.
    if (state.sources.empty()) return ok(std::move(results));
    std::error_code ignored;
    if (!std::filesystem::is_regular_file(database_, ignored)) {
      // Not there yet while a pass is pending; otherwise the PDFs are missing.
      results.incomplete = results.incomplete || !results.indexing;
      return ok(std::move(results));
    }
    citations = citations_of(state.sources);
  }
  auto matches = best_pages(database_, expression, citations);
  if (!matches) {
    // Corruption asks for the files to be discarded and for a new pass, but this call still
    // reports the error.
    if (pdf_index::is_damage(matches.error())) {
      {
        std::lock_guard lock(shared_->mutex);
        shared_->state.discard_requested = true;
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
