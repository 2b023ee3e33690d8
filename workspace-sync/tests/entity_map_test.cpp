/*
 * Tests flatten, materialize and board_list against shared vector files and one fixture workspace
 * document. flatten turns a document into an entity map. materialize rebuilds a document from a
 * map on top of a base that supplies which board is current and the view state. The tests check
 * that the two invert each other.
 */
#include "mivora/entity_map.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "lib_vectors.h"

namespace mivora {
namespace {

using test::as_entity_map;
using test::read_vector_file;
using test::same_json;
using test::vector_cases;

// A valid version-2 workspace: three boards besides the current one (one of
// them a project's root), groups, a stack, a column, relationships, source
// revisions, a trashed material and an Inbox.
const json::Value& fixture_document() {
  // The fixture is read once, on first use, and shared by every test, so a test must copy it
  // before changing it.
  static const json::Value document = read_vector_file("entity-map/fixture-document.json");
  return document;
}

// Takes the document by value, so the shared fixture is never modified.
json::Value with_member(json::Value document, const std::string& name, json::Value value) {
  document[name] = std::move(value);
  return document;
}

TEST(Flatten, Vectors) {
  for (const auto& vector : vector_cases("entity-map/flatten.json", "flatten")) {
    SCOPED_TRACE(vector.name);
    // Each vector's expected value is the entity map as a JSON object.
    EXPECT_TRUE(same_json(json::Value(flatten(vector.input)), vector.expected));
  }
}

TEST(Flatten, FixtureGivesItsMap) {
  const json::Value expected = read_vector_file("entity-map/fixture-map.json");
  EXPECT_TRUE(same_json(json::Value(flatten(fixture_document())), expected));
}

TEST(Materialize, Vectors) {
  for (const auto& vector : vector_cases("entity-map/materialize.json", "materialize")) {
    SCOPED_TRACE(vector.name);
    const EntityMap map = as_entity_map(vector.input.at("map"));
    EXPECT_TRUE(same_json(materialize(map, vector.input.at("base")), vector.expected));
  }
}

TEST(Materialize, RebuildsTheFixtureOntoItself) {
  const json::Value& document = fixture_document();
  // Materializing the fixture's own map onto the fixture must give the fixture back unchanged.
  EXPECT_TRUE(same_json(materialize(flatten(document), document), document));
}

// Which board is current, and the view state, come from the base; the
// content must come back the same whatever the base.
TEST(Materialize, FlattensBackToTheSameMapOnAnyBase) {
  const EntityMap map = flatten(fixture_document());
  const struct {
    const char* label;
    json::Value base;
  } bases[] = {
      {"the document itself", fixture_document()},
      {"an empty base", json::Value::object()},
      {"a base that is not an object", json::Value::array()},
      {"another board current", with_member(fixture_document(), "boardId", "b-archive")},
      {"a board absent from the map", with_member(fixture_document(), "boardId", "b-gone")},
      {"a version-1 base", with_member(fixture_document(), "version", 1)},
  };
  for (const auto& [label, base] : bases) {
    SCOPED_TRACE(label);
    // The bases include one that is not an object, one naming a missing board and one with version
    // 1; each must still round-trip the map.
    EXPECT_TRUE(same_json(json::Value(flatten(materialize(map, base))), json::Value(map)));
  }
}

TEST(Materialize, SwitchesTheCurrentBoardWithItsSettings) {
  json::Value base = with_member(fixture_document(), "boardId", "b-archive");
  base["boardTrail"] = json::Value::array({"root", "b-archive"});
  // Making b-archive current swaps board settings: its title and templateOrigin move to the top
  // level, while b-research's settings and placements move into boards.
  const json::Value document = materialize(flatten(fixture_document()), base);

  const json::Value& boards = document.at("boards");
  EXPECT_EQ(document.at("boardId"), "b-archive");
  EXPECT_EQ(document.at("boardTitle"), "Archive");
  EXPECT_TRUE(same_json(document.at("templateOrigin"),
                        fixture_document().at("boards").at("b-archive").at("templateOrigin")));
  // The previous current board's settings travel with it into boards.
  EXPECT_FALSE(document.contains("appearance"));
  EXPECT_FALSE(document.contains("snapToGrid"));
  EXPECT_FALSE(boards.contains("b-archive"));
  EXPECT_EQ(boards.at("b-research").at("snapToGrid"), true);
  EXPECT_TRUE(same_json(boards.at("b-research").at("placements"),
                        fixture_document().at("placements")));
  // The trail is taken from the base, not rebuilt from the map.
  EXPECT_TRUE(same_json(document.at("boardTrail"), base.at("boardTrail")));
}

TEST(Materialize, MapWithoutRootGainsADefaultRootWhenFlattenedAgain) {
  const EntityMap map = {{"board/a", {{"boardTitle", "A"}}}};
  // Materializing a map that has no board/root gives a document that flatten fills with a root
  // board titled "Research board".
  const EntityMap again = flatten(materialize(map, json::Value::object()));
  EXPECT_TRUE(same_json(json::Value(again),
                        {{"board/a", {{"boardTitle", "A"}}},
                         {"board/root", {{"boardTitle", "Research board"}}}}));
}

TEST(BoardList, Vectors) {
  for (const auto& vector : vector_cases("entity-map/board_list.json", "board_list")) {
    SCOPED_TRACE(vector.name);
    const std::optional<std::string> list = board_list(vector.input.get<std::string>());
    // A refused list is compared as JSON null.
    EXPECT_TRUE(same_json(list ? json::Value(*list) : json::Value(), vector.expected));
  }
}

}  // namespace
}  // namespace mivora
