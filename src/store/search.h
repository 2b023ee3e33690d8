// Material search: a full-text index of the stored document's materials that
// lives only in the store's connection (the temporary tables of
// search_schema.h), built from the stored document when a search first needs
// it, moved forward by every save, and queried one page at a time through
// Store::search.
//
// This module shares the namespace `search` with the model library's terms,
// words, indexed_text and Hit, which it builds on. Everything here runs on a
// connection whose owner already holds the store's connection lock; nothing
// here takes it. A user's query reaches SQL only as a bound MATCH expression
// made of the model library's terms or words (letters and digits only),
// never as SQL text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <mivora/json_fwd.h>
#include <mivora/result.h>
#include <mivora/search.h>

#include "platform/sqlite.h"
#include "store/search_schema.h"
#include "store/store_error.h"

namespace mivora::search {

inline constexpr std::size_t kHitsPerPage = 40;
inline constexpr std::uint64_t kMaxCursor = 200'000;
inline constexpr std::size_t kMaxSnippetCodePoints = 220;

// One page of hits, best first, and the cursor of the next page when more
// hits exist.
struct Page {
  std::vector<Hit> hits;
  std::optional<std::uint64_t> next_cursor;
};

// {"hits": [...], "next_cursor": n or null}.
void to_json(json::Value& value, const Page& page);

// The FTS5 query for a user's query: a phrase of its words when the trimmed
// query is wrapped in double quotes, else every term as a prefix query,
// joined by AND. None when the query has no letters or digits;
// InvalidSearch when the model library refuses the query.
Result<std::optional<std::string>, StoreError> match_expression(std::string_view query);

// The revision the index reflects, or none when there is no usable index.
Result<std::optional<std::int64_t>, platform::sqlite::Error> indexed_revision(
    const platform::sqlite::Connection& connection);

// Material id -> texts of the PDF highlights kept on that material's PDF
// revisions other than its active one, revisions in id order.
using ArchivedHighlights = std::map<std::string, std::vector<std::string>>;
ArchivedHighlights archived_pdf_highlights(const json::Value& document);

// Brings an index that reflects the update's earlier document to its later
// one at `revision` (see planned_update in search_schema.h).
Result<void, platform::sqlite::Error> apply_update(platform::sqlite::Connection& connection,
                                                   const IndexUpdate& update, std::int64_t revision);

// apply_update in parts: the rows alone, and then the revision, which makes
// the index usable.
Result<void, platform::sqlite::Error> apply_rows(platform::sqlite::Connection& connection,
                                                 const IndexUpdate& update);
Result<void, platform::sqlite::Error> record_revision(platform::sqlite::Connection& connection,
                                                      std::int64_t revision);

// Empties the index and forgets its revision.
Result<void, platform::sqlite::Error> empty_index(platform::sqlite::Connection& connection);

}  // namespace mivora::search
