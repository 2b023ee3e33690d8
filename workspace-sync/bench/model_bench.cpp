// How much a sync-bound save costs beyond reading the document: a generated
// workspace of kMaterialCount materials on kBoardCount boards is serialised,
// then each repetition times json::parse of that text alone, and parse +
// flatten + difference against a slightly edited copy + overlay of the
// changes. Prints the medians and their ratio; the pipeline should stay
// within kRatioGoal times the parse.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "mivora/json.h"
#include "mivora/lib.h"

#include "bench_support.h"

namespace {

using mivora::EntityMap;
using mivora::json::Value;
using mivora::bench::Clock;
using mivora::bench::Generator;
using mivora::bench::median;
using mivora::bench::ms_between;
using mivora::bench::parsed;

// Each of the kBoardCount boards takes every twentieth material from its own index, so with 5000
// materials every board, root included, holds 250 placements.
constexpr std::size_t kMaterialCount = 5000;
constexpr std::size_t kBoardCount = 20;
// An odd count, so median returns one sample: with 15 samples, the eighth smallest.
constexpr std::size_t kRepetitions = 15;
constexpr double kRatioGoal = 3.0;
// Fixed seed: the workspace and the edit come out the same on every run, so runs can be compared.
constexpr std::uint32_t kSeed = 20240601;

// Mix of kinds, out of 100 materials.
constexpr std::size_t kPercent = 100;
// Kind follows index % kPercent: 0–44 note, 45–69 source, 70–84 image, 85–99 excerpt. Material
// 1070 gives 70 and is an image; 1099 gives 99 and is an excerpt.
constexpr std::size_t kNotePercent = 45;
constexpr std::size_t kSourcePercent = 25;
constexpr std::size_t kImagePercent = 15;
// The rest are excerpts.

constexpr std::size_t kRevisionsPerSource = 2;
// Article text makes up much of the JSON, since each source stores kRevisionsPerSource revisions
// of this many words.
constexpr std::size_t kArticleWords = 600;
constexpr std::size_t kNoteWords = 80;
constexpr std::size_t kExcerptWords = 12;
constexpr std::size_t kTitleWords = 4;
constexpr std::size_t kLabelWords = 2;
// Edges 0, 3, 6 and so on get a kLabelWords label and the rest an empty one, so 40 of a board's
// 120 edges are labelled.
constexpr std::size_t kLabelledEdgeEvery = 3;
constexpr std::size_t kEdgesPerBoard = 120;
constexpr std::size_t kSectionsPerBoard = 6;
constexpr std::size_t kColumnsPerBoard = 2;
// The first kColumnsPerBoard sections each take this many placements, so a board needs at least 10
// placements; each has 250.
constexpr std::size_t kColumnMembers = 5;
constexpr std::size_t kInboxCount = 40;
// The inbox lists m-0, m-7 and so on up to m-273, that is index × 7 for index 0 to 39.
constexpr std::size_t kInboxStride = 7;
constexpr std::size_t kTrashCount = 25;
// Trash marks m-1, m-14 and so on up to m-313, that is index × 13 + 1 for index 0 to 24.
constexpr std::size_t kTrashStride = 13;
// Relationships join random materials, so a pair can repeat and a relationship can join a material
// to itself.
constexpr std::size_t kRelationshipCount = 300;
constexpr double kBoardSpanPx = 20000.0;
constexpr double kCardWidthPx = 240.0;
constexpr double kCardHeightPx = 160.0;
constexpr double kSectionWidthPx = 960.0;
constexpr double kSectionHeightPx = 640.0;

// The edit: what one busy save changes.
constexpr std::size_t kMovedPlacements = 30;
constexpr std::size_t kRetitledMaterials = 10;
constexpr std::size_t kNewTitleWords = 5;
constexpr std::size_t kAddedMaterials = 5;
// Removes m-4999, m-4979 and m-4959 (4999 − index × 20). All three have index % 20 = 19, so they
// sat on b-19.
constexpr std::size_t kRemovedMaterials = 3;

constexpr const char* kWords[] = {
    "wetland", "carbon",  "restoration", "peat",   "survey", "marsh",    "sediment", "field",
    "budget",  "interview", "sample",    "method", "result", "question", "source",   "record",
    "site",    "growth",  "water",       "salt",   "tidal",  "reed",     "coast",    "plan"};

std::string material_id(std::size_t index) { return "m-" + std::to_string(index); }
// Board 0 is named "root", matching the document's boardId; every other board is "b-N".
std::string board_id(std::size_t index) { return index == 0 ? "root" : "b-" + std::to_string(index); }

// Wraps a plain body in the rich-text form: version 1, one paragraph holding one text node.
Value rich_text(const std::string& body) {
  return {{"version", 1},
          {"doc",
           {{"type", "doc"},
            {"content",
             Value::array({{{"type", "paragraph"},
                            {"content", Value::array({{{"type", "text"}, {"text", body}}})}}})}}}};
}

// Builds one material record. A source also writes its revisions into the caller's revisions
// object, keyed r-<index>-<version>.
Value material(Generator& generate, std::size_t index, Value& revisions) {
  const std::string id = material_id(index);
  // Every kind starts with role "Note" and an empty body; only notes and excerpts fill the body
  // in.
  Value record = {{"id", id}, {"title", generate.words(kTitleWords)}, {"role", "Note"}, {"body", ""}};
  const std::size_t percentile = index % kPercent;
  if (percentile < kNotePercent) {
    record["kind"] = "note";
    record["body"] = generate.words(kNoteWords);
    // The rich text repeats the generated body, so both fields hold the same words.
    record["richText"] = rich_text(record["body"].get<std::string>());
  } else if (percentile < kNotePercent + kSourcePercent) {
    record["kind"] = "source";
    record["url"] = "https://example.org/" + id;
    for (std::size_t version = 0; version < kRevisionsPerSource; ++version) {
      const std::string revision_id = "r-" + std::to_string(index) + "-" + std::to_string(version);
      revisions[revision_id] = {{"id", revision_id},
                                {"sourceId", id},
                                {"title", record["title"]},
                                {"capturedAt", "2024-04-02T12:00:00.000Z"},
                                {"kind", "article"},
                                {"text", generate.words(kArticleWords)},
                                {"originalUrl", record["url"]}};
      // Rewritten on each pass, so the last revision, r-<index>-1, ends up active.
      record["activeRevisionId"] = revision_id;
    }
  } else if (percentile < kNotePercent + kSourcePercent + kImagePercent) {
    record["kind"] = "image";
    record["mediaHash"] = generate.hash();
    record["mediaType"] = "image/jpeg";
    record["filename"] = id + ".jpg";
  } else {
    record["kind"] = "excerpt";
    record["body"] = generate.words(kExcerptWords);
    record["locator"] = "Saved article";
  }
  return record;
}

// The placement id is "p-" plus the material id, so m-12 is placed as p-m-12. Its position is
// random within kBoardSpanPx and its size is fixed.
Value placement(Generator& generate, std::size_t material_index) {
  return {{"id", "p-" + material_id(material_index)},
          {"objectId", material_id(material_index)},
          {"x", generate.uniform(kBoardSpanPx)},
          {"y", generate.uniform(kBoardSpanPx)},
          {"w", kCardWidthPx},
          {"h", kCardHeightPx},
          {"rotation", 0}};
}

Value board(Generator& generate, std::size_t board_index) {
  Value record = {{"boardTitle", "Board " + std::to_string(board_index)},
                  {"placements", Value::array()},
                  {"edges", Value::array()},
                  {"sections", Value::array()}};
  Value& placements = record["placements"];
  // Board 3 takes m-3, m-23, m-43 and so on, so no two boards share a material.
  for (std::size_t index = board_index; index < kMaterialCount; index += kBoardCount) {
    placements.push_back(placement(generate, index));
  }
  for (std::size_t edge = 0; edge < kEdgesPerBoard; ++edge) {
    // Both ends are random placements of this board and may be the same card. Edge ids start again
    // at e-0 on each board.
    record["edges"].push_back({{"id", "e-" + std::to_string(edge)},
                               {"from", placements[generate.pick(placements.size())]["id"]},
                               {"to", placements[generate.pick(placements.size())]["id"]},
                               {"label", edge % kLabelledEdgeEvery == 0 ? generate.words(kLabelWords) : ""}});
  }
  for (std::size_t section = 0; section < kSectionsPerBoard; ++section) {
    Value frame = {{"id", "s-" + std::to_string(section)},
                   {"title", generate.words(kLabelWords)},
                   {"x", generate.uniform(kBoardSpanPx)},
                   {"y", generate.uniform(kBoardSpanPx)},
                   {"w", kSectionWidthPx},
                   {"h", kSectionHeightPx}};
    // Sections 0 and 1 become vertical columns holding this board's placements 0–4 and 5–9; later
    // sections are plain frames.
    if (section < kColumnsPerBoard) {
      frame["layout"] = "vertical";
      frame["children"] = Value::array();
      for (std::size_t member = 0; member < kColumnMembers; ++member) {
        frame["children"].push_back(placements[section * kColumnMembers + member]["id"]);
      }
    }
    record["sections"].push_back(std::move(frame));
  }
  return record;
}

// Builds the whole document. The generator is drawn from in a fixed order, so moving any step
// changes every value generated after it.
Value workspace(Generator& generate) {
  Value document = {{"version", 2}, {"libraryId", "lib-bench"}, {"boardId", "root"}};
  Value objects = Value::object();
  Value revisions = Value::object();
  for (std::size_t index = 0; index < kMaterialCount; ++index) {
    objects[material_id(index)] = material(generate, index, revisions);
  }
  Value boards = Value::object();
  // Boards b-1 to b-19 are stored under "boards"; board 0 is built after them, which matters for
  // the generator's order.
  for (std::size_t index = 1; index < kBoardCount; ++index) boards[board_id(index)] = board(generate, index);
  // The root board is current, so its fields sit at the top level.
  const Value root = board(generate, 0);
  // Copies the root board's boardTitle, placements, edges and sections onto the document itself.
  for (const auto& [name, value] : root.items()) document[name] = value;
  Value relationships = Value::object();
  for (std::size_t index = 0; index < kRelationshipCount; ++index) {
    const std::string id = "rel-" + std::to_string(index);
    relationships[id] = {{"id", id},
                         {"from", material_id(generate.pick(kMaterialCount))},
                         {"to", material_id(generate.pick(kMaterialCount))},
                         {"type", "supports"}};
  }
  Value inbox = Value::array();
  for (std::size_t index = 0; index < kInboxCount; ++index) inbox.push_back(material_id(index * kInboxStride));
  Value trash = Value::object();
  for (std::size_t index = 0; index < kTrashCount; ++index) {
    trash[material_id(index * kTrashStride + 1)] = "2024-05-02T08:15:00.000Z";
  }
  document["objects"] = std::move(objects);
  document["sourceRevisions"] = std::move(revisions);
  document["boards"] = std::move(boards);
  document["relationships"] = std::move(relationships);
  document["inbox"] = std::move(inbox);
  document["trash"] = std::move(trash);
  return document;
}

// Takes the document by value, so main's copy stays the unedited original. It draws from the same
// generator, right after workspace.
Value edited(Generator& generate, Value document) {
  Value& objects = document["objects"];
  for (std::size_t index = 0; index < kMovedPlacements; ++index) {
    // Moves cycle over b-1 to b-19 through 1 + index % 19: index 0 edits b-1, 18 edits b-19 and 19
    // edits b-1 again. Root placements never move.
    Value& placements = document["boards"][board_id(1 + index % (kBoardCount - 1))]["placements"];
    placements[generate.pick(placements.size())]["x"] = generate.uniform(kBoardSpanPx);
  }
  for (std::size_t index = 0; index < kRetitledMaterials; ++index) {
    // The material is picked at random, so one may be retitled twice or be among those removed
    // below.
    objects[material_id(generate.pick(kMaterialCount))]["title"] = generate.words(kNewTitleWords);
  }
  // Added indices 5000 to 5004 give percentiles 0 to 4, all notes, so no revisions are written
  // into this object.
  Value revisions = Value::object();
  for (std::size_t index = 0; index < kAddedMaterials; ++index) {
    const std::size_t added = kMaterialCount + index;
    objects[material_id(added)] = material(generate, added, revisions);
    // Added materials are placed on the root board, whose fields sit at the top level.
    document["placements"].push_back(placement(generate, added));
  }
  for (std::size_t index = 0; index < kRemovedMaterials; ++index) {
    // Only the objects entry is erased; the removed materials' placements on b-19 stay in the
    // document.
    objects.erase(material_id(kMaterialCount - 1 - index * kBoardCount));
  }
  return document;
}

}  // namespace

int main() {
  // One generator feeds workspace and then edited, in that order, and the seed makes both
  // repeatable.
  Generator generate(kSeed, kWords);
  const Value document = workspace(generate);
  // Serialised once; every repetition parses this same text.
  const std::string text = mivora::json::serialize(document);
  // The edited side is flattened once, outside the timing, as the target each repetition's map is
  // compared with.
  const EntityMap edited_map = mivora::flatten(edited(generate, document));

  std::vector<double> parse_ms, pipeline_ms, flatten_ms, difference_ms, overlay_ms;
  std::size_t entity_count = 0;
  std::size_t change_count = 0;
  for (std::size_t repetition = 0; repetition < kRepetitions; ++repetition) {
    // Parsing alone is timed on its own as the baseline of the ratio.
    const auto parse_alone_start = Clock::now();
    const Value alone = parsed(text);
    parse_ms.push_back(ms_between(parse_alone_start, Clock::now()));

    // The pipeline parses again, so its time includes a parse of its own rather than reusing the
    // one above.
    const auto start = Clock::now();
    const Value again = parsed(text);
    const auto parse_done = Clock::now();
    EntityMap map = mivora::flatten(again);
    const auto flatten_done = Clock::now();
    // Changes between the freshly parsed map and the edited one are then overlaid onto the parsed
    // map.
    const auto changes = mivora::difference(map, edited_map);
    const auto difference_done = Clock::now();
    mivora::overlay(map, changes);
    const auto overlay_done = Clock::now();

    pipeline_ms.push_back(ms_between(start, overlay_done));
    flatten_ms.push_back(ms_between(parse_done, flatten_done));
    difference_ms.push_back(ms_between(flatten_done, difference_done));
    overlay_ms.push_back(ms_between(difference_done, overlay_done));
    // Every repetition works on the same input, so the last counts stand for all of them.
    entity_count = map.size();
    change_count = changes.size();
  }

  const double parse_median = median(parse_ms);
  const double pipeline_median = median(pipeline_ms);
  // The ratio is only printed beside kRatioGoal; the program returns 0 whatever it is.
  const double ratio = pipeline_median / parse_median;
  std::printf("workspace: %zu materials on %zu boards, %zu bytes of JSON, %zu entities\n",
              kMaterialCount, kBoardCount, text.size(), entity_count);
  std::printf("edit: %zu changes\n", change_count);
  std::printf("medians over %zu repetitions:\n", kRepetitions);
  std::printf("  parse                                   %9.2f ms\n", parse_median);
  std::printf("  parse + flatten + difference + overlay  %9.2f ms\n", pipeline_median);
  std::printf("    of which flatten %.2f ms, difference %.2f ms, overlay %.2f ms\n",
              median(flatten_ms), median(difference_ms), median(overlay_ms));
  std::printf("ratio %.2f (goal: at most %.1f)\n", ratio, kRatioGoal);
  return 0;
}
