/*
 * Converts a workspace document into a flat map of entities ordered by key, and converts such a
 * map back into a document. flatten() gives each member of the mapped document maps the key
 * "<prefix>/<id>". It writes each board as "board/<id>" plus one "<list>/<board>/<item>" entry per
 * list item, which carries the item and its position. It stores each inbox material as
 * "inbox/<id>" holding its position, and adds "canvas/schema" for a version-2 document.
 * materialize() takes such a map and a base document, keeps the base's other members, rebuilds
 * lists by sorting on stored order and then id, lifts the current board to the top level and puts
 * the rest under "boards". Both directions rely on keys that share a prefix sitting next to each
 * other in the map.
 */
#include "mivora/entity_map.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "mivora/json_lookup.h"

namespace mivora {
namespace {

using json_lookup::is_integer;
using json_lookup::is_string;
using json_lookup::member;
using json_lookup::non_negative_integer;

// Board id used when the document has no string boardId, and by materialize when the base's
// boardId has no board entity in the map.
constexpr std::string_view kRootBoardId = "root";
constexpr std::string_view kDefaultBoardTitle = "Research board";
constexpr std::string_view kSchemaKey = "canvas/schema";
constexpr std::uint64_t kSchemaVersionTwo = 2;
constexpr std::uint64_t kSchemaVersionOne = 1;
constexpr char kKeySeparator = '/';

// Pairs the key prefix an entity gets in the map with the document member whose object holds those
// entities by id.
struct MappedMember {
  std::string_view key_prefix;
  std::string_view document_member;
};

// Document maps that become one entity per member, in the order flatten()
// inserts them.
constexpr std::array<MappedMember, 5> kMappedMembers = {{
    {"object", "objects"},
    {"project", "projects"},
    {"source", "sourceRevisions"},
    {"relationship", "relationships"},
    {"trash", "trash"},
}};
constexpr std::string_view kMaterialPrefix = "object";
constexpr std::string_view kBoardPrefix = "board";
constexpr std::string_view kInboxPrefix = "inbox";
// The three lists a board carries; each item becomes a key "<kind>/<board>/<item id>".
constexpr std::array<std::string_view, 3> kListKinds = {"placements", "edges", "sections"};
// Board members besides the title and the lists that the board entity carries.
constexpr std::array<std::string_view, 3> kBoardSettings = {"templateOrigin", "appearance",
                                                            "snapToGrid"};

// Builds "first/second"; join_key(prefix, "") yields "prefix/", the start of the range
// for_each_under walks.
std::string join_key(std::string_view first, std::string_view second) {
  std::string key;
  key.reserve(first.size() + 1 + second.size());
  key.append(first).push_back(kKeySeparator);
  key.append(second);
  return key;
}

// Builds the three-part shape of a list entry key, such as "placements/root/p1".
std::string join_key(std::string_view first, std::string_view second, std::string_view third) {
  std::string key = join_key(first, second);
  key.push_back(kKeySeparator);
  key.append(third);
  return key;
}

json::Value json_text(std::string_view value) { return json::Value(std::string(value)); }

// --- flatten ---

// The stored form of a material drops the inline picture once an original
// exists: the picture is a stand-in until then, and large.
json::Value material_entity(const json::Value& material) {
  // A material without a mediaHash member is stored whole, image included.
  if (member(material, "mediaHash") == nullptr) return material;
  json::Value entity = json::Value::object();
  for (auto field = material.begin(); field != material.end(); ++field) {
    if (field.key() != "image") entity.emplace(field.key(), field.value());
  }
  return entity;
}

void flatten_mapped_member(EntityMap& map, const json::Value& document,
                           const MappedMember& mapped) {
  const json::Value* source = member(document, mapped.document_member);
  // An absent or non-object member adds nothing; otherwise objects.n1, for example, becomes the
  // entry "object/n1".
  if (source == nullptr || !source->is_object()) return;
  // Only materials go through material_entity; the other maps store their values as they are.
  const bool materials = mapped.key_prefix == kMaterialPrefix;
  for (auto entry = source->begin(); entry != source->end(); ++entry) {
    map.insert_or_assign(join_key(mapped.key_prefix, entry.key()),
                         materials ? material_entity(entry.value()) : entry.value());
  }
}

// The entry keeps the whole item next to its position, so materialize can restore the list order
// from order alone.
json::Value list_entry(std::uint64_t order, const json::Value& item) {
  json::Value entry = json::Value::object();
  entry.emplace("item", item);
  entry.emplace("order", order);
  return entry;
}

void flatten_list(EntityMap& map, std::string_view kind, std::string_view board_id,
                  const json::Value* list) {
  if (list == nullptr || !list->is_array()) return;
  // position counts every element, including those skipped for lacking a string id, so orders can
  // have gaps: [{id:"a"}, 5, {id:"b"}] gives a order 0 and b order 2.
  std::uint64_t position = 0;
  for (const json::Value& item : *list) {
    const json::Value* item_id = member(item, "id");
    if (item_id != nullptr && item_id->is_string()) {
      // An id repeated in one list keeps only its last item and position, since insert_or_assign
      // replaces the earlier entry.
      map.insert_or_assign(join_key(kind, board_id, item_id->get_ref<const std::string&>()),
                           list_entry(position, item));
    }
    ++position;
  }
}

void flatten_board(EntityMap& map, std::string_view board_id, const json::Value& board) {
  json::Value entity = json::Value::object();
  const json::Value* title = member(board, "boardTitle");
  // A missing or non-string title becomes the default title, so every flattened board entity has a
  // string boardTitle.
  entity.emplace("boardTitle", title != nullptr && title->is_string() ? *title
                                                                     : json_text(kDefaultBoardTitle));
  for (const std::string_view setting : kBoardSettings) {
    const json::Value* value = member(board, setting);
    // Absent and null settings are left off the entity rather than stored as null.
    if (value != nullptr && !value->is_null()) entity.emplace(std::string(setting), *value);
  }
  map.insert_or_assign(join_key(kBoardPrefix, board_id), std::move(entity));
  for (const std::string_view kind : kListKinds) {
    flatten_list(map, kind, board_id, member(board, kind));
  }
}

std::string current_board_id(const json::Value& document) {
  const json::Value* board_id = member(document, "boardId");
  return board_id != nullptr && board_id->is_string() ? board_id->get<std::string>()
                                                      : std::string(kRootBoardId);
}

// The current board's members sit at the top level of the document under the
// same names a board record uses, so the document itself serves as its record.
// Boards go in byte order of their ids: with ids outside the id rule two
// boards can produce the same key, and then the later board wins.
void flatten_boards(EntityMap& map, const json::Value& document) {
  const std::string current = current_board_id(document);
  // Records whether the current board, read from the document itself, was written, so it goes in
  // once at its place in id order.
  bool current_done = false;
  const json::Value* boards = member(document, "boards");
  if (boards != nullptr && boards->is_object()) {
    for (auto board = boards->begin(); board != boards->end(); ++board) {
      const std::string& board_id = board.key();
      // Boards a and c with current b write a, then b from the document when c is reached, then c.
      // With current c the document is written at c and boards.c is skipped, so the top-level
      // members win.
      if (!current_done && board_id >= current) {
        flatten_board(map, current, document);
        current_done = true;
        if (board_id == current) continue;
      }
      flatten_board(map, board_id, board.value());
    }
  }
  // Reached when boards is missing or every board id sorts before the current one; the current
  // board is still written.
  if (!current_done) flatten_board(map, current, document);
}

void flatten_inbox(EntityMap& map, const json::Value& document) {
  const json::Value* inbox = member(document, "inbox");
  if (inbox == nullptr || !inbox->is_array()) return;
  std::uint64_t position = 0;
  for (const json::Value& material_id : *inbox) {
    if (material_id.is_string()) {
      // The stored value is the element's position, counting skipped non-string elements; a
      // material listed twice keeps its last position.
      map.insert_or_assign(join_key(kInboxPrefix, material_id.get_ref<const std::string&>()),
                           position);
    }
    ++position;
  }
}

// --- materialize ---

// Calls visit(rest of key, value) for every entry whose key begins with
// `prefix` and a "/". Such keys are contiguous in the map's byte order.
template <class Visit>
void for_each_under(const EntityMap& map, std::string_view prefix, Visit visit) {
  // The trailing "/" keeps a prefix such as "board" from also matching keys of a longer kind that
  // merely starts with the same letters.
  const std::string start = join_key(prefix, "");
  // lower_bound lands on the first key at or after start, and the walk stops at the first key that
  // no longer begins with it.
  for (auto entry = map.lower_bound(start);
       entry != map.end() && entry->first.starts_with(start); ++entry) {
    // The name passed on is a view into the map's own key and stays valid as long as that entry
    // exists.
    visit(std::string_view(entry->first).substr(start.size()), entry->second);
  }
}

// The members materialize() writes (or removes) itself; every other member
// of the base is kept as it is.
bool is_rebuilt_member(std::string_view name) {
  constexpr std::array<std::string_view, 17> kRebuilt = {
      "objects",    "projects", "sourceRevisions", "relationships", "trash",
      "inbox",      "boards",   "boardId",         "boardTrail",    "version",
      "boardTitle", "placements", "edges",         "sections",      "templateOrigin",
      "appearance", "snapToGrid"};
  return std::find(kRebuilt.begin(), kRebuilt.end(), name) != kRebuilt.end();
}

json::Value kept_base_members(const json::Value& base) {
  json::Value result = json::Value::object();
  // A base that is not an object contributes nothing, and the document is then built from the map
  // alone.
  if (!base.is_object()) return result;
  for (auto field = base.begin(); field != base.end(); ++field) {
    if (!is_rebuilt_member(field.key())) result.emplace(field.key(), field.value());
  }
  return result;
}

json::Value materialized_member(const EntityMap& map, std::string_view key_prefix) {
  json::Value collected = json::Value::object();
  // EntityMap is the object type of json::Value here, so entries go straight into the result's own
  // storage.
  auto& members = collected.get_ref<EntityMap&>();
  for_each_under(map, key_prefix, [&](std::string_view name, const json::Value& value) {
    // Names arrive in ascending order, so each belongs at the end.
    members.emplace_hint(members.end(), std::string(name), value);
  });
  return collected;
}

// Gives a record with the given title and empty placements, edges and sections arrays;
// materialize_lists overwrites the arrays of boards that have entries.
json::Value empty_board_record(json::Value title) {
  json::Value record = json::Value::object();
  record.emplace("boardTitle", std::move(title));
  for (const std::string_view kind : kListKinds) {
    record.emplace(std::string(kind), json::Value::array());
  }
  return record;
}

EntityMap board_records(const EntityMap& map) {
  EntityMap records;
  // One record per "board/<id>" entity, keyed by board id in ascending order; the current board
  // stays among them until write_current_board takes it out.
  for_each_under(map, kBoardPrefix, [&](std::string_view board_id, const json::Value& entity) {
    const json::Value* title = member(entity, "boardTitle");
    // A board entity without a title yields a null title.
    json::Value record = empty_board_record(title != nullptr ? *title : json::Value());
    for (const std::string_view setting : kBoardSettings) {
      // A setting is copied only when the entity has it.
      if (const json::Value* value = member(entity, setting)) {
        record.emplace(std::string(setting), *value);
      }
    }
    records.emplace_hint(records.end(), std::string(board_id), std::move(record));
  });
  return records;
}

// One list entry gathered for sorting. item_id points into the map's key and item into the map's
// value, and item is null when the entry has no item member.
struct ListEntry {
  std::uint64_t order;
  std::string_view item_id;
  const json::Value* item;
};

// A missing order, or one that non_negative_integer rejects, sorts as 0.
std::uint64_t order_or_zero(const json::Value* order) {
  return order != nullptr ? non_negative_integer(*order).value_or(0) : 0;
}

// Splits "board/item" (the rest of a list key after its kind) in two; none
// when it has no "/" or more than one.
std::optional<std::pair<std::string_view, std::string_view>> board_and_item(
    std::string_view rest) {
  // The rest "root/p1" gives ("root", "p1"), while "root" and "root/p1/x" give none.
  const auto separator = rest.find(kKeySeparator);
  if (separator == std::string_view::npos) return std::nullopt;
  const std::string_view item_id = rest.substr(separator + 1);
  if (item_id.find(kKeySeparator) != std::string_view::npos) return std::nullopt;
  return std::pair{rest.substr(0, separator), item_id};
}

void place_list(EntityMap& records, std::string_view kind, std::string_view board_id,
                std::vector<ListEntry>& entries) {
  // Entries of a board that has no record are dropped, so lists never create boards.
  const auto record = records.find(board_id);
  if (record == records.end()) return;
  // Equal orders fall back to item id byte order, so entries with orders p2:0, p1:0 and p3:1 come
  // out as [p1, p2, p3].
  std::sort(entries.begin(), entries.end(), [](const ListEntry& left, const ListEntry& right) {
    return left.order != right.order ? left.order < right.order : left.item_id < right.item_id;
  });
  json::Value items = json::Value::array();
  items.get_ref<json::Value::array_t&>().reserve(entries.size());
  for (const ListEntry& entry : entries) {
    // An entry without an item becomes null in the list.
    items.push_back(entry.item != nullptr ? *entry.item : json::Value());
  }
  // This replaces the empty array that empty_board_record put there.
  record->second[std::string(kind)] = std::move(items);
}

// The entries of one board share the key prefix "kind/board/", so they are
// contiguous in the map and each group is complete when the board changes.
void materialize_lists(const EntityMap& map, std::string_view kind, EntityMap& records) {
  // group_board views a key of the map, so it stays valid after each lambda call returns.
  std::string_view group_board;
  std::vector<ListEntry> group;
  for_each_under(map, kind, [&](std::string_view rest, const json::Value& value) {
    const auto parts = board_and_item(rest);
    // Keys with no board part or with extra separators are skipped.
    if (!parts) return;
    if (!group.empty() && parts->first != group_board) {
      place_list(records, kind, group_board, group);
      group.clear();
    }
    group_board = parts->first;
    group.push_back({order_or_zero(member(value, "order")), parts->second, member(value, "item")});
  });
  if (!group.empty()) place_list(records, kind, group_board, group);
}

json::Value materialized_inbox(const EntityMap& map) {
  std::vector<std::pair<std::uint64_t, std::string_view>> entries;
  for_each_under(map, kInboxPrefix, [&](std::string_view material_id, const json::Value& value) {
    // Keys with a further "/" after the prefix are no inbox entries and are skipped.
    if (material_id.find(kKeySeparator) != std::string_view::npos) return;
    // A position that non_negative_integer rejects counts as 0, and sorting the pairs orders by
    // position first and material id second.
    entries.emplace_back(non_negative_integer(value).value_or(0), material_id);
  });
  std::sort(entries.begin(), entries.end());
  json::Value inbox = json::Value::array();
  for (const auto& [position, material_id] : entries) inbox.push_back(json_text(material_id));
  return inbox;
}

// True when any section item has layout "vertical", the column form that needs version 2.
bool has_column(const EntityMap& map) {
  bool found = false;
  for_each_under(map, "sections", [&](std::string_view rest, const json::Value& value) {
    if (!board_and_item(rest)) return;
    const json::Value* item = member(value, "item");
    found = found || (item != nullptr && is_string(member(*item, "layout"), "vertical"));
  });
  return found;
}

// True when any material is a checklist or a swatch or has a slot member, each of which needs
// version 2.
bool has_version_two_material(const EntityMap& map) {
  bool found = false;
  for_each_under(map, kMaterialPrefix, [&](std::string_view, const json::Value& material) {
    const json::Value* kind = member(material, "kind");
    found = found || is_string(kind, "checklist") || is_string(kind, "swatch") ||
            member(material, "slot") != nullptr;
  });
  return found;
}

// The result is 2 when the map holds the marker with value 2, holds a version-2 feature, or the
// base already says 2, so a base at version 2 stays at 2. With no marker, no column and base
// version 1 it gives 1, and one swatch raises that to 2.
std::uint64_t derived_version(const EntityMap& map, const json::Value& base) {
  const auto schema = map.find(kSchemaKey);
  if (schema != map.end() && is_integer(schema->second, kSchemaVersionTwo)) {
    return kSchemaVersionTwo;
  }
  if (has_column(map) || has_version_two_material(map)) return kSchemaVersionTwo;
  const json::Value* version = member(base, "version");
  if (version != nullptr && is_integer(*version, kSchemaVersionTwo)) return kSchemaVersionTwo;
  return kSchemaVersionOne;
}

std::string materialized_board_id(const EntityMap& map, const json::Value& base) {
  // The base's boardId is kept only while the map still has that board; otherwise the root board
  // becomes current.
  const json::Value* board_id = member(base, "boardId");
  if (board_id != nullptr && board_id->is_string() &&
      map.contains(join_key(kBoardPrefix, board_id->get_ref<const std::string&>()))) {
    return board_id->get<std::string>();
  }
  return std::string(kRootBoardId);
}

json::Value board_trail(const EntityMap& map, const json::Value& base, const std::string& current) {
  const json::Value* trail = member(base, "boardTrail");
  const auto names_board = [&](const json::Value& board_id) {
    return board_id.is_string() &&
           map.contains(join_key(kBoardPrefix, board_id.get_ref<const std::string&>()));
  };
  // The base trail is kept only if it is a non-empty array ending at the current board whose every
  // element names a board in the map. For example, ["root","b"] with current b and both boards
  // present stays; if board b is gone, current falls back to root and the trail becomes ["root"].
  if (trail != nullptr && trail->is_array() && !trail->empty() &&
      is_string(&trail->back(), current) &&
      std::all_of(trail->begin(), trail->end(), names_board)) {
    return *trail;
  }
  json::Value only_current = json::Value::array();
  only_current.push_back(current);
  return only_current;
}

// Moves the current board's record to the top level and erases it from records, so the "boards"
// member written later holds only the other boards. A current board with no record gets the
// default title and empty lists.
void write_current_board(json::Value& result, EntityMap& records, const std::string& current) {
  json::Value record;
  if (const auto found = records.find(current); found != records.end()) {
    record = std::move(found->second);
    records.erase(found);
  } else {
    record = empty_board_record(json_text(kDefaultBoardTitle));
  }
  result["boardTitle"] = std::move(record["boardTitle"]);
  for (const std::string_view kind : kListKinds) {
    result[std::string(kind)] = std::move(record[std::string(kind)]);
  }
  // A setting the record lacks stays absent, since kept_base_members already dropped the base's
  // settings.
  for (const std::string_view setting : kBoardSettings) {
    if (const auto value = record.find(setting); value != record.end()) {
      result[std::string(setting)] = std::move(*value);
    }
  }
}

}  // namespace

EntityMap flatten(const json::Value& document) {
  EntityMap map;
  const json::Value* version = member(document, "version");
  // The schema marker is added only when the document's version is the integer 2.
  if (version != nullptr && is_integer(*version, kSchemaVersionTwo)) {
    map.emplace(std::string(kSchemaKey), kSchemaVersionTwo);
  }
  for (const MappedMember& mapped : kMappedMembers) flatten_mapped_member(map, document, mapped);
  flatten_boards(map, document);
  flatten_inbox(map, document);
  return map;
}

json::Value materialize(const EntityMap& map, const json::Value& base) {
  json::Value result = kept_base_members(base);
  // The current board is chosen before anything is written, so write_current_board, "boardId" and
  // board_trail all use the same id.
  const std::string current = materialized_board_id(map, base);
  for (const MappedMember& mapped : kMappedMembers) {
    result[std::string(mapped.document_member)] = materialized_member(map, mapped.key_prefix);
  }
  EntityMap records = board_records(map);
  // Lists go into the records before write_current_board lifts the current record out, so the
  // current board's lists reach the top level.
  for (const std::string_view kind : kListKinds) materialize_lists(map, kind, records);
  result["inbox"] = materialized_inbox(map);
  write_current_board(result, records, current);
  result["version"] = derived_version(map, base);
  // Assigned after write_current_board erased the current board, so that board is not written
  // twice.
  result["boards"] = std::move(records);
  result["boardId"] = current;
  result["boardTrail"] = board_trail(map, base, current);
  return result;
}

// Returns the "<kind>/<board>" prefix of a list key, so "placements/root/p1" gives
// "placements/root". A key whose first part is no list kind, or with a single separator such as
// "edges/root", gives none. With more separators, everything before the last one is returned.
std::optional<std::string> board_list(std::string_view key) {
  const auto first = key.find(kKeySeparator);
  if (first == std::string_view::npos) return std::nullopt;
  const std::string_view kind = key.substr(0, first);
  if (std::find(kListKinds.begin(), kListKinds.end(), kind) == kListKinds.end()) {
    return std::nullopt;
  }
  const auto last = key.rfind(kKeySeparator);
  if (last == first) return std::nullopt;
  return std::string(key.substr(0, last));
}

}  // namespace mivora
