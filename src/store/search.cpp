/*
 * Keeps a temporary FTS5 index of the stored document's materials and answers paged searches
 * against it. IndexedDocument gathers once per document what a row depends on: objects, trash,
 * inbox, active source revisions and archived PDF highlights. planned_update compares two such
 * views into an IndexUpdate of removals and insertions. apply_update writes those rows, keeping
 * search_objects as the map from material id to FTS row id, and then records the revision in
 * search_version. A save calls saved, which moves the index forward only when it reflects the
 * previous revision; otherwise the index stays stale until a search rebuilds it inside the same
 * transaction that reads the page.
 */
#include "store/search.h"

#include <algorithm>
#include <memory>
#include <set>
#include <utility>

#include <mivora/json_lookup.h>

#include "store/search_build.h"
#include "store/search_query.h"
#include "store/storage.h"
#include "store/text_scan.h"

namespace mivora::search {

namespace {

using platform::sqlite::Connection;
using platform::sqlite::Statement;
namespace sqlite = platform::sqlite;

// Double quotes wrap both a whole phrase and each prefix term, so FTS5 reads the term as a string
// token; the trailing asterisk turns that token into a prefix query.
constexpr char kQuote = '"';
constexpr char kPieceSeparator = '\n';
constexpr char kPrefixMark = '*';
constexpr char kWordSeparator = ' ';
constexpr std::string_view kPrefixJoiner = " AND ";

constexpr std::string_view kInsertRowSql =
    "INSERT INTO material_search(id,inbox,kind,title,content) VALUES (?1,?2,?3,?4,?5)";
// The FTS row is found through the id mapping, so this must run while the mapping still exists; an
// id with no mapping makes the subquery NULL and deletes nothing.
constexpr std::string_view kDeleteRowSql =
    "DELETE FROM material_search WHERE rowid=(\n"
    "SELECT search_id FROM search_objects WHERE id=?1\n"
    ")";
constexpr std::string_view kUnmapSql = "DELETE FROM search_objects WHERE id=?1";
constexpr std::string_view kMapSql = "INSERT INTO search_objects (id,search_id) VALUES (?1,?2)";
constexpr std::string_view kIndexedRevisionSql = "SELECT current_revision FROM search_version";
constexpr std::string_view kStoredDocumentSql = "SELECT document FROM workspace WHERE id=1";
constexpr std::string_view kRecordRevisionSql = "INSERT INTO search_version VALUES (?1)";
const std::string kForgetRevisionSql = "DELETE FROM search_version";
// Clears the rows and the mapping but keeps search_version; kResetSql also clears the revision,
// after which indexed_revision reports none and the index counts as missing.
const std::string kEmptyIndexSql = "DELETE FROM material_search; DELETE FROM search_objects;";
const std::string kResetSql =
    "DELETE FROM material_search; DELETE FROM search_objects; DELETE FROM search_version;";

// Up to this many matches are read in one pass with their titles and
// snippets; more are ranked first and given titles and snippets for the
// page alone. A page and the row that tells whether another follows.
constexpr std::size_t kFewMatches = kHitsPerPage + 1;

StoreError invalid_search() { return StoreError{StoreError::Kind::InvalidSearch}; }

// The first column of the query's first row; none when it has no row.
Result<std::optional<std::int64_t>, sqlite::Error> first_int64(const Connection& connection,
                                                               std::string_view sql) {
  auto select = Statement::prepare(connection, sql);
  if (!select) return err(select.error());
  auto row = select.value().step();
  if (!row) return err(row.error());
  if (!row.value()) return ok(std::optional<std::int64_t>());
  return ok(std::optional<std::int64_t>(select.value().column_int64(0)));
}

// ---- Match expression -------------------------------------------------------

bool is_phrase(std::string_view trimmed_query) {
  // Needs at least two characters so that a lone quote is not taken as both the opening and the
  // closing one: `"red fox"` is a phrase, `"red` is not, and `""` is a phrase with nothing inside.
  return trimmed_query.size() >= 2 * sizeof kQuote && trimmed_query.front() == kQuote &&
         trimmed_query.back() == kQuote;
}

// Precondition: is_phrase holds, so there is one quote to drop from each end.
std::string_view inside_quotes(std::string_view phrase) {
  phrase.remove_prefix(sizeof kQuote);
  phrase.remove_suffix(sizeof kQuote);
  return phrase;
}

// The words as the model library's words gives them, joined by single spaces inside one pair of
// quotes, which FTS5 reads as one phrase whose words must appear consecutively.
std::string phrase_expression(std::string_view phrase_text) {
  std::string expression(1, kQuote);
  bool first = true;
  for (const std::string& word : words(phrase_text)) {
    if (!first) expression += kWordSeparator;
    expression += word;
    first = false;
  }
  expression += kQuote;
  return expression;
}

// Each term becomes a quoted prefix query, and AND joins them so that every term must match: terms
// {"ca", "dog"} give `"ca"* AND "dog"*`. No terms give an empty string, which match_expression
// never returns.
std::string prefix_expression(const std::vector<std::string>& query_terms) {
  std::string expression;
  for (const std::string& term : query_terms) {
    if (!expression.empty()) expression += kPrefixJoiner;
    expression += kQuote;
    expression += term;
    expression += kQuote;
    expression += kPrefixMark;
  }
  return expression;
}

// ---- Reading the document ---------------------------------------------------

using json_lookup::member;
using json_lookup::text_member;

// Kind and title read as empty text when they are missing or are not text.
std::string text_or_empty(const json::Value& value, std::string_view name) {
  const std::string* text = text_member(&value, name);
  return text != nullptr ? *text : std::string();
}

// Two absent values count as equal; one absent and one present never do.
bool equal_or_both_absent(const json::Value* a, const json::Value* b) {
  if (a == nullptr || b == nullptr) return a == b;
  return json::equal(*a, *b);
}

// What the index needs of one document, gathered once per update.
class IndexedDocument {
 public:
  // The top-level members are looked up once here, and every per-material query below reuses them.
  // Only the string entries of an array `inbox` are kept; any other inbox leaves the set empty, so
  // no material counts as in the inbox.
  explicit IndexedDocument(const json::Value& document)
      : objects_(member(&document, "objects")),
        trash_(member(&document, "trash")),
        source_revisions_(member(&document, "sourceRevisions")),
        archived_(archived_pdf_highlights(document)) {
    const json::Value* inbox = member(&document, "inbox");
    if (inbox == nullptr || !inbox->is_array()) return;
    for (const json::Value& id : *inbox) {
      if (id.is_string()) inbox_.insert(id.get_ref<const std::string&>());
    }
  }

  // Each (id, value) of `objects`, in ascending id order.
  const json::Value::object_t& objects() const {
    // A missing or non-object `objects` reads as no materials, so callers can iterate without
    // checking.
    static const json::Value::object_t kNoObjects;
    if (objects_ == nullptr || !objects_->is_object()) return kNoObjects;
    return objects_->get_ref<const json::Value::object_t&>();
  }

  // The material that has a row in an index of this document: present, not
  // null and not in the trash. A null value is no material, so it never gets
  // a row that a later update would have to know about.
  const json::Value* indexed_material(const std::string& id) const {
    const json::Value* material = member(objects_, id);
    if (material == nullptr || material->is_null() || in_trash(id)) return nullptr;
    return material;
  }

  bool in_trash(const std::string& id) const {
    // A trash entry that is present but null does not put the material in the trash.
    const json::Value* entry = member(trash_, id);
    return entry != nullptr && !entry->is_null();
  }

  bool in_inbox(const std::string& id) const { return inbox_.count(id) != 0; }

  // The source revision named by the material's activeRevisionId; none when that member is missing
  // or not text, or names no revision.
  const json::Value* active_revision(const json::Value& material) const {
    const std::string* revision_id = text_member(&material, "activeRevisionId");
    return revision_id != nullptr ? member(source_revisions_, *revision_id) : nullptr;
  }

  const std::vector<std::string>* archived_highlights(const std::string& id) const {
    const auto found = archived_.find(id);
    return found == archived_.end() ? nullptr : &found->second;
  }

  // The model library's indexed text for the material and its active revision, then each archived
  // highlight on a line of its own, so text kept on PDF revisions that are no longer active lands
  // in the content column too.
  std::string searchable_text(const std::string& id, const json::Value& material) const {
    std::string text = indexed_text(material, active_revision(material));
    if (const std::vector<std::string>* highlights = archived_highlights(id)) {
      for (const std::string& highlight : *highlights) {
        text += kPieceSeparator;
        text += highlight;
      }
    }
    return text;
  }

 private:
  const json::Value* objects_;
  const json::Value* trash_;
  const json::Value* source_revisions_;
  ArchivedHighlights archived_;
  std::set<std::string, std::less<>> inbox_;
};

// Whether a material that has a row for `before` needs no new row for `after`.
bool unchanged(const std::string& id, const json::Value& material_before,
               const IndexedDocument& before, const json::Value& material_after,
               const IndexedDocument& after) {
  // A new row is needed when any input to the row differs: the material's JSON, its active
  // revision's JSON, inbox membership or archived highlights. A material that was only moved into
  // the inbox fails the third check, because its row's inbox column changes.
  if (!json::equal(material_before, material_after)) return false;
  if (!equal_or_both_absent(before.active_revision(material_before),
                            after.active_revision(material_after))) {
    return false;
  }
  if (before.in_inbox(id) != after.in_inbox(id)) return false;
  const std::vector<std::string>* highlights_before = before.archived_highlights(id);
  const std::vector<std::string>* highlights_after = after.archived_highlights(id);
  // Highlights on one side only count as a change; both absent count as unchanged.
  if (highlights_before == nullptr || highlights_after == nullptr) {
    return highlights_before == highlights_after;
  }
  return *highlights_before == *highlights_after;
}

// ---- Writing the index ------------------------------------------------------

// The four statements of one update, prepared once for the whole run.
struct IndexStatements {
  Statement insert_row;
  Statement delete_row;
  Statement unmap;
  Statement map;
};

// Prepares the statements in order and returns the first failure.
Result<IndexStatements, sqlite::Error> prepare_index_statements(const Connection& connection) {
  auto insert_row = Statement::prepare(connection, kInsertRowSql);
  if (!insert_row) return err(insert_row.error());
  auto delete_row = Statement::prepare(connection, kDeleteRowSql);
  if (!delete_row) return err(delete_row.error());
  auto unmap = Statement::prepare(connection, kUnmapSql);
  if (!unmap) return err(unmap.error());
  auto map = Statement::prepare(connection, kMapSql);
  if (!map) return err(map.error());
  return ok(IndexStatements{std::move(insert_row).value(), std::move(delete_row).value(),
                            std::move(unmap).value(), std::move(map).value()});
}

// Reset comes first so that a statement last run for another id can be bound and run again.
Result<void, sqlite::Error> run_with_id(Statement& statement, const std::string& id) {
  statement.reset();
  if (auto bound = statement.bind_text(1, id); !bound) return bound;
  return statement.run();
}

// The row goes first: its deletion finds the row id through the mapping.
Result<void, sqlite::Error> remove_material(IndexStatements& statements, const std::string& id) {
  // An id without a mapping passes both steps and deletes nothing, so planned updates may list ids
  // that never had a row.
  if (auto removed = run_with_id(statements.delete_row, id); !removed) return removed;
  return run_with_id(statements.unmap, id);
}

Result<void, sqlite::Error> insert_material(const Connection& connection,
                                            IndexStatements& statements, const IndexRow& row) {
  Statement& insert = statements.insert_row;
  insert.reset();
  // Every bind in the list runs before the loop checks any of them, and the first failure is
  // returned; inbox is stored as 1 or 0.
  for (auto bound : {insert.bind_text(1, row.id), insert.bind_int64(2, row.inbox ? 1 : 0),
                     insert.bind_text(3, row.kind), insert.bind_text(4, row.title),
                     insert.bind_text(5, row.content)}) {
    if (!bound) return bound;
  }
  if (auto inserted = insert.run(); !inserted) return inserted;
  // This is read straight after the insert, because the mapping insert below also sets the
  // connection's last insert row id. The mapping is what lets kDeleteRowSql find this FTS row by
  // material id later.
  const std::int64_t row_id = sqlite3_last_insert_rowid(connection.handle());

  Statement& map = statements.map;
  map.reset();
  for (auto bound : {map.bind_text(1, row.id), map.bind_int64(2, row_id)}) {
    if (!bound) return bound;
  }
  return map.run();
}

IndexRow index_row(const IndexedDocument& document, const std::string& id,
                   const json::Value& material) {
  // Everything comes from the later document, so the inbox flag and the archived highlights are
  // those of `document`.
  return IndexRow{id, false, document.in_inbox(id), text_or_empty(material, "kind"),
                  text_or_empty(material, "title"), document.searchable_text(id, material)};
}

// ---- Searching --------------------------------------------------------------

Result<json::Value, StoreError> stored_document(const Connection& connection) {
  // Reads the workspace row's JSON text; when there is no row, an empty text is parsed instead,
  // and any parse failure becomes an encoding error.
  auto select = Statement::prepare(connection, kStoredDocumentSql);
  if (!select) return err(StoreError::database(select.error()));
  auto row = select.value().step();
  if (!row) return err(StoreError::database(row.error()));
  // The caller read the revision of this row in the same transaction.
  auto document = json::parse(row.value() ? select.value().column_text(0) : std::string_view());
  if (!document) return err(StoreError::encoding(document.error()));
  return ok(std::move(document).value());
}

// The document is read before anything is deleted, so a failed read returns with the rows
// untouched. Planning against no previous document lists every indexed material as an insert, and
// apply_update then records `revision`.
Result<void, StoreError> rebuild(Connection& connection, std::int64_t revision) {
  auto document = stored_document(connection);
  if (!document) return err(document.error());
  if (auto emptied = connection.execute(kEmptyIndexSql); !emptied) {
    return err(StoreError::database(emptied.error()));
  }
  if (auto indexed = apply_update(connection, planned_update(nullptr, document.value()), revision);
      !indexed) {
    return err(StoreError::database(indexed.error()));
  }
  return ok();
}

// An index at the stored revision, rebuilt when it is missing or stale.
// False when nothing was ever saved, so there is nothing to search.
Result<bool, StoreError> ensure_index(Connection& connection, QueryStatements& statements) {
  // revisions gives the stored and the indexed revision. With stored 7 and indexed none or 6, the
  // index is rebuilt at 7; with stored 7 and indexed 7, the index is searched as it is.
  auto revisions = statements.revisions();
  if (!revisions) return err(StoreError::database(revisions.error()));
  const std::optional<std::int64_t> stored = revisions.value().stored;
  if (!stored) return ok(false);
  if (revisions.value().indexed != stored) {
    if (auto rebuilt = rebuild(connection, *stored); !rebuilt) return err(rebuilt.error());
  }
  return ok(true);
}

// The page of `rows`, all the matches in order, that begins at `cursor`.
Page page_of(std::vector<PageRow> rows, std::uint64_t cursor) {
  // Starting at min(cursor, size) makes a cursor past the end give an empty page. With 41 rows,
  // cursor 0 gives 40 hits and next cursor 40, since 41 > 40; cursor 40 gives the last hit and no
  // next cursor.
  Page page;
  for (std::size_t place = static_cast<std::size_t>(std::min<std::uint64_t>(cursor, rows.size()));
       place < rows.size() && page.hits.size() < kHitsPerPage; ++place) {
    rows[place].hit.snippet =
        text_scan::first_code_points(rows[place].hit.snippet, kMaxSnippetCodePoints);
    page.hits.push_back(std::move(rows[place].hit));
  }
  if (rows.size() > cursor + kHitsPerPage) page.next_cursor = cursor + kHitsPerPage;
  return page;
}

Result<Page, sqlite::Error> query_page(QueryStatements& statements, const std::string& expression,
                                       bool inbox_only, std::uint64_t cursor) {
  // When all_rows returns a set of rows, that set holds every match and is paged in memory.
  // Otherwise all matches are ranked, the page's slice is picked from them, and titles and
  // snippets are read for that slice alone.
  auto few = statements.all_rows(expression, inbox_only, kFewMatches);
  if (!few) return err(few.error());
  if (few.value()) return ok(page_of(std::move(*few.value()), cursor));
  auto matches = statements.ranked(expression, inbox_only);
  if (!matches) return err(matches.error());
  auto picked = statements.page_matches(matches.value(), cursor, kHitsPerPage);
  if (!picked) return err(picked.error());
  auto rows = statements.page_rows(expression, picked.value());
  if (!rows) return err(rows.error());
  Page page;
  for (PageRow& row : rows.value()) {
    row.hit.snippet = text_scan::first_code_points(row.hit.snippet, kMaxSnippetCodePoints);
    page.hits.push_back(std::move(row.hit));
  }
  // The cursor is at most kMaxCursor, so the sum cannot wrap.
  if (matches.value().size() > cursor + kHitsPerPage) page.next_cursor = cursor + kHitsPerPage;
  return ok(std::move(page));
}

// The kept statements, prepared at the connection's first search.
Result<QueryStatements*, StoreError> kept_statements(const Connection& connection,
                                                     std::unique_ptr<QueryStatements>& kept) {
  // Prepared on first use and kept in `kept` for later searches; a failed prepare leaves `kept`
  // empty, so the next search tries again.
  if (!kept) {
    auto prepared = QueryStatements::prepare(connection);
    if (!prepared) return err(StoreError::database(prepared.error()));
    kept = std::move(prepared).value();
  }
  return ok(kept.get());
}

Result<Page, StoreError> page_in_transaction(Connection& connection,
                                             std::unique_ptr<QueryStatements>& kept,
                                             std::string_view query, bool inbox_only,
                                             std::uint64_t cursor) {
  // The checks come before any database work, in this order: a refused query, then a cursor above
  // kMaxCursor (both InvalidSearch), then a query with no terms, which gives an empty page. So a
  // cursor of 200001 is refused even for a query with no letters or digits.
  auto expression = match_expression(query);
  if (!expression) return err(expression.error());
  if (cursor > kMaxCursor) return err(invalid_search());
  if (!expression.value()) return ok(Page{});
  auto statements = kept_statements(connection, kept);
  if (!statements) return err(statements.error());
  auto indexed = ensure_index(connection, *statements.value());
  if (!indexed) return err(indexed.error());
  // Nothing has ever been saved, so there are no hits.
  if (!indexed.value()) return ok(Page{});
  auto page = query_page(*statements.value(), *expression.value(), inbox_only, cursor);
  if (!page) return err(StoreError::database(page.error()));
  return ok(std::move(page).value());
}

}  // namespace

// Temporary tables belong to this connection alone. Only title and content are tokenized;
// diacritics are kept, so an accented letter and a plain one are different tokens, and prefix
// indexes of 2, 3 and 4 characters serve short prefix terms. search_objects maps each material id
// to its FTS row id, and search_version holds the revision that the rows reflect.
const char* const kTemporaryTablesSql =
    "CREATE VIRTUAL TABLE temp.material_search USING fts5(id UNINDEXED, inbox UNINDEXED, "
    "kind UNINDEXED, title, content, tokenize='unicode61 remove_diacritics 0', "
    "prefix='2 3 4');"
    "CREATE TEMP TABLE search_version (current_revision INTEGER NOT NULL);"
    "CREATE TEMP TABLE search_objects (id TEXT PRIMARY KEY, search_id INTEGER NOT NULL);"
    "CREATE INDEX temp.search_objects_by_row ON search_objects (search_id, id);";

void to_json(json::Value& value, const Page& page) {
  json::Value hits = json::Value::array();
  for (const Hit& hit : page.hits) {
    json::Value hit_value;
    to_json(hit_value, hit);
    hits.push_back(std::move(hit_value));
  }
  value = json::Value::object();
  value["hits"] = std::move(hits);
  // A missing next cursor is written as JSON null.
  value["next_cursor"] = page.next_cursor ? json::Value(*page.next_cursor) : json::Value();
}

// terms gives none when the model library refuses the query, and an empty list when the query has
// no letters or digits. The phrase test looks at the trimmed query, so `  "big cat"  ` gives `"big
// cat"` while `big ca` gives `"big"* AND "ca"*`.
Result<std::optional<std::string>, StoreError> match_expression(std::string_view query) {
  std::optional<std::vector<std::string>> query_terms = terms(query);
  if (!query_terms) return err(invalid_search());
  if (query_terms->empty()) return ok(std::optional<std::string>());
  const std::string_view trimmed_query = text_scan::trimmed(query);
  if (is_phrase(trimmed_query)) {
    return ok(std::optional<std::string>(phrase_expression(inside_quotes(trimmed_query))));
  }
  return ok(std::optional<std::string>(prefix_expression(*query_terms)));
}

Result<std::optional<std::int64_t>, sqlite::Error> indexed_revision(const Connection& connection) {
  // The value in search_version's row; none when the table is empty, as after empty_index or
  // before any revision is recorded.
  return first_int64(connection, kIndexedRevisionSql);
}

// Takes each revision whose sourceId and kind are text and whose kind is pdf, skips the one its
// material names as active, and collects the text of every highlight that has one. A material
// missing from objects has no active revision, so all its PDF revisions count as archived. A
// pdfHighlights array with no text entries still leaves an empty list.
ArchivedHighlights archived_pdf_highlights(const json::Value& document) {
  ArchivedHighlights archived;
  const json::Value* revisions = member(&document, "sourceRevisions");
  if (revisions == nullptr || !revisions->is_object()) return archived;
  const json::Value* objects = member(&document, "objects");
  for (const auto& [revision_id, revision] : revisions->get_ref<const json::Value::object_t&>()) {
    const std::string* source_id = text_member(&revision, "sourceId");
    const std::string* kind = text_member(&revision, "kind");
    if (source_id == nullptr || kind == nullptr || *kind != "pdf") continue;
    const std::string* active_id = text_member(member(objects, *source_id), "activeRevisionId");
    if (active_id != nullptr && *active_id == revision_id) continue;
    const json::Value* highlights = member(&revision, "pdfHighlights");
    if (highlights == nullptr || !highlights->is_array()) continue;
    std::vector<std::string>& texts = archived[*source_id];
    for (const json::Value& highlight : *highlights) {
      if (const std::string* text = text_member(&highlight, "text")) texts.push_back(*text);
    }
  }
  return archived;
}

// Removals are the ids in the previous objects that are not indexed now. These can include ids
// that never had a row, such as one trashed on both sides, and removing those deletes nothing.
// Insertions are the indexed materials that had no row before or fail unchanged, and they replace
// the old row when there was one. A trashed material is removed, a retitled one replaces its row,
// and a new one is simply inserted. With no previous document, every indexed material is inserted.
IndexUpdate planned_update(const json::Value* previous, const json::Value& document) {
  IndexUpdate update;
  const IndexedDocument after(document);
  const std::optional<IndexedDocument> before =
      previous != nullptr ? std::optional<IndexedDocument>(std::in_place, *previous) : std::nullopt;

  if (before) {
    for (const auto& [id, _] : before->objects()) {
      if (after.indexed_material(id) == nullptr) update.removed.push_back(id);
    }
  }
  for (const auto& [id, material] : after.objects()) {
    if (after.indexed_material(id) == nullptr) continue;
    const json::Value* material_before = before ? before->indexed_material(id) : nullptr;
    if (material_before != nullptr && unchanged(id, *material_before, *before, material, after)) {
      continue;
    }
    update.added.push_back(index_row(after, id, material));
    update.added.back().replaces = material_before != nullptr;
  }
  return update;
}

IndexUpdate planned_update(const json::Value& previous, const json::Value& document,
                           const std::vector<std::string>& changed_members,
                           const std::vector<std::string>& changed_materials) {
  // changed_members must be sorted for binary_search. A change to any member that decides rows
  // falls back to comparing the whole documents.
  for (std::string_view read : {"objects", "trash", "inbox", "sourceRevisions"}) {
    if (std::binary_search(changed_members.begin(), changed_members.end(), read)) {
      return planned_update(&previous, document);
    }
  }
  // The trash, the inbox and the revisions are the same on both sides, so a
  // material that is equal on both sides keeps its row as it is.
  IndexUpdate update;
  const IndexedDocument after(document);
  const json::Value* objects_before = member(&previous, "objects");
  for (const std::string& id : changed_materials) {
    const json::Value* material_before = member(objects_before, id);
    // The same test as indexed_material on the previous document, using the current trash because
    // the trash has not changed.
    const bool had_row = material_before != nullptr && !material_before->is_null() && !after.in_trash(id);
    const json::Value* material = after.indexed_material(id);
    // A changed material that is now absent, null or trashed loses its row only when it had one.
    if (material == nullptr) {
      if (had_row) update.removed.push_back(id);
      continue;
    }
    // Every listed material that is still indexed gets a fresh row, without the unchanged check.
    update.added.push_back(index_row(after, id, *material));
    update.added.back().replaces = had_row;
  }
  return update;
}

Result<void, sqlite::Error> apply_update(Connection& connection, const IndexUpdate& update,
                                         std::int64_t revision) {
  // The revision is recorded only after every row is written, so a failed row leaves
  // search_version as it was.
  if (auto applied = apply_rows(connection, update); !applied) return applied;
  return record_revision(connection, revision);
}

// Removals run before insertions. A replacing row first deletes the old row and mapping for its
// id, so the new row does not sit beside the old one. The statements are prepared again on each
// call.
Result<void, sqlite::Error> apply_rows(Connection& connection, const IndexUpdate& update) {
  auto prepared = prepare_index_statements(connection);
  if (!prepared) return err(prepared.error());
  IndexStatements& statements = prepared.value();
  for (const std::string& id : update.removed) {
    if (auto removed = remove_material(statements, id); !removed) return removed;
  }
  for (const IndexRow& row : update.added) {
    if (row.replaces) {
      if (auto removed = remove_material(statements, row.id); !removed) return removed;
    }
    if (auto inserted = insert_material(connection, statements, row); !inserted) return inserted;
  }
  return ok();
}

Result<void, sqlite::Error> record_revision(Connection& connection, std::int64_t revision) {
  // Deleting first keeps search_version at the single row that indexed_revision reads.
  if (auto forgotten = connection.execute(kForgetRevisionSql); !forgotten) return forgotten;
  auto record = Statement::prepare(connection, kRecordRevisionSql);
  if (!record) return err(record.error());
  if (auto bound = record.value().bind_int64(1, revision); !bound) return bound;
  return record.value().run();
}

Result<void, sqlite::Error> empty_index(Connection& connection) {
  return connection.execute(kResetSql);
}

Result<void, sqlite::Error> saved(Connection& connection, const json::Value* previous,
                                  const json::Value& document, std::int64_t previous_revision,
                                  std::int64_t revision) {
  auto indexed = indexed_revision(connection);
  if (!indexed) return err(indexed.error());
  // An index behind the previous revision stays stale: the next search
  // rebuilds it from the stored document.
  if (indexed.value() != previous_revision) return ok();
  // With the index at 5, a save from 5 to 6 applies the update and records 6; with the index at 4,
  // or none, the save leaves the index alone.
  return apply_update(connection, planned_update(previous, document), revision);
}

Result<void, sqlite::Error> saved(Connection& connection, const IndexUpdate& update,
                                  std::int64_t previous_revision, std::int64_t revision) {
  auto indexed = indexed_revision(connection);
  if (!indexed) return err(indexed.error());
  // The same rule as the other saved, for an update the caller has already planned.
  if (indexed.value() != previous_revision) return ok();
  return apply_update(connection, update, revision);
}

}  // namespace mivora::search

namespace mivora {

Result<search::Page, StoreError> Store::search(std::string_view query, bool inbox_only,
                                               std::uint64_t cursor) {
  // Waits until no background build runs, then does all the reading, and any rebuild, inside one
  // deferred transaction.
  search_build_->wait_until_idle();
  return in_transaction(Transaction::Deferred, [&](platform::sqlite::Connection& connection) {
    return search::page_in_transaction(connection, search_statements_, query, inbox_only, cursor);
  });
}

Result<void, StoreError> Store::reset_search() {
  return with_connection([this](platform::sqlite::Connection& connection) -> Result<void, StoreError> {
    // Empties the rows and forgets the revision, then asks a running build to start over. With no
    // build running, restart sets nothing, and the next search rebuilds because no revision is
    // recorded.
    if (auto reset = search::empty_index(connection); !reset) {
      return err(StoreError::database(reset.error()));
    }
    search_build_->restart();
    return ok();
  });
}

}  // namespace mivora
