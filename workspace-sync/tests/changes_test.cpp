/*
 * Tests reading, writing, diffing, overlaying and merging entity changes. Shared vector files
 * drive most cases through vector_cases. The rest use the entity-map fixture document, flattened,
 * with edited_changes_fixture_map supplying a later map to diff against. The round trips check
 * that overlay(a, difference(a, b)) reaches b and that text read back matches what was written.
 */
#include "mivora/changes.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "lib_vectors.h"

namespace mivora {
namespace {

using test::as_entity_map;
using test::read_vector_file;
using test::same_json;
using test::vector_cases;

// Checks a read against {"written": text of the change(s) written back} or
// {"errorMentions": a part of the error text}.
template <class Read, class Write>
void check_read_vectors(const char* path, const char* function, Read read, Write write) {
  // Each vector expects either success, compared as re-written text so that formatting is checked
  // too, or failure with a given substring in the error.
  for (const auto& vector : vector_cases(path, function)) {
    SCOPED_TRACE(vector.name);
    const auto outcome = read(vector.input.template get<std::string>());
    if (vector.expected.contains("written")) {
      // A failed ASSERT ends the helper, and with it the remaining vectors, before value() could
      // be read from a failed outcome.
      ASSERT_TRUE(outcome.ok()) << outcome.error();
      EXPECT_EQ(write(outcome.value()), vector.expected.at("written").template get<std::string>());
    } else {
      ASSERT_FALSE(outcome.ok());
      const auto mention = vector.expected.at("errorMentions").template get<std::string>();
      EXPECT_NE(outcome.error().find(mention), std::string::npos) << outcome.error();
    }
  }
}

TEST(ReadChange, Vectors) {
  check_read_vectors("changes/read_change.json", "read_change", read_change, write_change);
}

TEST(ReadChanges, Vectors) {
  check_read_vectors("changes/read_changes.json", "read_changes", read_changes, write_changes);
}

TEST(ReadChange, NullAndAbsentBothReadAsNone) {
  // Gives three spellings of the same change: members omitted, members set to null, and the array
  // form key, before, after.
  for (const char* text : {R"({"key":"object/a"})", R"({"key":"object/a","before":null,"after":null})",
                           R"(["object/a",null,null])"}) {
    SCOPED_TRACE(text);
    const auto change = read_change(text);
    ASSERT_TRUE(change.ok()) << change.error();
    EXPECT_EQ(change.value().key, "object/a");
    EXPECT_FALSE(change.value().before.has_value());
    EXPECT_FALSE(change.value().after.has_value());
  }
}

TEST(ReadChange, ReadsFromAnEmbeddedValue) {
  const auto event = json::parse(R"({"workspace":[{"key":"inbox/m","before":1,"after":0}]})");
  ASSERT_TRUE(event.ok());
  // changes_from_json reads from an already parsed value, here a member of a larger event.
  const auto changes = changes_from_json(event.value().at("workspace"));
  ASSERT_TRUE(changes.ok()) << changes.error();
  ASSERT_EQ(changes.value().size(), 1u);
  EXPECT_TRUE(same_json(*changes.value()[0].before, 1));
  EXPECT_TRUE(same_json(*changes.value()[0].after, 0));
}

TEST(WriteChange, TextListsKeyBeforeAfterWithoutSpaces) {
  // A missing before or after is written as null.
  const Change creation{"trash/m", std::nullopt, json::Value("2024-05-02T08:15:00.000Z")};
  EXPECT_EQ(write_change(creation),
            R"({"key":"trash/m","before":null,"after":"2024-05-02T08:15:00.000Z"})");
  const Change removal{"object/é", json::Value{{"title", "T"}, {"id", "é"}}, std::nullopt};
  // The text form lists key, before, after with no spaces; the nested object comes out as id then
  // title though it was built title first, and an empty list is [].
  EXPECT_EQ(write_changes({creation, removal}),
            R"([{"key":"trash/m","before":null,"after":"2024-05-02T08:15:00.000Z"},)"
            R"({"key":"object/é","before":{"id":"é","title":"T"},"after":null}])");
  EXPECT_EQ(write_changes({}), "[]");
}

TEST(WriteChange, ValueFormKeepsTheWritersMemberOrder) {
  const Change change{"inbox/m", json::Value(3), json::Value(nullptr)};
  // Once serialized, the value form lists after, before, key, unlike the text form's key, before,
  // after.
  EXPECT_EQ(json::serialize(change_to_json(change)), R"({"after":null,"before":3,"key":"inbox/m"})");
  EXPECT_EQ(json::serialize(changes_to_json({change})),
            R"([{"after":null,"before":3,"key":"inbox/m"}])");
}

// A present JSON null has no JSON form of its own: it comes back as none.
TEST(WriteChange, PresentNullReadsBackAsNone) {
  const Change change{"object/a", json::Value(nullptr), json::Value(nullptr)};
  // Writing emits null for the present null, and reading maps null to none, so the distinction is
  // lost on the round trip.
  const auto read_back = read_change(write_change(change));
  ASSERT_TRUE(read_back.ok());
  EXPECT_FALSE(read_back.value().before.has_value());
  EXPECT_FALSE(read_back.value().after.has_value());
}

TEST(Difference, Vectors) {
  for (const auto& vector : vector_cases("changes/difference.json", "difference")) {
    SCOPED_TRACE(vector.name);
    // Each vector gives two entity maps as JSON objects; the expected value is the change list in
    // value form.
    const auto changes = difference(as_entity_map(vector.input.at("a")),
                                    as_entity_map(vector.input.at("b")));
    EXPECT_TRUE(same_json(changes_to_json(changes), vector.expected));
  }
}

TEST(Overlay, Vectors) {
  for (const auto& vector : vector_cases("changes/overlay.json", "overlay")) {
    SCOPED_TRACE(vector.name);
    EntityMap map = as_entity_map(vector.input.at("map"));
    const auto changes = changes_from_json(vector.input.at("changes"));
    ASSERT_TRUE(changes.ok()) << changes.error();
    // overlay edits the map in place; the result is compared as a JSON object.
    overlay(map, changes.value());
    EXPECT_TRUE(same_json(json::Value(map), vector.expected));
  }
}

TEST(FieldMerge, Vectors) {
  for (const auto& vector : vector_cases("changes/field_merge.json", "field_merge")) {
    SCOPED_TRACE(vector.name);
    const json::Value& input = vector.input;
    // An absent current or base is passed as nullptr, while local must be present.
    const auto optional_member = [&](const char* name) {
      return input.contains(name) ? &input.at(name) : nullptr;
    };
    const auto merged = field_merge(input.at("key").get<std::string>(), optional_member("current"),
                                    optional_member("base"), input.at("local"));
    // A missing merge result is compared as JSON null.
    EXPECT_TRUE(same_json(merged ? *merged : json::Value(), vector.expected));
  }
}

EntityMap changes_fixture_map() {
  return flatten(read_vector_file("entity-map/fixture-document.json"));
}

// The fixture after a typical save: a card moved, a material retitled and
// trashed, one board deleted with its cards, an Inbox item filed.
EntityMap edited_changes_fixture_map() {
  // Each edit below touches one key, giving the eight keys the difference tests expect.
  EntityMap map = changes_fixture_map();
  map["placements/b-research/p-m-image"]["item"]["x"] = 700.5;
  map["object/m-budget"]["title"] = "Budget, revised";
  map["trash/m-budget"] = "2024-06-01T10:00:00.000Z";
  map.erase("board/b-archive");
  map.erase("placements/b-archive/p-m-old");
  map.erase("inbox/m-inbox-note");
  map["inbox/m-inbox-link"] = 0;
  map["placements/root/p-m-inbox-note"] =
      json::Value{{"order", 3}, {"item", {{"id", "p-m-inbox-note"}, {"objectId", "m-inbox-note"}}}};
  return map;
}

TEST(Difference, OfAMapWithItselfIsEmpty) {
  const EntityMap map = changes_fixture_map();
  EXPECT_TRUE(difference(map, map).empty());
}

TEST(Difference, FromEmptyCreatesEveryEntityInKeyOrder) {
  const EntityMap map = changes_fixture_map();
  // Every entity becomes a creation with no before, listed in the map's own key order.
  const auto changes = difference({}, map);
  ASSERT_EQ(changes.size(), map.size());
  auto entity = map.begin();
  for (const Change& change : changes) {
    EXPECT_EQ(change.key, entity->first);
    EXPECT_FALSE(change.before.has_value());
    ASSERT_TRUE(change.after.has_value());
    EXPECT_TRUE(same_json(*change.after, entity->second));
    ++entity;
  }
}

TEST(Difference, ListsOnlyTheEditedEntities) {
  const auto changes = difference(changes_fixture_map(), edited_changes_fixture_map());
  std::vector<std::string> keys;
  for (const Change& change : changes) keys.push_back(change.key);
  // The expected keys are sorted, with erased entities listed among the rest.
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "board/b-archive", "inbox/m-inbox-link", "inbox/m-inbox-note",
                      "object/m-budget", "placements/b-archive/p-m-old",
                      "placements/b-research/p-m-image", "placements/root/p-m-inbox-note",
                      "trash/m-budget"}));
}

TEST(Overlay, AppliesADifferenceToReachTheLaterMap) {
  const EntityMap edited = edited_changes_fixture_map();
  EntityMap map = changes_fixture_map();
  // overlay(a, difference(a, b)) must give b, both from the fixture and from an empty map.
  overlay(map, difference(map, edited));
  EXPECT_TRUE(same_json(json::Value(map), json::Value(edited)));

  EntityMap empty;
  overlay(empty, difference({}, edited));
  EXPECT_TRUE(same_json(json::Value(empty), json::Value(edited)));
}

// A change whose `after` is a present JSON null stores null: only an absent
// `after` removes.
TEST(Overlay, PresentNullAfterIsStored) {
  EntityMap map = {{"trash/m", "2024-01-01T00:00:00.000Z"}};
  // The stored value is replaced even though the change's before is none.
  overlay(map, {Change{"trash/m", std::nullopt, json::Value(nullptr)}});
  ASSERT_TRUE(map.contains("trash/m"));
  EXPECT_TRUE(map.at("trash/m").is_null());
}

}  // namespace
}  // namespace mivora
