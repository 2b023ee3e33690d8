// Change records between two states of an entity map, and the operations
// that make and apply them. A list of changes is what one save queues for
// the sync server and what the server's change feed sends back.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mivora/entity_map.h"
#include "mivora/json.h"
#include "mivora/result.h"

namespace mivora {

// before absent: a creation; after absent: a removal; both: a replacement.
// In the JSON form null stands for absent, so a present JSON null does not
// survive a write and read: it comes back absent.
struct Change {
  std::string key;
  std::optional<json::Value> before;
  std::optional<json::Value> after;
};

// {"key":…,"before":…,"after":…} as compact text, members in that order.
std::string write_change(const Change& change);
// A JSON array of write_change() texts, in list order; "[]" when empty.
std::string write_changes(const std::vector<Change>& changes);

// The same as values, for embedding in larger messages; their members come
// out in the JSON writer's (byte) order.
json::Value change_to_json(const Change& change);
json::Value changes_to_json(const std::vector<Change>& changes);

// Reads a change from an object with "key" (a string, required) and
// optional "before" and "after", or from an array [key, before, after].
// Unknown members, duplicate members and arrays of another length are
// errors; the error text names what was expected ("struct Change", or
// "struct Change with 3 elements" for an array of the wrong length).
Result<Change, std::string> read_change(std::string_view text);
Result<Change, std::string> change_from_json(const json::Value& value);

// A JSON array of changes; the first element that fails fails the whole list.
Result<std::vector<Change>, std::string> read_changes(std::string_view text);
Result<std::vector<Change>, std::string> changes_from_json(const json::Value& value);

// One change per key whose value differs between `before` and `after`
// (json::equal), in ascending key order.
std::vector<Change> difference(const EntityMap& before, const EntityMap& after);

// Applies `changes` in list order: a change without `after` removes its key;
// any other stores `after`, a material merged field group by field group
// (field_merge) onto the map's own copy. `before` is never checked against
// the map: a change always lands. An edit that changes a material's body but
// carries its old rich text unchanged lands without rich text, so a writer
// that only knows the plain body leaves no stale rich text behind.
void overlay(EntityMap& map, const std::vector<Change>& changes);

// For "object/…" keys when `current`, `base` and `local` are all objects:
// `current` with the fields that changed from `base` to `local` taken from
// `local` (removed where `local` lacks them). The groups {body, richText},
// {mediaHash, posterHash, origin} and {url, linkPreview, previewHash} are
// taken whole when any of their fields changed. Otherwise none, and the
// caller stores `local` as it is. A null pointer stands for an absent value.
std::optional<json::Value> field_merge(std::string_view key, const json::Value* current,
                                       const json::Value* base, const json::Value& local);

}  // namespace mivora
