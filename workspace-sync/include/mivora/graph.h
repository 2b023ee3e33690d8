// Whether an entity map describes a coherent workspace: the check the sync
// client runs on every complete snapshot from the server and on its shadow
// copy, so that a map it would materialise into the user's document is one
// the document model can hold.
//
// Contract:
//   - valid_graph() answers only true or false. It never repairs, never
//     reports which rule failed and stops at the first failing entry.
//   - True only when the map has at most kMaxGraphEntries entries, holds
//     "board/root", every key is of a known kind with well-formed ids, every
//     entity has the fields it needs with the right JSON types, every
//     reference resolves inside the map, placements and columns have sound
//     geometry, version-2 features (checklists, swatches, columns) appear
//     only beside "canvas/schema", connections join ends of their own board,
//     relationships agree with the connections that carry them, and no
//     board contains itself through board cards, directly or through others.
//   - Materials are held to rich_text::valid_material, source revisions to
//     media_accessibility::valid, media_evidence::valid and
//     evidence::valid_pdf_highlights, hashes to the media-hash form.
//   - Ids are 1 to kMaxGraphIdLength bytes of A-Z, a-z, 0-9, "_" and "-",
//     never "__proto__", "constructor" or "prototype". Integers must be
//     written as JSON integers (2.0 is not 2); coordinates and sizes are any
//     JSON number.
//   - The answer does not depend on the order in which entries are visited.
//   - A pure function of the borrowed map: no state, callable from any
//     thread. Only the rich-text check recurses, within its own depth bound.
#pragma once

#include <cstddef>

#include "mivora/entity_map.h"

namespace mivora {

inline constexpr std::size_t kMaxGraphEntries = 200'000;
inline constexpr std::size_t kMaxGraphIdLength = 100;

bool valid_graph(const EntityMap& map);

}  // namespace mivora
