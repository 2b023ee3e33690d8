/*
 * Tests normalize_order and matches_snapshot against vector files and against a fixture document
 * flattened into an entity map. spread_orders rewrites every order of the fixture with gaps
 * between them but the same ranking. This shows that normalization undoes the spread and that
 * snapshot matching compares orders by rank, while other fields must match exactly.
 */
#include "mivora/order.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "lib_vectors.h"

namespace mivora {
namespace {

using test::as_entity_map;
using test::read_vector_file;
using test::same_json;
using test::vector_cases;

constexpr std::uint64_t kSnapshotOrderStep = 10;
// An order o becomes o*10+7, so orders 0, 1 and 2 become 7, 17 and 27 and keep their ranking.
constexpr std::uint64_t kSnapshotOrderOffset = 7;

TEST(NormalizeOrder, Vectors) {
  for (const auto& vector : vector_cases("order/normalize_order.json", "normalize_order")) {
    SCOPED_TRACE(vector.name);
    EntityMap map = as_entity_map(vector.input);
    normalize_order(map);
    EXPECT_TRUE(same_json(json::Value(map), vector.expected));
  }
}

TEST(MatchesSnapshot, Vectors) {
  for (const auto& vector : vector_cases("order/matches_snapshot.json", "matches_snapshot")) {
    SCOPED_TRACE(vector.name);
    EXPECT_EQ(matches_snapshot(as_entity_map(vector.input.at("map")),
                               as_entity_map(vector.input.at("snapshot"))),
              vector.expected.get<bool>());
  }
}

EntityMap order_fixture_map() {
  return flatten(read_vector_file("entity-map/fixture-document.json"));
}

// The fixture as the server may hold it: every order spread out with gaps.
EntityMap spread_orders(EntityMap map) {
  for (auto& [key, value] : map) {
    // Inbox entries hold their order as the value itself, while board-list entries hold it in an
    // "order" field.
    if (key.starts_with("inbox/")) {
      value = value.get<std::uint64_t>() * kSnapshotOrderStep + kSnapshotOrderOffset;
    } else if (board_list(key)) {
      value["order"] = value["order"].get<std::uint64_t>() * kSnapshotOrderStep + kSnapshotOrderOffset;
    }
  }
  return map;
}

TEST(NormalizeOrder, LeavesAFlattenedMapAsItIs) {
  const EntityMap original = order_fixture_map();
  EntityMap map = original;
  // A freshly flattened map is already normalized, so normalize_order changes nothing.
  normalize_order(map);
  EXPECT_TRUE(same_json(json::Value(map), json::Value(original)));
}

TEST(NormalizeOrder, UndoesSpreadOrders) {
  EntityMap spread = spread_orders(order_fixture_map());
  normalize_order(spread);
  EXPECT_TRUE(same_json(json::Value(spread), json::Value(order_fixture_map())));
}

TEST(MatchesSnapshot, FixtureAgainstItsServerForms) {
  const EntityMap map = order_fixture_map();
  EXPECT_TRUE(matches_snapshot(map, map));
  EXPECT_TRUE(matches_snapshot(map, spread_orders(map)));

  EntityMap swapped = spread_orders(map);
  // Swapping the orders of two placements changes their ranking, which the snapshot check catches
  // although the set of order values is the same.
  std::swap(swapped["placements/b-research/p-question"]["order"],
            swapped["placements/b-research/p-m-pdf"]["order"]);
  EXPECT_FALSE(matches_snapshot(map, swapped));

  EntityMap retitled = spread_orders(map);
  // A changed title fails even though all orders still rank the same.
  retitled["board/root"]["boardTitle"] = "Research, renamed";
  EXPECT_FALSE(matches_snapshot(map, retitled));
}

}  // namespace
}  // namespace mivora
