/*
 * valid_graph is checked three ways: against the graph vector files, against a fixture workspace
 * read from its vector file and flattened into an entity map, and at the edges of its size limits.
 * Each fixture case pairs a named edit with the verdict expected once that edit is applied to a
 * fresh copy of the fixture. The limit tests either build small maps by hand, from a root board
 * with a single note or checklist, or pad the fixture with empty boards. They then probe the
 * largest accepted size and the next one up.
 */
#include "mivora/graph.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "lib_vectors.h"
#include "mivora/entity_map.h"
#include "mivora/json.h"

namespace mivora {
namespace {

using test::as_entity_map;
using test::read_vector_file;
using test::vector_cases;

// A second well-formed hash of sixty-four 'b's, shared by the video revision and by the asset
// extracted from it in the derivedAudio cases.
constexpr std::string_view kHashB =
    "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb";

// Each parameter is a file name under graph/, whose cases must name valid_graph.
class GraphVectors : public testing::TestWithParam<std::string_view> {};

TEST_P(GraphVectors, AnswerAsExpected) {
  for (const test::VectorCase& vector_case :
       vector_cases("graph/" + std::string(GetParam()), "valid_graph")) {
    // Graph vectors carry a plain boolean, not a native/front-end split object; ASSERT ends the
    // whole loop at the first case of another shape.
    ASSERT_TRUE(vector_case.expected.is_boolean()) << vector_case.name;
    EXPECT_EQ(valid_graph(as_entity_map(vector_case.input)), vector_case.expected.get<bool>())
        << vector_case.name;
  }
}

// The generator keeps the text before the first dot, so "keys.json" runs as
// Files/GraphVectors.AnswerAsExpected/keys; gtest allows only letters, digits and underscores in
// such names, so that part of each file name must keep to them.
INSTANTIATE_TEST_SUITE_P(Files, GraphVectors,
                         testing::Values("keys.json", "entities.json", "materials.json",
                                         "lists.json", "nesting.json"),
                         [](const testing::TestParamInfo<std::string_view>& info) {
                           const std::string_view file = info.param;
                           return std::string(file.substr(0, file.find('.')));
                         });

// A version-2 workspace with every kind of entity: boards nested two deep, a
// project, a column, connections carrying relationships, revisions of three
// kinds, the Trash and the Inbox.
EntityMap graph_fixture_map() { return flatten(read_vector_file("entity-map/fixture-document.json")); }

// at() on both levels, so a key the fixture lacks throws instead of quietly creating an empty
// entry for the edit to fill.
json::Value& item_of(EntityMap& map, const std::string& key) { return map.at(key).at("item"); }

// A video revision of the fixture's audio material, the one its audio
// revision can be extracted from.
json::Value video_revision() {
  return {{"id", "r-video-1"},
          {"sourceId", "m-audio"},
          {"title", "Interview video"},
          {"capturedAt", "2024-04-05T15:40:00.000Z"},
          {"kind", "video"},
          {"mediaHash", std::string(kHashB)}};
}

// Every call builds the same text and selector and only the id varies, so two calls with one id
// give an exact duplicate, as the repeated-id case needs.
json::Value pdf_highlight(std::string id) {
  return {{"id", std::move(id)},
          {"text", "peat stores carbon"},
          {"selector",
           {{"kind", "pdf"},
            {"page", 3},
            {"rects", json::Value::array({{{"x", 0.1}, {"y", 0.2}, {"w", 0.5}, {"h", 0.05}}})}}}};
}

// A named edit of the fixture map and the verdict valid_graph must give after it.
struct FixtureCase {
  std::string_view name;
  std::function<void(EntityMap&)> change;
  bool expected;
};

// Built once, on the first call, in a function-local static; no lambda captures anything, so
// running the cases leaves no state behind in them.
const std::vector<FixtureCase>& fixture_cases() {
  static const std::vector<FixtureCase> cases = {
      {"the fixture as flattened", [](EntityMap&) {}, true},
      {"without canvas/schema its checklist, swatch and column are refused",
       [](EntityMap& map) { map.erase("canvas/schema"); }, false},
      {"a material that a placement shows is removed",
       [](EntityMap& map) { map.erase("object/m-budget"); }, false},
      {"the revision an excerpt quotes is removed",
       [](EntityMap& map) { map.erase("source/r-article-1"); }, false},
      {"a project's root board is removed, with its cards",
       [](EntityMap& map) {
         // The board's two placements go with it, so the map holds no cards that point at a board
         // that no longer exists.
         map.erase("board/b-grant");
         map.erase("placements/b-grant/p-m-grant-note");
         map.erase("placements/b-grant/p-m-budget");
       },
       false},
      {"a derived_from connection drawn backwards",
       [](EntityMap& map) {
         // Swapping from and to reverses the connection; reversed, this derived_from edge must
         // fail while the related_to edge of the next case still passes.
         json::Value& edge = item_of(map, "edges/b-research/e-derived");
         std::swap(edge["from"], edge["to"]);
       },
       false},
      {"a related_to connection drawn backwards",
       [](EntityMap& map) {
         json::Value& edge = item_of(map, "edges/b-research/e-image");
         std::swap(edge["from"], edge["to"]);
       },
       true},
      {"a connection to the column given a relationship",
       [](EntityMap& map) {
         item_of(map, "edges/b-research/e-todo")["relationshipId"] = "rel-funds";
       },
       false},
      {"a grouped card added to the column",
       [](EntityMap& map) {
         item_of(map, "sections/b-research/col-todo")["children"].push_back("p-m-pdf");
       },
       false},
      {"a card of another board added to the column",
       [](EntityMap& map) {
         item_of(map, "sections/b-research/col-todo")["children"].push_back("p-m-old");
       },
       false},
      {"the column narrowed below its minimum",
       [](EntityMap& map) { item_of(map, "sections/b-research/col-todo")["w"] = 239.5; }, false},
      {"the archive board holding a card of the root board",
       [](EntityMap& map) {
         // A nested-board material whose target is the root board, placed on b-archive, so the
         // root board becomes reachable from inside the archive board.
         map["object/m-board-root"] = {{"id", "m-board-root"},   {"kind", "board"},
                                       {"title", "Research"},    {"body", ""},
                                       {"role", "Nested board"}, {"targetBoardId", "root"}};
         map["placements/b-archive/p-m-board-root"] = {{"order", 1},
                                                       {"item",
                                                        {{"id", "p-m-board-root"},
                                                         {"objectId", "m-board-root"},
                                                         {"x", 0},
                                                         {"y", 0},
                                                         {"w", 260},
                                                         {"h", 180},
                                                         {"rotation", 0}}}};
       },
       false},
      {"the research board holding its own card",
       [](EntityMap& map) {
         // Copied by value from the root board's placement of the research board and stored under
         // b-research, so the research board holds a card that opens itself.
         json::Value entry = map.at("placements/root/p-m-board-research");
         map["placements/b-research/p-m-board-research"] = entry;
       },
       false},
      {"the PDF's active revision set to the audio's",
       [](EntityMap& map) { map.at("object/m-pdf")["activeRevisionId"] = "r-audio-1"; }, false},
      {"the excerpt's evidence moved to the PDF's revision",
       [](EntityMap& map) { map.at("object/m-excerpt")["evidence"]["revisionId"] = "r-pdf-1"; },
       false},
      {"the question's rich text given a fourth-level heading",
       [](EntityMap& map) {
         map.at("object/question")["richText"]["doc"]["content"].push_back(
             {{"type", "heading"}, {"attrs", {{"level", 4}}}});
       },
       false},
      {"a revision with a null poster",
       [](EntityMap& map) { map.at("source/r-pdf-1")["posterHash"] = nullptr; }, false},
      {"an audio revision with a transcript",
       [](EntityMap& map) {
         // A transcript alone is accepted, while the next case's empty object is refused, so the
         // record must hold something.
         map.at("source/r-audio-1")["accessibility"] = {{"transcript", "We walked the marsh."}};
       },
       true},
      {"an audio revision with an empty accessibility record",
       [](EntityMap& map) { map.at("source/r-audio-1")["accessibility"] = json::Value::object(); },
       false},
      {"audio extracted from a video revision of the map",
       [](EntityMap& map) {
         // The video revision is added before the audio revision names it; the next case makes the
         // same link without adding it and must fail.
         map["source/r-video-1"] = video_revision();
         map.at("source/r-audio-1")["derivedAudio"] = {
             {"revisionId", "r-video-1"}, {"track", 1}, {"assetHash", std::string(kHashB)}};
       },
       true},
      {"audio extracted from a video revision the map lacks",
       [](EntityMap& map) {
         map.at("source/r-audio-1")["derivedAudio"] = {
             {"revisionId", "r-video-1"}, {"track", 1}, {"assetHash", std::string(kHashB)}};
       },
       false},
      {"PDF highlights on the PDF revision",
       [](EntityMap& map) {
         map.at("source/r-pdf-1")["pdfHighlights"] = {pdf_highlight("h-1"), pdf_highlight("h-2")};
       },
       true},
      {"PDF highlights repeating an id",
       [](EntityMap& map) {
         map.at("source/r-pdf-1")["pdfHighlights"] = {pdf_highlight("h-1"), pdf_highlight("h-1")};
       },
       false},
      {"a Trash entry for a material the map lacks",
       [](EntityMap& map) { map["trash/m-gone"] = "2024-05-02T08:15:00.000Z"; }, false},
  };
  return cases;
}

TEST(ValidGraph, FixtureAndItsVariants) {
  for (const FixtureCase& fixture_case : fixture_cases()) {
    // Re-read and flattened on every iteration, so each edit starts from the unchanged fixture
    // rather than from the earlier cases' edits.
    EntityMap map = graph_fixture_map();
    fixture_case.change(map);
    // EXPECT, not ASSERT, so a wrong verdict is reported under the case's name and the remaining
    // cases still run.
    EXPECT_EQ(valid_graph(map), fixture_case.expected) << fixture_case.name;
  }
}

// Boards with nothing on them: each is one entry that passes on its own.
void fill_with_boards(EntityMap& map, std::size_t entry_count) {
  // Adds one board per new key until the map holds entry_count entries; a map that already holds
  // that many is left alone. Indices restart at 0 on each call and an existing filler key is
  // overwritten without growing the map, so the second call in EntryLimit walks past the used
  // indices and adds exactly one board.
  for (std::size_t index = 0; map.size() < entry_count; ++index) {
    map["board/filler-" + std::to_string(index)] = {{"boardTitle", ""}};
  }
}

TEST(ValidGraph, EntryLimit) {
  EntityMap map = graph_fixture_map();
  // The fixture is padded to exactly kMaxGraphEntries entries, which must pass, and then to one
  // more, which must not.
  fill_with_boards(map, kMaxGraphEntries);
  EXPECT_TRUE(valid_graph(map));
  fill_with_boards(map, kMaxGraphEntries + 1);
  EXPECT_FALSE(valid_graph(map));
}

json::Value note(const std::string& id) {
  return {{"id", id}, {"kind", "note"}, {"title", ""}, {"body", ""}, {"role", ""}};
}

EntityMap root_with_note(const std::string& id) {
  // The id appears twice, after "object/" in the entry's key and as the note's id member.
  EntityMap map = {{"board/root", {{"boardTitle", ""}}}};
  map["object/" + id] = note(id);
  return map;
}

TEST(ValidGraph, IdLength) {
  // kMaxGraphIdLength characters are accepted, one more is refused.
  EXPECT_TRUE(valid_graph(root_with_note(std::string(kMaxGraphIdLength, 'x'))));
  EXPECT_FALSE(valid_graph(root_with_note(std::string(kMaxGraphIdLength + 1, 'x'))));
}

json::Value checklist_item(std::size_t index, std::string text) {
  return {{"id", "i-" + std::to_string(index)}, {"text", std::move(text)}, {"checked", false}};
}

EntityMap checklist_map(const json::Value& items) {
  // The fixture cases show a checklist is refused without canvas/schema, so every checklist map
  // carries it.
  EntityMap map = {{"board/root", {{"boardTitle", ""}}}, {"canvas/schema", 2}};
  map["object/c1"] = {{"id", "c1"}, {"kind", "checklist"}, {"title", ""},
                      {"body", ""}, {"role", ""},          {"items", items}};
  return map;
}

json::Value items_of_count(std::size_t count) {
  json::Value items = json::Value::array();
  // Ids run i-0, i-1 and on, all distinct, so only the number of items can decide the verdict.
  for (std::size_t index = 0; index < count; ++index) items.push_back(checklist_item(index, "x"));
  return items;
}

// Restated here rather than taken from the library, so they must track the limits valid_graph
// keeps.
constexpr std::size_t kMaxChecklistItems = 200;
constexpr std::size_t kMaxChecklistTextUnits = 240;
// U+1F33F, outside the Basic Multilingual Plane: two UTF-16 code units.
constexpr std::string_view kHerb = "\xF0\x9F\x8C\xBF";

TEST(ValidGraph, ChecklistLimits) {
  EXPECT_TRUE(valid_graph(checklist_map(items_of_count(kMaxChecklistItems))));
  EXPECT_FALSE(valid_graph(checklist_map(items_of_count(kMaxChecklistItems + 1))));

  // 238 ASCII units plus the two UTF-16 units of kHerb make 240, exactly the limit, while
  // one_unit_over has 239 + 2 = 241; counted in bytes these would be 242 and 243, so accepting the
  // first text shows the limit counts UTF-16 units.
  const std::string longest = std::string(kMaxChecklistTextUnits - 2, 'a') + std::string(kHerb);
  const std::string one_unit_over =
      std::string(kMaxChecklistTextUnits - 1, 'a') + std::string(kHerb);
  EXPECT_TRUE(valid_graph(checklist_map(json::Value::array({checklist_item(0, longest)}))));
  EXPECT_FALSE(valid_graph(checklist_map(json::Value::array({checklist_item(0, one_unit_over)}))));
}

}  // namespace
}  // namespace mivora
