// Workspace search as the model sees it: the text that the store's
// full-text index holds for one material, the terms that a user's query is
// cut into (with the limits that refuse an oversized query), and the record
// of one search result.
//
// Contract:
//   - A term is a non-empty run of alphanumeric code points, lowercased as a
//     whole. Alphanumeric means ICU's Alphabetic property or a general
//     category Number (Nd, Nl, No); everything else separates terms,
//     including "_", apostrophes and combining marks that are not
//     Alphabetic. Lowercasing is Unicode's default full lowercase mapping
//     (root locale, so "I" gives "i" everywhere), run by run: a capital
//     sigma at the end of a run becomes the final form, whatever follows the
//     run. It is lowercasing, not case folding: "ß" stays "ß".
//   - Characters are code points, bytes are UTF-8 bytes; the query limits
//     are kMaxQueryBytes, kMaxQueryCodePoints, kMaxTermCodePoints (measured
//     after lowercasing) and kMaxTerms.
//   - terms() refuses a query that is not valid UTF-8. words() cannot fail:
//     a byte that does not start a valid UTF-8 sequence separates words.
//   - indexed_text() never fails: members of the wrong type contribute
//     nothing. It reads every piece in place and allocates only the list of
//     pieces and the joined text.
//   - Pure functions, no state, callable from any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mivora/json_fwd.h"

namespace mivora::search {

inline constexpr std::size_t kMaxQueryBytes = 640;
inline constexpr std::size_t kMaxQueryCodePoints = 160;
inline constexpr std::size_t kMaxTermCodePoints = 80;
inline constexpr std::size_t kMaxTerms = 12;

// One search result: the material's id, title and kind, and the excerpt of
// its text that the full-text engine chose.
struct Hit {
  std::string id;
  std::string title;
  std::string kind;
  std::string snippet;

  friend bool operator==(const Hit&, const Hit&) = default;
};

// The hit as JSON text with its keys in the order "id", "title", "kind",
// "snippet" (string escapes as json::serialize writes them).
std::string serialize(const Hit& hit);

// The hit as a JSON value for callers that build a larger answer; like every
// native JSON object, its members then sit in byte order of their names.
void to_json(json::Value& value, const Hit& hit);

// The searchable text of a material and its active revision (nullptr when
// it has none): the material's descriptive fields, the revision's texts,
// caption cues, checklist items, the segments of active transcripts, PDF
// highlights and last the body (the plain text of a valid rich text in
// place of `body`), joined by LF. An empty string is a piece too (an empty
// line); the material's title is never part of it.
std::string indexed_text(const json::Value& material, const json::Value* revision);

// The distinct terms of a query in order of first appearance, or
// std::nullopt when the query is refused: more than kMaxQueryBytes bytes,
// more than kMaxQueryCodePoints code points, a term longer than
// kMaxTermCodePoints, more than kMaxTerms distinct terms, or invalid UTF-8.
// A query without letters or digits gives an empty list.
std::optional<std::vector<std::string>> terms(std::string_view query);

// Every term of the text in order, repeats kept, without limits.
std::vector<std::string> words(std::string_view text);

}  // namespace mivora::search
