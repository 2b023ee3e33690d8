// List orders in an entity map. flatten() numbers every list 0, 1, 2, ...;
// a map that went through the sync server may number the same sequence with
// gaps and ties. These renumber and compare such maps.
#pragma once

#include "mivora/entity_map.h"

namespace mivora {

// Renumbers each list (placements, edges or sections of one board, and the
// Inbox) 0, 1, 2, ... in the sequence of (order, key). Entries whose order is
// not a non-negative JSON integer are left untouched and take no number.
void normalize_order(EntityMap& map);

// True when `map` equals `snapshot`, or equals it once the snapshot's orders
// are renumbered. Only the snapshot is renumbered: `map` is expected to come
// from flatten() of a valid document.
bool matches_snapshot(const EntityMap& map, const EntityMap& snapshot);

}  // namespace mivora
