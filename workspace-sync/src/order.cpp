/*
 * Renumbers the order values of Inbox and board-list entries in an entity map, so the counted
 * entries of each list run 0, 1, 2 with no gaps or ties. It also compares a map with a snapshot,
 * either as it stands or after renumbering a copy of the snapshot. membership() finds an entry's
 * list and order slot. normalize_order() groups, sorts and rewrites those slots in place, and
 * matches_snapshot() reuses it.
 */
#include "mivora/order.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "mivora/json_lookup.h"

namespace mivora {
namespace {

using json_lookup::non_negative_integer;

constexpr std::string_view kInboxList = "inbox";
constexpr std::string_view kInboxKeyPrefix = "inbox/";

// Both members point into the map: key views the entry's key and order_slot its order value. The
// map must not gain or lose entries while these are held.
struct Numbered {
  std::uint64_t order;
  std::string_view key;
  json::Value* order_slot;
};

// The list an entry belongs to, and where its order is held: the "order"
// member for board lists, the value itself for the Inbox.
struct Membership {
  std::string_view list;
  json::Value* order;
};

std::optional<Membership> membership(EntityMap::iterator entry) {
  const std::string_view key = entry->first;
  if (key.starts_with(kInboxKeyPrefix)) return Membership{kInboxList, &entry->second};
  const auto list = board_list(key);
  if (!list || !entry->second.is_object()) return std::nullopt;
  const auto order = entry->second.find("order");
  if (order == entry->second.end()) return std::nullopt;
  // board_list() is a prefix of the key, so a view into the key outlives it.
  return Membership{key.substr(0, list->size()), &*order};
}

bool same_entries(const EntityMap& left, const EntityMap& right) {
  return left.size() == right.size() &&
         std::equal(left.begin(), left.end(), right.begin(), [](const auto& a, const auto& b) {
           return a.first == b.first && json::equal(a.second, b.second);
         });
}

}  // namespace

void normalize_order(EntityMap& map) {
  std::unordered_map<std::string_view, std::vector<Numbered>> lists;
  for (auto entry = map.begin(); entry != map.end(); ++entry) {
    const auto belongs = membership(entry);
    if (!belongs) continue;
    // Entries whose order is not a non-negative integer are left out and keep their value.
    if (const auto order = non_negative_integer(*belongs->order)) {
      lists[belongs->list].push_back({*order, entry->first, belongs->order});
    }
  }
  for (auto& [list, entries] : lists) {
    // Ties are broken by key: inbox/a 5, inbox/b 2 and inbox/c 5 become b 0, a 1 and c 2.
    std::sort(entries.begin(), entries.end(), [](const Numbered& left, const Numbered& right) {
      return left.order != right.order ? left.order < right.order
                                       : left.key < right.key;
    });
    std::uint64_t position = 0;
    for (const Numbered& numbered : entries) *numbered.order_slot = position++;
  }
}

bool matches_snapshot(const EntityMap& map, const EntityMap& snapshot) {
  if (same_entries(map, snapshot)) return true;
  // Only the snapshot is renumbered; map is compared as it stands.
  EntityMap renumbered = snapshot;
  normalize_order(renumbered);
  return same_entries(map, renumbered);
}

}  // namespace mivora
