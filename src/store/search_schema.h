// What the workspace store needs from the material search, which lives in
// the module `search` (search.cpp): the temporary tables that every store
// connection creates right after the schema, and the hook that every save
// runs inside its transaction so the index commits or rolls back with it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <mivora/json_fwd.h>
#include <mivora/result.h>

#include "platform/sqlite.h"

namespace mivora::search {

// The second schema batch of Store::open, run on every new connection (the
// tables live in the connection's temp schema and never reach the file):
//
//   CREATE VIRTUAL TABLE temp.material_search USING fts5(id UNINDEXED,
//     inbox UNINDEXED, kind UNINDEXED, title, content,
//     tokenize='unicode61 remove_diacritics 0', prefix='2 3 4');
//   CREATE TEMP TABLE search_version (current_revision INTEGER NOT NULL);
//   CREATE TEMP TABLE search_objects (id TEXT PRIMARY KEY, search_id INTEGER NOT NULL);
//   CREATE INDEX temp.search_objects_by_row ON search_objects (search_id, id);
extern const char* const kTemporaryTablesSql;

// The save hook. Called by Store::save_document with the connection locked
// and its BEGIN IMMEDIATE transaction open, after the new revision is written
// and before the commit. `previous` is the document stored before the save
// (nullptr on the first save); `previous_revision` is the caller's expected
// revision (0 on the first save) and `revision` the one just written. A
// failure fails and rolls back the whole save.
Result<void, platform::sqlite::Error> saved(platform::sqlite::Connection& connection,
                                            const json::Value* previous,
                                            const json::Value& document,
                                            std::int64_t previous_revision, std::int64_t revision);

// One material's row of the index.
struct IndexRow {
  std::string id;
  bool replaces = false;  // the material's earlier row goes first
  bool inbox = false;
  std::string kind;
  std::string title;
  std::string content;
};

// What moving the index from one document to the next removes and adds,
// worked out from the two documents alone, so that a save can prepare it
// before it takes the store's lock. The rows of materials that are gone are
// removed first, then rows are added in order.
struct IndexUpdate {
  std::vector<std::string> removed;
  std::vector<IndexRow> added;
};

// The update from `previous` (nullptr: an empty index) to `document`: only
// the materials whose value, active revision, inbox membership or archived
// highlights changed are tokenised again. Pure; any thread.
IndexUpdate planned_update(const json::Value* previous, const json::Value& document);
// The same, told which top-level members and which materials differ between
// the two documents (names in byte order): when no member that the index
// reads besides the materials changed, only the changed materials are looked
// at.
IndexUpdate planned_update(const json::Value& previous, const json::Value& document,
                           const std::vector<std::string>& changed_members,
                           const std::vector<std::string>& changed_materials);

// The save hook with the update already planned from the same two documents.
Result<void, platform::sqlite::Error> saved(platform::sqlite::Connection& connection,
                                            const IndexUpdate& update,
                                            std::int64_t previous_revision, std::int64_t revision);

}  // namespace mivora::search
