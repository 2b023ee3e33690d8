// The entity map: a workspace document flattened into one entry per
// independently editable entity, keyed by a path-like entity key.
//
// Keys and values:
//   "canvas/schema"            2, only for a document whose version is the integer 2
//   "object/<id>"              a material (without "image" when it has "mediaHash")
//   "project/<id>", "source/<id>", "relationship/<id>", "trash/<id>"
//                              the members of projects, sourceRevisions,
//                              relationships and trash, as stored
//   "board/<id>"               {boardTitle, templateOrigin?, appearance?, snapToGrid?}
//   "placements/<board>/<id>", "edges/<board>/<id>", "sections/<board>/<id>"
//                              {"order": position in the board's array, "item": the record}
//   "inbox/<id>"               the material's position in the Inbox
//
// View state (boardId, boardTrail, boardViews, lastScreen, localHistory),
// libraryId and unknown members are not mapped; materialize() takes them
// from its base document.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "mivora/json.h"

namespace mivora {

// Iterated in byte order of the keys. It is json::Value's own object type, so
// json::Value(map) is the stored form of a map and a JSON object's
// get_ref<const EntityMap&>() reads one back.
using EntityMap = json::Value::object_t;

// The document's entities. Anything that is not the expected shape is seen as
// absent: list items without a string "id" and Inbox elements that are not
// strings are skipped (their positions still count), a board title that is
// not a string becomes "Research board". Later duplicates replace earlier ones.
EntityMap flatten(const json::Value& document);

// A new document: `base` (or {} when it is not an object) with its content
// rebuilt from `map`. The current board is the base's boardId when the map
// holds that board, else "root"; boardTrail is kept only when it still leads
// through boards of the map to the current board; version is derived from
// the map's version-2 features. List entries of boards missing from the map
// are dropped; orders that are not non-negative integers sort as 0.
json::Value materialize(const EntityMap& map, const json::Value& base);

// "placements/b/p" -> "placements/b": the list an entry belongs to, for keys
// of the three list kinds with at least two "/". None for every other key.
std::optional<std::string> board_list(std::string_view key);

}  // namespace mivora
