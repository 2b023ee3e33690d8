/*
 * Reads and writes changes (a key with an optional before and after value) as JSON, computes the
 * changes between two entity maps, and applies a list of changes to a map. Parsing accepts either
 * an object {"key","before","after"} or an array [key, before, after], and turns JSON null and
 * missing values into absent ones. overlay() applies changes in list order: an absent after-value
 * erases the key. Otherwise the after-value goes through rich_text::normalize_edit, then
 * field_merge does a three-way merge against the map's current entry, with the change's
 * before-value as base.
 */
#include "mivora/changes.h"

#include <array>
#include <cstddef>
#include <span>
#include <utility>

#include "mivora/json_lookup.h"
#include "mivora/rich_text.h"

namespace mivora {
namespace {

using json_lookup::member;
using json_lookup::same_member;

// Named in every parse error, so that messages read alike across both input forms.
constexpr std::string_view kStructChange = "struct Change";
// The array form [key, before, after].
constexpr std::size_t kArrayFormElements = 3;
constexpr std::size_t kKeyElement = 0;
constexpr std::size_t kBeforeElement = 1;
constexpr std::size_t kAfterElement = 2;
// Only keys with this prefix get a field-by-field merge; every other key is replaced whole.
constexpr std::string_view kMaterialKeyPrefix = "object/";

// Members that travel together: a body and its rich-text form, an original
// with its poster and where it came from, a link with its preview. Taking one
// of them from a change but another from the map would pair values that were
// never together.
constexpr std::array<std::string_view, 2> kBodyGroup = {"body", "richText"};
constexpr std::array<std::string_view, 3> kOriginalGroup = {"mediaHash", "posterHash", "origin"};
constexpr std::array<std::string_view, 3> kLinkGroup = {"url", "linkPreview", "previewHash"};
// Each group is merged as a unit: when any one member differs between base and local, all members
// of the group come from local.
constexpr std::array<std::span<const std::string_view>, 3> kFieldGroups = {
    kBodyGroup, kOriginalGroup, kLinkGroup};

// --- JSON form ---

std::string type_name(const json::Value& value) {
  // Every numeric kind reaches the default branch.
  switch (value.type()) {
    case json::Value::value_t::null: return "null";
    case json::Value::value_t::boolean: return "boolean";
    case json::Value::value_t::string: return "string";
    case json::Value::value_t::array: return "array";
    case json::Value::value_t::object: return "object";
    default: return "number";
  }
}

// An absent value is written as null, which present() reads back as absent, so writing and reading
// round-trips.
std::string serialize_or_null(const std::optional<json::Value>& value) {
  return value ? json::serialize(*value) : std::string("null");
}

// null (or a missing member) is an absent value.
std::optional<json::Value> present(const json::Value* value) {
  if (value == nullptr || value->is_null()) return std::nullopt;
  return *value;
}

Result<std::string, std::string> read_key(const json::Value& key) {
  if (!key.is_string()) {
    return err("invalid type: " + type_name(key) + " as key, expected a string in " +
               std::string(kStructChange));
  }
  return ok(key.get<std::string>());
}

Result<Change, std::string> change_from_object(const json::Value& object) {
  // Checked before "key" is read, so an object with a stray member fails even when its key is also
  // missing or wrong.
  for (auto field = object.begin(); field != object.end(); ++field) {
    if (field.key() != "key" && field.key() != "before" && field.key() != "after") {
      return err("unknown member " + json::serialize(json::Value(field.key())) +
                 ", expected " + std::string(kStructChange) +
                 " with the members key, before and after");
    }
  }
  const json::Value* key = member(object, "key");
  if (key == nullptr) return err("missing member key of " + std::string(kStructChange));
  auto key_text = read_key(*key);
  if (!key_text) return err(key_text.error());
  // A missing "before" or "after" member is accepted and counts as absent.
  return ok(Change{std::move(key_text).value(), present(member(object, "before")),
                   present(member(object, "after"))});
}

// Exactly three elements; a two-element array is refused rather than taken as having no
// after-value.
Result<Change, std::string> change_from_array(const json::Value& array) {
  if (array.size() != kArrayFormElements) {
    return err("invalid length " + std::to_string(array.size()) + ", expected " +
               std::string(kStructChange) + " with 3 elements");
  }
  auto key_text = read_key(array[kKeyElement]);
  if (!key_text) return err(key_text.error());
  return ok(Change{std::move(key_text).value(), present(&array[kBeforeElement]),
                   present(&array[kAfterElement])});
}

// --- overlay ---

void take_member(json::Value& result, const json::Value& local, std::string_view name) {
  // When local lacks the member it is erased from the result, so removing a member locally carries
  // over.
  if (const json::Value* value = member(local, name)) {
    result[std::string(name)] = *value;
  } else {
    result.erase(std::string(name));
  }
}

// Lets merge_other_members skip grouped names, so they are handled only as whole groups.
bool in_field_group(std::string_view name) {
  for (const auto& group : kFieldGroups) {
    for (const std::string_view field : group) {
      if (field == name) return true;
    }
  }
  return false;
}

void merge_field_groups(json::Value& result, const json::Value& base, const json::Value& local) {
  for (const auto& group : kFieldGroups) {
    bool changed = false;
    for (const std::string_view field : group) {
      // Short-circuits: after the first difference, the group's other members are not compared.
      changed = changed || !same_member(base, local, field);
    }
    if (!changed) continue;
    for (const std::string_view field : group) take_member(result, local, field);
  }
}

// Takes local's side only for members that local changed relative to base; members that are only
// in current stay as current has them.
void merge_other_members(json::Value& result, const json::Value& base, const json::Value& local) {
  const auto merge_member = [&](const std::string& name) {
    if (!in_field_group(name) && !same_member(base, local, name)) take_member(result, local, name);
  };
  // Base's names cover changed and removed members; the second loop adds members that local
  // introduced.
  for (auto field = base.begin(); field != base.end(); ++field) merge_member(field.key());
  for (auto field = local.begin(); field != local.end(); ++field) {
    if (!base.contains(field.key())) merge_member(field.key());
  }
}

}  // namespace

// Builds the text by hand so the members always appear in the order key, before, after.
std::string write_change(const Change& change) {
  return "{\"key\":" + json::serialize(json::Value(change.key)) +
         ",\"before\":" + serialize_or_null(change.before) +
         ",\"after\":" + serialize_or_null(change.after) + "}";
}

std::string write_changes(const std::vector<Change>& changes) {
  std::string text = "[";
  for (std::size_t index = 0; index < changes.size(); ++index) {
    if (index > 0) text += ',';
    text += write_change(changes[index]);
  }
  return text + "]";
}

// Absent values become JSON null, the same as in write_change.
json::Value change_to_json(const Change& change) {
  json::Value object = json::Value::object();
  object.emplace("key", change.key);
  object.emplace("before", change.before.value_or(json::Value()));
  object.emplace("after", change.after.value_or(json::Value()));
  return object;
}

json::Value changes_to_json(const std::vector<Change>& changes) {
  json::Value list = json::Value::array();
  for (const Change& change : changes) list.push_back(change_to_json(change));
  return list;
}

Result<Change, std::string> change_from_json(const json::Value& value) {
  if (value.is_object()) return change_from_object(value);
  if (value.is_array()) return change_from_array(value);
  return err("invalid type: " + type_name(value) + ", expected " + std::string(kStructChange));
}

Result<Change, std::string> read_change(std::string_view text) {
  auto parsed = json::parse(text);
  if (!parsed) return err(parsed.error());
  return change_from_json(parsed.value());
}

Result<std::vector<Change>, std::string> changes_from_json(const json::Value& value) {
  if (!value.is_array()) {
    return err("invalid type: " + type_name(value) + ", expected a list of " +
               std::string(kStructChange));
  }
  std::vector<Change> changes;
  changes.reserve(value.size());
  for (std::size_t index = 0; index < value.size(); ++index) {
    auto change = change_from_json(value[index]);
    // Prefixes the failing index, e.g. "change 2: missing member key of struct Change"; the first
    // failure stops the read.
    if (!change) return err("change " + std::to_string(index) + ": " + change.error());
    changes.push_back(std::move(change).value());
  }
  return ok(std::move(changes));
}

Result<std::vector<Change>, std::string> read_changes(std::string_view text) {
  auto parsed = json::parse(text);
  if (!parsed) return err(parsed.error());
  return changes_from_json(parsed.value());
}

// Walks both maps together in key order, like a merge: a key only in before gives a removal, a key
// only in after gives an addition, and a key in both gives a change only when its values differ.
// Identical maps give an empty list.
std::vector<Change> difference(const EntityMap& before, const EntityMap& after) {
  std::vector<Change> changes;
  auto left = before.begin();
  auto right = after.begin();
  while (left != before.end() || right != after.end()) {
    // Once one side is exhausted, every remaining entry of the other side is emitted.
    if (right == after.end() || (left != before.end() && left->first < right->first)) {
      changes.push_back({left->first, left->second, std::nullopt});
      ++left;
    } else if (left == before.end() || right->first < left->first) {
      changes.push_back({right->first, std::nullopt, right->second});
      ++right;
    } else {
      if (!json::equal(left->second, right->second)) {
        changes.push_back({left->first, left->second, right->second});
      }
      ++left;
      ++right;
    }
  }
  return changes;
}

void overlay(EntityMap& map, const std::vector<Change>& changes) {
  for (const Change& change : changes) {
    // This also covers a JSON null after-value, since parsing turns null into absent.
    if (!change.after) {
      map.erase(change.key);
      continue;
    }
    const json::Value* before = change.before ? &*change.before : nullptr;
    // May drop "richText" when the body changed but the rich text did not, so a stale rich text is
    // not merged back in.
    json::Value local = rich_text::normalize_edit(change.key, before, *change.after);
    const auto current = map.find(change.key);
    auto merged = field_merge(change.key, current != map.end() ? &current->second : nullptr,
                              before, local);
    // With no merge possible (key is not a material, no current entry, no before-value, or not all
    // three are objects), local replaces the entry whole.
    map.insert_or_assign(change.key, merged ? std::move(*merged) : std::move(local));
  }
}

// Three-way merge: current is the map's value, base is what the writer started from, and local is
// what it wrote. Example: base {body:"a", richText:R, title:"t"}, local {body:"b", title:"t"},
// current {body:"a", richText:R, title:"T"} gives {body:"b", title:"T"}. The body group changed,
// so richText is erased with it, while the title change in current survives.
std::optional<json::Value> field_merge(std::string_view key, const json::Value* current,
                                       const json::Value* base, const json::Value& local) {
  if (!key.starts_with(kMaterialKeyPrefix) || current == nullptr || base == nullptr ||
      !current->is_object() || !base->is_object() || !local.is_object()) {
    return std::nullopt;
  }
  // Starts from current so that changes in current survive wherever local left base unchanged.
  json::Value result = *current;
  merge_field_groups(result, *base, local);
  merge_other_members(result, *base, local);
  return result;
}

}  // namespace mivora
