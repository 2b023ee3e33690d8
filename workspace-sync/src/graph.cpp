/*
 * Checks that a flat entity map, in the key form flatten() produces, describes a consistent
 * workspace graph. valid_graph builds a GraphCheck, whose valid() bounds the entry count, requires
 * the root board and then checks each entry in key order. To do so it splits the key into a kind
 * and an id, or into a list kind, a board and an item id. Entity checks look up what they
 * reference through one shared scratch key buffer, while board and placement checks record boards
 * and board-card links as they go. Column checks claim placements in a shared set, and once every
 * entry passes, nested_boards_acyclic tests that no board can reach itself through board cards.
 */
#include "mivora/graph.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "evidence_values.h"
#include "mivora/json_lookup.h"
#include "mivora/evidence.h"
#include "mivora/json.h"
#include "mivora/media.h"
#include "mivora/media_accessibility.h"
#include "mivora/media_evidence.h"
#include "mivora/rich_text.h"

namespace mivora {
namespace {

using json_lookup::is_string;
using json_lookup::member;
using json_lookup::non_negative_integer;

constexpr char kKeySeparator = '/';
// A list entry key has three parts, kind/board/item; an entity key has two, kind/id.
constexpr std::size_t kListKeyParts = 3;
constexpr std::size_t kEntityKeyParts = 2;

// Every valid map must hold this root board entity.
constexpr std::string_view kRootBoardKey = "board/root";
constexpr std::string_view kBoard = "board";
constexpr std::string_view kTrash = "trash";
constexpr std::string_view kInbox = "inbox";
constexpr std::string_view kCanvas = "canvas";
constexpr std::string_view kObject = "object";
constexpr std::string_view kSource = "source";
constexpr std::string_view kProject = "project";
constexpr std::string_view kRelationship = "relationship";
constexpr std::string_view kPlacements = "placements";
constexpr std::string_view kSections = "sections";
constexpr std::string_view kEdges = "edges";

// "canvas/schema" marks a map whose document uses version-2 features.
constexpr std::string_view kSchemaKey = "canvas/schema";
constexpr std::string_view kSchemaPart = "schema";
constexpr std::uint64_t kSchemaVersion = 2;

// Template versions stay within what the front end holds exactly (2^53 - 1).
constexpr std::uint64_t kMinTemplateVersion = 1;
constexpr std::uint64_t kMaxTemplateVersion = evidence_values::kMaxSafeInteger;
// The form the front end writes times in; '9' stands for any ASCII digit.
constexpr std::string_view kTimestampShape = "9999-99-99T99:99:99.999Z";
constexpr char kTimestampDigit = '9';

// The only material kinds accepted; swatch and checklist also need the version-2 marker.
constexpr std::array<std::string_view, 12> kMaterialKinds = {
    "note", "document", "image", "source", "excerpt",   "board",
    "pdf",  "audio",    "video", "file",   "checklist", "swatch"};
constexpr std::string_view kChecklist = "checklist";
constexpr std::string_view kSwatch = "swatch";
// Kinds that may have a posterHash.
constexpr std::array<std::string_view, 2> kPosterKinds = {"image", "video"};
// Kinds that may have a slot flag.
constexpr std::array<std::string_view, 3> kSlotKinds = {"image", "file", "source"};
constexpr std::string_view kLinkSource = "source";
constexpr std::string_view kReadyPreview = "ready";

// Limits for one checklist: its item count, and the UTF-16 units of each item's text.
constexpr std::size_t kMaxChecklistItems = 200;
constexpr std::size_t kMaxChecklistTextUnits = 240;
constexpr char kColorMark = '#';
constexpr std::size_t kColorHexDigits = 6;

constexpr std::string_view kColumnLayout = "vertical";
// A column narrower than this fails.
constexpr double kMinColumnWidthPx = 240.0;
constexpr std::array<std::string_view, 4> kCardSides = {"left", "right", "top", "bottom"};
// The one relationship type without a direction: it matches either way.
constexpr std::string_view kUndirectedRelationship = "related_to";

bool is_string(const json::Value* value) { return value != nullptr && value->is_string(); }

// Callers check is_string first, since get_ref needs the value to hold a string.
std::string_view string_view_of(const json::Value& value) {
  return value.get_ref<const std::string&>();
}

bool absent_or_null(const json::Value* value) { return value == nullptr || value->is_null(); }

bool absent_or_boolean(const json::Value* value) { return value == nullptr || value->is_boolean(); }

// True for a string equal to one of names; a missing or non-string value fails.
bool one_of(const json::Value* value, std::span<const std::string_view> names) {
  return is_string(value) && std::ranges::find(names, string_view_of(*value)) != names.end();
}

// Both present and JSON-equal (1 and 1.0 differ).
bool present_and_equal(const json::Value* first, const json::Value* second) {
  return first != nullptr && second != nullptr && json::equal(*first, *second);
}

// JSON-equal, where a missing value reads as null on either side.
bool equal_missing_as_null(const json::Value* first, const json::Value* second) {
  const json::Value null_value;
  return json::equal(first != nullptr ? *first : null_value,
                     second != nullptr ? *second : null_value);
}

// Any JSON number, integer or not, read as a double.
std::optional<double> number_of(const json::Value* value) {
  if (value == nullptr || !value->is_number()) return std::nullopt;
  return value->get<double>();
}

// True when every named member is a number, which lets later code dereference number_of for those
// names.
bool numbers(const json::Value& record, std::span<const std::string_view> names) {
  return std::ranges::all_of(
      names, [&](std::string_view name) { return number_of(member(record, name)).has_value(); });
}

bool graph_id(std::string_view text) {
  return evidence_values::document_id(text, kMaxGraphIdLength);
}

bool graph_id(const json::Value* value) {
  return is_string(value) && graph_id(string_view_of(*value));
}

bool media_hash(const json::Value* value) {
  return is_string(value) && media::valid_hash(string_view_of(*value));
}

// Compares the text character by character with kTimestampShape: a '9' position needs an ASCII
// digit and any other position the same character, so only 24-character texts can pass.
bool timestamp(const json::Value* value) {
  if (!is_string(value)) return false;
  const std::string_view text = string_view_of(*value);
  if (text.size() != kTimestampShape.size()) return false;
  for (std::size_t index = 0; index < text.size(); ++index) {
    const char expected = kTimestampShape[index];
    const char actual = text[index];
    const bool matches =
        expected == kTimestampDigit ? (actual >= '0' && actual <= '9') : actual == expected;
    if (!matches) return false;
  }
  return true;
}

bool hex_digit(char character) {
  return (character >= '0' && character <= '9') || (character >= 'a' && character <= 'f') ||
         (character >= 'A' && character <= 'F');
}

// Accepts "#" and six hex digits of either case, such as "#1a2B3c"; a short form such as "#abc"
// fails.
bool swatch_color(const json::Value* value) {
  if (!is_string(value)) return false;
  const std::string_view text = string_view_of(*value);
  return text.size() == 1 + kColorHexDigits && text.front() == kColorMark &&
         std::ranges::all_of(text.substr(1), hex_digit);
}

// seen_ids is shared across the items of one checklist, so a repeated id fails the list; the set
// holds views into the items.
bool checklist_item(const json::Value& item, std::unordered_set<std::string_view>& seen_ids) {
  if (!item.is_object()) return false;
  const json::Value* id = member(item, "id");
  if (!graph_id(id) || !seen_ids.insert(string_view_of(*id)).second) return false;
  const std::optional<std::string_view> text = json_lookup::string_of(member(item, "text"));
  if (!text || !evidence_values::within_utf16(*text, kMaxChecklistTextUnits)) return false;
  const json::Value* checked = member(item, "checked");
  return checked != nullptr && checked->is_boolean();
}

bool checklist_items(const json::Value* items) {
  // An empty items array passes; more than kMaxChecklistItems items fail.
  if (items == nullptr || !items->is_array() || items->size() > kMaxChecklistItems) return false;
  std::unordered_set<std::string_view> seen_ids;
  return std::ranges::all_of(
      *items, [&](const json::Value& item) { return checklist_item(item, seen_ids); });
}

bool template_origin(const json::Value& origin) {
  if (!origin.is_object() || !graph_id(member(origin, "id"))) return false;
  const json::Value* version = member(origin, "version");
  const std::optional<std::uint64_t> number =
      version == nullptr ? std::nullopt : non_negative_integer(*version);
  // The version must be an integer from 1 to 2^53 - 1, so 0 fails, and createdAt must have the
  // timestamp shape.
  return number && *number >= kMinTemplateVersion && *number <= kMaxTemplateVersion &&
         timestamp(member(origin, "createdAt"));
}

// The record's "id" repeats the id of its key.
bool keyed_by(const json::Value& record, std::string_view id) {
  return is_string(member(record, "id"), id);
}

// A material's preview still: only on images and videos, beside a different
// original.
bool valid_poster(const json::Value& material) {
  const json::Value* poster = member(material, "posterHash");
  if (poster == nullptr) return true;
  const json::Value* original = member(material, "mediaHash");
  return one_of(member(material, "kind"), kPosterKinds) && media_hash(original) &&
         media_hash(poster) && string_view_of(*poster) != string_view_of(*original);
}

// A stored preview image: only on a link source whose ready preview, of the
// same address, names the image it copies.
bool valid_preview_image(const json::Value& material) {
  const json::Value* preview_hash = member(material, "previewHash");
  if (preview_hash == nullptr) return true;
  const json::Value* preview = member(material, "linkPreview");
  return is_string(member(material, "kind"), kLinkSource) &&
         is_string(member(preview, "status"), kReadyPreview) &&
         equal_missing_as_null(member(preview, "url"), member(material, "url")) &&
         is_string(member(preview, "imageUrl")) && media_hash(preview_hash);
}

// Checklists and swatches carry their own member and need the version-2
// marker; no other kind carries either member.
bool valid_kind_members(const json::Value& material, bool version_two) {
  const json::Value* kind = member(material, "kind");
  if (is_string(kind, kSwatch)) return version_two && swatch_color(member(material, "color"));
  if (is_string(kind, kChecklist)) return version_two && checklist_items(member(material, "items"));
  return member(material, "items") == nullptr && member(material, "color") == nullptr;
}

bool valid_slot(const json::Value& material) {
  const json::Value* slot = member(material, "slot");
  // slot, when present, must be a boolean on an image, file or source material.
  return slot == nullptr || (slot->is_boolean() && one_of(member(material, "kind"), kSlotKinds));
}

class GraphCheck {
 public:
  // version_two_ depends only on the key being present; valid_entity checks separately that its
  // value is 2.
  explicit GraphCheck(const EntityMap& map) : map_(map), version_two_(map.contains(kSchemaKey)) {}

  // Entries are checked in key order and the first invalid one ends the walk; the board cycle test
  // runs last, once every board and board card has been recorded.
  bool valid() {
    if (map_.size() > kMaxGraphEntries || !map_.contains(kRootBoardKey)) return false;
    for (const auto& [key, value] : map_) {
      if (!valid_entry(key, value)) return false;
    }
    return nested_boards_acyclic();
  }

 private:
  bool valid_entry(std::string_view key, const json::Value& value) {
    std::array<std::string_view, kListKeyParts> parts;
    std::size_t part_count = 0;
    // Keeps at most three parts, and finding a fourth fails the key. "placements/root/p1" gives
    // three parts and "object/n1" two, while "object" gives one and fails below. An empty part, as
    // in "object/", reaches graph_id and fails there.
    for (std::size_t start = 0;;) {
      if (part_count == parts.size()) return false;
      const std::size_t separator = key.find(kKeySeparator, start);
      // When no separator remains, the length wraps around and substr takes the rest of the key.
      parts[part_count++] = key.substr(start, separator - start);
      if (separator == std::string_view::npos) break;
      start = separator + 1;
    }
    if (part_count == kListKeyParts) return valid_list_entry(parts[0], parts[1], parts[2], value);
    if (part_count == kEntityKeyParts) return valid_entity(parts[0], parts[1], value);
    return false;
  }

  bool valid_entity(std::string_view kind, std::string_view id, const json::Value& value) {
    // The only canvas entity allowed is "canvas/schema" with the value 2.
    if (kind == kCanvas) return id == kSchemaPart && json_lookup::is_integer(value, kSchemaVersion);
    if (!graph_id(id)) return false;
    if (kind == kBoard) return valid_board(id, value);
    // Trash and inbox entries must name an existing material; a trash entry holds a string and an
    // inbox entry a non-negative integer position.
    if (kind == kTrash) return find(kObject, id) != nullptr && value.is_string();
    if (kind == kInbox) return find(kObject, id) != nullptr && non_negative_integer(value);
    if (kind == kObject) return valid_material(id, value);
    if (kind == kSource) return valid_revision(id, value);
    if (kind == kProject) return valid_project(id, value);
    if (kind == kRelationship) return valid_relationship(id, value);
    return false;
  }

  bool valid_board(std::string_view id, const json::Value& board) {
    // Recorded before the checks below as a node of the board graph; the view points into the
    // map's key.
    boards_.push_back(id);
    const json::Value* origin = member(board, "templateOrigin");
    return is_string(member(board, "boardTitle")) &&
           (origin == nullptr || template_origin(*origin));
  }

  bool valid_project(std::string_view id, const json::Value& project) {
    // A project's rootBoardId must name a board in the map.
    return keyed_by(project, id) && is_string(member(project, "title")) &&
           reference(member(project, "rootBoardId"), kBoard);
  }

  bool valid_relationship(std::string_view id, const json::Value& relationship) {
    const json::Value* from = member(relationship, "from");
    const json::Value* to = member(relationship, "to");
    // A relationship joins two different existing materials; the string compare is reached only
    // after reference has confirmed both are strings.
    return keyed_by(relationship, id) && reference(from, kObject) && reference(to, kObject) &&
           string_view_of(*from) != string_view_of(*to);
  }

  bool valid_revision(std::string_view id, const json::Value& revision) {
    // A revision must not have a posterHash; posters belong to image and video materials.
    return keyed_by(revision, id) && reference(member(revision, "sourceId"), kObject) &&
           member(revision, "posterHash") == nullptr && media_accessibility::valid(revision) &&
           media_evidence::valid(revision, map_) && evidence::valid_pdf_highlights(revision);
  }

  bool valid_material(std::string_view id, const json::Value& material) {
    // The checks run left to right and stop at the first failure; the last one requires image to
    // be absent or null.
    return valid_material_texts(id, material) && rich_text::valid_material(material) &&
           valid_poster(material) && valid_preview_image(material) &&
           is_string(member(material, "role")) &&
           one_of(member(material, "kind"), kMaterialKinds) &&
           valid_kind_members(material, version_two_) && valid_slot(material) &&
           valid_material_references(material) && valid_active_revision(id, material) &&
           valid_evidence_revision(material) && absent_or_null(member(material, "image"));
  }

  static bool valid_material_texts(std::string_view id, const json::Value& material) {
    const json::Value* alt_text = member(material, "altText");
    return keyed_by(material, id) && is_string(member(material, "title")) &&
           is_string(member(material, "body")) &&
           (absent_or_null(alt_text) || alt_text->is_string());
  }

  bool valid_material_references(const json::Value& material) {
    const json::Value* source = member(material, "sourceId");
    const json::Value* target_board = member(material, "targetBoardId");
    // sourceId and targetBoardId may be absent or null; when set, they must name an existing
    // material and an existing board.
    return (absent_or_null(source) || reference(source, kObject)) &&
           (absent_or_null(target_board) || reference(target_board, kBoard));
  }

  // The active revision is a revision of this very material.
  bool valid_active_revision(std::string_view id, const json::Value& material) {
    const json::Value* revision_id = member(material, "activeRevisionId");
    if (absent_or_null(revision_id)) return true;
    // A non-string or unknown revision id finds nothing and fails.
    const json::Value* revision =
        is_string(revision_id) ? find(kSource, string_view_of(*revision_id)) : nullptr;
    return is_string(member(revision, "sourceId"), id);
  }

  // An excerpt quotes a revision of the source it was taken from.
  bool valid_evidence_revision(const json::Value& material) {
    const json::Value* evidence = member(material, "evidence");
    if (absent_or_null(evidence)) return true;
    const json::Value* revision_id = member(*evidence, "revisionId");
    const json::Value* revision =
        is_string(revision_id) ? find(kSource, string_view_of(*revision_id)) : nullptr;
    // present_and_equal needs both sourceIds, so an evidence material without a sourceId fails
    // even when its revision exists.
    return revision != nullptr &&
           present_and_equal(member(*revision, "sourceId"), member(material, "sourceId"));
  }

  bool valid_list_entry(std::string_view kind, std::string_view board, std::string_view id,
                        const json::Value& entry) {
    // Only placements, sections and edges may have three-part keys.
    if (kind != kPlacements && kind != kSections && kind != kEdges) return false;
    const json::Value* order = member(entry, "order");
    const json::Value* item = member(entry, "item");
    if (!graph_id(board) || !graph_id(id) || find(kBoard, board) == nullptr || order == nullptr ||
        !non_negative_integer(*order) || !is_string(member(item, "id"), id)) {
      return false;
    }
    if (kind == kPlacements) return valid_placement(board, *item);
    if (kind == kSections) return valid_section(board, id, *item);
    return valid_edge(board, *item);
  }

  bool valid_placement(std::string_view board, const json::Value& placement) {
    static constexpr std::array<std::string_view, 5> kNumbers = {"x", "y", "w", "h", "rotation"};
    const json::Value* material_id = member(placement, "objectId");
    if (!reference(material_id, kObject)) return false;
    const json::Value* target_board =
        member(*find(kObject, string_view_of(*material_id)), "targetBoardId");
    // A placed board card becomes a link from this board to the board it opens, for the cycle
    // test.
    if (is_string(target_board)) board_links_.emplace_back(board, string_view_of(*target_board));
    // numbers() has confirmed w and h are numbers, so number_of can be dereferenced; w and h must
    // be positive, while x, y and rotation may be any number.
    return numbers(placement, kNumbers) && *number_of(member(placement, "w")) > 0 &&
           *number_of(member(placement, "h")) > 0;
  }

  bool valid_section(std::string_view board, std::string_view id, const json::Value& section) {
    static constexpr std::array<std::string_view, 4> kNumbers = {"x", "y", "w", "h"};
    if (!is_string(member(section, "title")) || !numbers(section, kNumbers)) return false;
    // Either layout or children marks the section as a column, and then every column rule applies.
    const bool column =
        member(section, "layout") != nullptr || member(section, "children") != nullptr;
    return !column || valid_column(board, id, section);
  }

  bool valid_column(std::string_view board, std::string_view id, const json::Value& column) {
    const json::Value* tone = member(column, "tone");
    // w was confirmed a number in valid_section before this call, so its dereference holds. A
    // column must not share its id with a placement on the same board.
    return version_two_ && is_string(member(column, "layout"), kColumnLayout) &&
           *number_of(member(column, "w")) >= kMinColumnWidthPx &&
           find(kPlacements, board, id) == nullptr &&
           absent_or_boolean(member(column, "collapsed")) &&
           (tone == nullptr || tone->is_string()) && valid_column_children(board, column);
  }

  // Each child is a loose placement of the board that no column claimed yet.
  bool valid_column_children(std::string_view board, const json::Value& column) {
    const json::Value* children = member(column, "children");
    if (children == nullptr || !children->is_array()) return false;
    for (const json::Value& child : *children) {
      if (!child.is_string()) return false;
      // key refers to scratch_key_, so the set stores a copy and lookup uses it before any later
      // key_of overwrites it.
      const std::string& key = key_of(kPlacements, board, string_view_of(child));
      // column_members_ spans every column in the map, so a placement claimed by a second column
      // fails. The key includes the board, so equal ids on other boards do not clash.
      if (!column_members_.insert(key).second) return false;
      const json::Value* placement = lookup(key);
      if (placement == nullptr) return false;
      const json::Value* item = member(*placement, "item");
      // A placement that is already in a group or a stack cannot become a column child.
      if (!absent_or_null(member(item, "groupId")) ||
          !absent_or_null(member(item, "stackId"))) {
        return false;
      }
    }
    return true;
  }

  bool valid_edge(std::string_view board, const json::Value& edge) {
    const json::Value* from = member(edge, "from");
    const json::Value* to = member(edge, "to");
    const json::Value* from_end = end_of(board, from);
    const json::Value* to_end = end_of(board, to);
    const json::Value* from_side = member(edge, "fromSide");
    const json::Value* to_side = member(edge, "toSide");
    // Both ends must resolve on the edge's own board and name different entries.
    return from_end != nullptr && to_end != nullptr &&
           string_view_of(*from) != string_view_of(*to) && is_string(member(edge, "label")) &&
           (absent_or_null(from_side) || one_of(from_side, kCardSides)) &&
           (absent_or_null(to_side) || one_of(to_side, kCardSides)) &&
           absent_or_boolean(member(edge, "showLabel")) &&
           valid_edge_relationship(edge, *from_end, *to_end);
  }

  // The list entry a connection end names on its board: a placement, or
  // else a column. Nothing when the name is no string or names neither.
  const json::Value* end_of(std::string_view board, const json::Value* name) {
    if (!is_string(name)) return nullptr;
    if (const json::Value* placement = find(kPlacements, board, string_view_of(*name))) {
      return placement;
    }
    const json::Value* section = find(kSections, board, string_view_of(*name));
    // Only a section with layout "vertical" can be an end; a plain section cannot.
    return is_string(member(member(section, "item"), "layout"), kColumnLayout) ? section
                                                                                     : nullptr;
  }

  // A connection that stands for a relationship joins the relationship's
  // materials in its direction, or either way when it has none.
  bool valid_edge_relationship(const json::Value& edge, const json::Value& from_end,
                               const json::Value& to_end) {
    const json::Value* relationship_id = member(edge, "relationshipId");
    if (absent_or_null(relationship_id)) return true;
    const json::Value* relationship = is_string(relationship_id)
                                          ? find(kRelationship, string_view_of(*relationship_id))
                                          : nullptr;
    if (relationship == nullptr) return false;
    // For a column end this reads the section item's objectId, and present_and_equal fails below
    // when that item has none.
    const json::Value* from_material = member(member(from_end, "item"), "objectId");
    const json::Value* to_material = member(member(to_end, "item"), "objectId");
    const json::Value* from = member(*relationship, "from");
    const json::Value* to = member(*relationship, "to");
    // A relationship from m1 to m2 matches an edge from a placement of m1 to a placement of m2;
    // the reverse edge matches only when the type is "related_to".
    if (present_and_equal(from, from_material) && present_and_equal(to, to_material)) return true;
    return is_string(member(*relationship, "type"), kUndirectedRelationship) &&
           present_and_equal(from, to_material) && present_and_equal(to, from_material);
  }

  // Kahn's algorithm over the boards and the board cards placed on them.
  bool nested_boards_acyclic() const {
    std::unordered_map<std::string_view, std::size_t> board_index;
    // Maps each board id to its slot in boards_; the views point into the map's keys.
    for (std::size_t index = 0; index < boards_.size(); ++index)
      board_index.emplace(boards_[index], index);
    std::vector<std::vector<std::size_t>> nested(boards_.size());
    std::vector<std::size_t> in_degree(boards_.size(), 0);
    for (const auto& [holder, target] : board_links_) {
      const auto holder_found = board_index.find(holder);
      const auto target_found = board_index.find(target);
      // A link whose board has no board entity fails the whole graph.
      if (holder_found == board_index.end() || target_found == board_index.end()) return false;
      nested[holder_found->second].push_back(target_found->second);
      ++in_degree[target_found->second];
    }
    std::vector<std::size_t> work_list;
    for (std::size_t index = 0; index < boards_.size(); ++index) {
      if (in_degree[index] == 0) work_list.push_back(index);
    }
    // Each removed board lowers the counts of the boards it opens. Boards on a cycle never reach
    // zero: with root holding a card to A and A a card to root, both start at 1, nothing is
    // removed, and 0 < 2 fails. A board with a card to itself fails the same way.
    std::size_t removed = 0;
    while (!work_list.empty()) {
      const std::size_t board = work_list.back();
      work_list.pop_back();
      ++removed;
      for (const std::size_t target : nested[board]) {
        if (--in_degree[target] == 0) work_list.push_back(target);
      }
    }
    return removed == boards_.size();
  }

  // A string id naming an entity of `prefix` that the map holds.
  bool reference(const json::Value* value, std::string_view prefix) {
    return graph_id(value) && find(prefix, string_view_of(*value)) != nullptr;
  }

  // "<prefix>/<id>", built in a buffer that the next key replaces.
  const std::string& key_of(std::string_view prefix, std::string_view id) {
    scratch_key_.assign(prefix).push_back(kKeySeparator);
    scratch_key_.append(id);
    return scratch_key_;
  }

  // "<kind>/<board>/<id>", in the same buffer.
  const std::string& key_of(std::string_view kind, std::string_view board, std::string_view id) {
    key_of(kind, board);
    scratch_key_.push_back(kKeySeparator);
    scratch_key_.append(id);
    return scratch_key_;
  }

  // Null when the key is absent; otherwise a pointer into the map.
  const json::Value* lookup(const std::string& key) const {
    const auto found = map_.find(key);
    return found == map_.end() ? nullptr : &found->second;
  }

  const json::Value* find(std::string_view prefix, std::string_view id) {
    return lookup(key_of(prefix, id));
  }

  const json::Value* find(std::string_view kind, std::string_view board, std::string_view id) {
    return lookup(key_of(kind, board, id));
  }

  // The map is only referenced, and the views stored below point into it, so it must outlive the
  // check.
  const EntityMap& map_;
  const bool version_two_;
  // The board graph: its nodes, and one link per placement of a board card
  // from the board holding it to the board the card opens.
  std::vector<std::string_view> boards_;
  std::vector<std::pair<std::string_view, std::string_view>> board_links_;
  // Keys of the placements already claimed by a column.
  std::unordered_set<std::string> column_members_;
  // Reused for every lookup so that no new string is built per key.
  std::string scratch_key_;
};

}  // namespace

// Each call builds a fresh GraphCheck, so the boards, links and column claims it collects never
// carry over between maps.
bool valid_graph(const EntityMap& map) { return GraphCheck(map).valid(); }

}  // namespace mivora
