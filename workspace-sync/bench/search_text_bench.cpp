// What filling the search index costs next to reading the document it comes
// from: a generated workspace of kMaterialCount materials of every kind is
// serialised, then each repetition times json::parse of that text, and the
// searchable text of every material with its active revision, and
// valid_graph of the document's entity map (flattened outside the timing).
// The materials lie on boards with connections, columns and relationships,
// so that the graph check walks a workspace it accepts. Prints the medians
// and their ratios to the parse.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "mivora/json.h"
#include "mivora/lib.h"
#include "mivora/search.h"

#include "bench_support.h"

namespace {

using mivora::json::Value;
using mivora::bench::Clock;
using mivora::bench::Generator;
using mivora::bench::median;
using mivora::bench::ms_between;
using mivora::bench::parsed;

// With kBoardCount at 20, each board holds 250 of these materials as cards.
constexpr std::size_t kMaterialCount = 5000;
// An odd count, so each median is one sample, the eighth smallest.
constexpr std::size_t kRepetitions = 15;
// The fixed seed keeps the workspace, and so the amount of extracted text, the same across runs.
constexpr std::uint32_t kSeed = 20240611;

// Kinds in turn: each material takes the kind at its index modulo the count.
enum class Kind { Note, Document, Article, Link, Pdf, Audio, Video, Excerpt, Checklist, Image };
// Must equal the number of Kind values, since index % kKindCount is cast to Kind. Index 17 gives
// 7, an excerpt; index 24 gives 4, a PDF.
constexpr std::size_t kKindCount = 10;

constexpr std::size_t kTitleWords = 4;
constexpr std::size_t kNoteParagraphs = 3;
constexpr std::size_t kDocumentParagraphs = 12;
// Notes get 3 paragraphs and documents 12. Each paragraph has 40 plain words followed by a bold
// run of kTitleWords.
constexpr std::size_t kParagraphWords = 40;
constexpr std::size_t kArticleWords = 800;
constexpr std::size_t kArticleRevisions = 2;
constexpr std::size_t kDescriptionWords = 25;
constexpr std::size_t kNameWords = 2;
constexpr std::size_t kHighlights = 8;
constexpr std::size_t kHighlightWords = 20;
constexpr std::size_t kSegments = 50;
constexpr std::size_t kSegmentWords = 12;
// Segments s0, s10, s20, s30 and s40 get an edit: five of the kSegments.
constexpr std::size_t kEditEvery = 10;
// Each transcript segment and caption cue spans 4000 ms, so a transcript lasts 200000 ms and
// captions 120000 ms.
constexpr std::size_t kSegmentMs = 4000;
constexpr std::size_t kCues = 30;
constexpr std::size_t kCueWords = 8;
constexpr std::size_t kQuoteWords = 40;
constexpr std::size_t kChecklistItems = 12;
constexpr std::size_t kItemWords = 5;

// Where each PDF highlight sits: one rectangle on its own page.
constexpr double kHighlightLeft = 0.1;
constexpr double kHighlightTop = 0.2;
constexpr double kHighlightWidth = 0.6;
constexpr double kHighlightHeight = 0.04;

// The boards the materials are spread over, each the root of a project.
constexpr std::size_t kBoardCount = 20;
// Cards wrap after 16 per row. At 280 px per card plus gap, a row is 4480 px wide.
constexpr std::size_t kCardsPerRow = 16;
constexpr double kCardWidthPx = 240.0;
constexpr double kCardHeightPx = 160.0;
constexpr double kCardGapPx = 40.0;
constexpr std::size_t kColumnMembers = 5;
constexpr double kColumnWidthPx = 280.0;
// Every fifth connection stands for a relationship of its two materials.
constexpr std::size_t kRelationshipEvery = 5;

// The list mixes Latin, Cyrillic, Han and Greek script, so the generated text includes multi-byte
// UTF-8.
constexpr const char* kWords[] = {
    "wetland", "carbon", "restoration", "peat",     "survey", "marsh",  "sediment",
    "field",   "budget", "interview",   "sample",   "method", "result", "question",
    "source",  "record", "site",        "growth",   "water",  "salt",   "tidal",
    "reed",    "coast",  "plan",        "Ökologie", "болото", "湿地",   "Δέλτα"};

Value text_node(std::string text) { return {{"type", "text"}, {"text", std::move(text)}}; }

// A rich-text value of paragraphs under a heading, with marks and a list,
// as the editor writes it; the body is its plain form.
Value rich_text(Generator& generate, std::size_t paragraphs, std::string& body) {
  // The content is a level-2 heading, one paragraph per count, then a bullet list of one item. The
  // body gets one line per block.
  Value content = Value::array();
  const std::string heading = generate.words(kTitleWords);
  content.push_back(
      {{"type", "heading"}, {"attrs", {{"level", 2}}}, {"content", {text_node(heading)}}});
  // Each body line ends in a newline and carries the same words as its node, so the body is the
  // plain form of the rich text.
  body = heading + "\n";
  for (std::size_t index = 0; index < paragraphs; ++index) {
    const std::string plain = generate.words(kParagraphWords);
    const std::string emphasised = generate.words(kTitleWords);
    Value bold = text_node(emphasised);
    bold["marks"] = Value::array({{{"type", "bold"}}});
    // The plain run keeps a trailing space, so the joined nodes read plain + " " + emphasised, the
    // same as the body line.
    content.push_back({{"type", "paragraph"}, {"content", {text_node(plain + " "), bold}}});
    body += plain + " " + emphasised + "\n";
  }
  const std::string item = generate.words(kItemWords);
  content.push_back({{"type", "bulletList"},
                     {"content",
                      {{{"type", "listItem"},
                        {"content", {{{"type", "paragraph"}, {"content", {text_node(item)}}}}}}}}});
  body += item + "\n";
  return {{"version", 1}, {"doc", {{"type", "doc"}, {"content", std::move(content)}}}};
}

// Builds a transcript of kSegments consecutive timed segments. Replacement text for every tenth
// segment is kept under edits, keyed by segment id.
Value transcript(Generator& generate, const std::string& id) {
  Value raw = Value::array();
  Value edits = Value::object();
  for (std::size_t index = 0; index < kSegments; ++index) {
    const std::string segment_id = "s" + std::to_string(index);
    // Segment index 3, for example, spans 12000 to 16000 ms.
    raw.push_back({{"id", segment_id},
                   {"startMs", index * kSegmentMs},
                   {"endMs", (index + 1) * kSegmentMs},
                   {"text", generate.words(kSegmentWords)}});
    if (index % kEditEvery == 0) edits[segment_id] = generate.words(kSegmentWords);
  }
  return {{"id", id},
          {"model", "whisper"},
          {"createdAt", "2024-04-02T12:00:00.000Z"},
          {"durationMs", kSegments * kSegmentMs},
          {"raw", std::move(raw)},
          {"edits", std::move(edits)}};
}

// Captions are kCues cues timed like transcript segments, so cue 0 covers 0 to 4000 ms.
Value captions(Generator& generate) {
  Value cues = Value::array();
  for (std::size_t index = 0; index < kCues; ++index) {
    cues.push_back({{"startMs", index * kSegmentMs},
                    {"endMs", (index + 1) * kSegmentMs},
                    {"text", generate.words(kCueWords)}});
  }
  return {{"language", "en"}, {"cues", std::move(cues)}};
}

// Captions belong to video; audio keeps a plain transcript of as many words.
Value accessibility(Generator& generate, const std::string& kind) {
  if (kind == "video") return {{"captions", captions(generate)}};
  // Audio gets kCues × kCueWords = 240 words, as many as the captions hold.
  return {{"transcript", generate.words(kCues * kCueWords)}};
}

// The page is the highlight's index, so a PDF's eight highlights lie on pages 0 to 7.
Value pdf_selector(std::size_t page) {
  return {{"kind", "pdf"},
          {"page", page},
          {"rects", Value::array({{{"x", kHighlightLeft},
                                   {"y", kHighlightTop},
                                   {"w", kHighlightWidth},
                                   {"h", kHighlightHeight}}})}};
}

// Holds the fields that article and media revisions share, with author and publisher metadata.
Value revision(Generator& generate, const std::string& id, const std::string& source_id,
               const std::string& kind) {
  return {{"id", id},
          {"sourceId", source_id},
          {"title", generate.words(kTitleWords)},
          {"capturedAt", "2024-04-02T12:00:00.000Z"},
          {"kind", kind},
          {"metadata",
           {{"author", generate.words(kNameWords)}, {"publisher", generate.words(kNameWords)}}}};
}

// Gives a PDF, audio or video material one revision, r-<id>, and makes it active: for m-4 that is
// r-m-4.
void add_media_revision(Generator& generate, Value& record, Value& revisions,
                        const std::string& kind) {
  const std::string id = record["id"].get<std::string>();
  const std::string revision_id = "r-" + id;
  Value media = revision(generate, revision_id, id, kind);
  media["mediaHash"] = generate.hash();
  media["filename"] = id + "." + kind;
  // A PDF gets kHighlights highlights; audio and video get two transcripts, with t1 primary, plus
  // accessibility text.
  if (kind == "pdf") {
    Value highlights = Value::array();
    for (std::size_t index = 0; index < kHighlights; ++index) {
      highlights.push_back({{"id", "h" + std::to_string(index)},
                            {"text", generate.words(kHighlightWords)},
                            {"selector", pdf_selector(index)}});
    }
    media["pdfHighlights"] = std::move(highlights);
  } else {
    media["transcripts"] = Value::array({transcript(generate, "t1"), transcript(generate, "t2")});
    media["activeTranscripts"] = {{"primary", "t1"}};
    media["accessibility"] = accessibility(generate, kind);
  }
  revisions[revision_id] = std::move(media);
  record["activeRevisionId"] = revision_id;
  // The record's hash is a second draw, not a copy of the revision's mediaHash.
  record["mediaHash"] = generate.hash();
  record["filename"] = id + "." + kind;
}

Value material(Generator& generate, std::size_t index, Value& revisions) {
  const std::string id = "m-" + std::to_string(index);
  // The role starts empty; the link, audio and excerpt kinds set one.
  Value record = {{"id", id}, {"title", generate.words(kTitleWords)}, {"role", ""}, {"body", ""}};
  std::string body;
  switch (static_cast<Kind>(index % kKindCount)) {
    case Kind::Note:
      record["kind"] = "note";
      record["richText"] = rich_text(generate, kNoteParagraphs, body);
      record["body"] = body;
      break;
    case Kind::Document:
      record["kind"] = "document";
      record["richText"] = rich_text(generate, kDocumentParagraphs, body);
      record["body"] = body;
      break;
    case Kind::Article:
      // Articles and links both store kind "source". Only articles get revisions; links get a
      // preview and metadata instead.
      record["kind"] = "source";
      record["url"] = "https://example.org/" + id;
      for (std::size_t version = 0; version < kArticleRevisions; ++version) {
        // Material m-2 gets r-m-2-0 and r-m-2-1, and the loop leaves the last one active.
        const std::string revision_id = "r-" + id + "-" + std::to_string(version);
        Value article = revision(generate, revision_id, id, "article");
        article["text"] = generate.words(kArticleWords);
        article["originalUrl"] = record["url"];
        revisions[revision_id] = std::move(article);
        record["activeRevisionId"] = revision_id;
      }
      break;
    case Kind::Link:
      record["kind"] = "source";
      record["role"] = "Bookmark";
      record["url"] = "https://example.org/" + id;
      record["linkPreview"] = {{"url", record["url"]},
                               {"status", "ready"},
                               {"site", "Example"},
                               {"description", generate.words(kDescriptionWords)}};
      record["sourceMetadata"] = {{"author", generate.words(kNameWords)}, {"published", "2023"}};
      break;
    case Kind::Pdf:
      record["kind"] = "pdf";
      add_media_revision(generate, record, revisions, "pdf");
      break;
    case Kind::Audio:
      record["kind"] = "audio";
      record["role"] = "Voice note";
      add_media_revision(generate, record, revisions, "audio");
      break;
    case Kind::Video:
      record["kind"] = "video";
      add_media_revision(generate, record, revisions, "video");
      break;
    case Kind::Excerpt:
      record["kind"] = "excerpt";
      record["role"] = "Quotation";
      record["locator"] = "Saved article";
      // Index − 1 always has remainder 6, a video, so excerpt m-7 points at m-6 and its media
      // revision r-m-6. The index is at least 7, so the subtraction never wraps.
      record["sourceId"] = "m-" + std::to_string(index - 1);
      record["evidence"] = {{"revisionId", "r-m-" + std::to_string(index - 1)},
                            {"mode", "quotation"},
                            {"selectedText", generate.words(kQuoteWords)},
                            {"interpretation", generate.words(kDescriptionWords)}};
      break;
    // The braces scope items, a local declared inside a case.
    case Kind::Checklist: {
      record["kind"] = "checklist";
      Value items = Value::array();
      for (std::size_t item = 0; item < kChecklistItems; ++item) {
        items.push_back({{"id", "i" + std::to_string(item)},
                         {"text", generate.words(kItemWords)},
                         {"checked", false}});
      }
      record["items"] = std::move(items);
      break;
    }
    case Kind::Image:
      // Images get no revision, so active_revision answers null for them.
      record["kind"] = "image";
      record["mediaHash"] = generate.hash();
      record["filename"] = id + ".jpg";
      record["origin"] = {{"pageUrl", "https://example.org/gallery"},
                          {"attribution", generate.words(kNameWords)}};
      break;
  }
  return record;
}

std::string placement_id(const std::string& material_id) { return "p-" + material_id; }

Value card(const std::string& material_id, std::size_t slot) {
  // Slot 17 lies in row 1, column 1: x = 1 × 280 = 280 and y = 1 × 200 = 200.
  const double x = static_cast<double>(slot % kCardsPerRow) * (kCardWidthPx + kCardGapPx);
  const double y = static_cast<double>(slot / kCardsPerRow) * (kCardHeightPx + kCardGapPx);
  return {{"id", placement_id(material_id)},
          {"objectId", material_id},
          {"x", x},
          {"y", y},
          {"w", kCardWidthPx},
          {"h", kCardHeightPx},
          {"rotation", 0}};
}

// A connection from one material's card to the next one's; every
// kRelationshipEvery-th stands for a "related_to" relationship it adds.
Value connection(const std::string& from, const std::string& to, std::size_t number,
                 Value& relationships) {
  // Edge and relationship ids come from the from-material's id, which appears in only one board's
  // list, so no two ids collide.
  Value edge = {
      {"id", "e-" + from}, {"from", placement_id(from)}, {"to", placement_id(to)}, {"label", ""}};
  // number is the card's slot, so slots 0, 5, 10 and so on add a relationship, and the edge names
  // it by relationshipId.
  if (number % kRelationshipEvery == 0) {
    const std::string relationship_id = "rel-" + from;
    relationships[relationship_id] = {
        {"id", relationship_id}, {"from", from}, {"to", to}, {"type", "related_to"}};
    edge["relationshipId"] = relationship_id;
  }
  return edge;
}

// One board: the materials' cards in rows, each connected to the next, the
// first kColumnMembers of them in a column and a section behind the rest.
Value board(std::size_t board_index, const std::vector<std::string>& material_ids,
            Value& relationships) {
  Value placements = Value::array();
  Value edges = Value::array();
  Value column_children = Value::array();
  for (std::size_t slot = 0; slot < material_ids.size(); ++slot) {
    placements.push_back(card(material_ids[slot], slot));
    if (slot < kColumnMembers) column_children.push_back(placement_id(material_ids[slot]));
    // The last card has no outgoing edge. 250 cards give 249 edges, and slots 0 to 245 by fives
    // make 50 relationships.
    if (slot + 1 < material_ids.size()) {
      edges.push_back(connection(material_ids[slot], material_ids[slot + 1], slot, relationships));
    }
  }
  // Rows round up: 250 cards give (250 + 15) / 16 = 16 rows, 3200 px high.
  const std::size_t rows = (material_ids.size() + kCardsPerRow - 1) / kCardsPerRow;
  const double rows_height = static_cast<double>(rows) * (kCardHeightPx + kCardGapPx);
  const double rows_width = static_cast<double>(kCardsPerRow) * (kCardWidthPx + kCardGapPx);
  // The column sits left of the cards, at x = −280 − 40 = −320, and is as tall as the rows.
  Value column = {{"id", "col-" + std::to_string(board_index)},
                  {"title", "To read"},
                  {"x", -kColumnWidthPx - kCardGapPx},
                  {"y", 0},
                  {"w", kColumnWidthPx},
                  {"h", rows_height},
                  {"layout", "vertical"},
                  {"children", std::move(column_children)}};
  // The section lies behind all rows, 4480 px wide from the origin.
  Value section = {{"id", "sec-" + std::to_string(board_index)},
                   {"title", "Sources"},
                   {"x", 0},
                   {"y", 0},
                   {"w", rows_width},
                   {"h", rows_height}};
  return {{"boardTitle", "Board " + std::to_string(board_index)},
          {"placements", std::move(placements)},
          {"edges", std::move(edges)},
          {"sections", Value::array({std::move(section), std::move(column)})}};
}

// Spreads the materials over kBoardCount boards, each the root board of a
// project, and adds the boards, projects and relationships to the document.
void lay_out_boards(Value& document) {
  // The material's index % 20 picks its board. Since 20 is a multiple of kKindCount, each board
  // holds one kind: b-4 holds only PDFs.
  std::vector<std::vector<std::string>> material_ids(kBoardCount);
  for (std::size_t index = 0; index < kMaterialCount; ++index) {
    material_ids[index % kBoardCount].push_back("m-" + std::to_string(index));
  }
  Value boards = Value::object();
  Value projects = Value::object();
  Value relationships = Value::object();
  // Each board is the root board of its own project, proj-N. Relationships from all boards collect
  // into one object.
  for (std::size_t board_index = 0; board_index < kBoardCount; ++board_index) {
    const std::string board_id = "b-" + std::to_string(board_index);
    const std::string project_id = "proj-" + std::to_string(board_index);
    boards[board_id] = board(board_index, material_ids[board_index], relationships);
    projects[project_id] = {{"id", project_id},
                            {"title", "Project " + std::to_string(board_index)},
                            {"rootBoardId", board_id}};
  }
  document["boards"] = std::move(boards);
  document["projects"] = std::move(projects);
  document["relationships"] = std::move(relationships);
}

Value workspace(Generator& generate) {
  Value objects = Value::object();
  Value revisions = Value::object();
  for (std::size_t index = 0; index < kMaterialCount; ++index) {
    // Objects are keyed by each record's own id.
    Value record = material(generate, index, revisions);
    const std::string id = record["id"].get<std::string>();
    objects[id] = std::move(record);
  }
  // The current board at the top level is empty and titled "Bench"; every material sits on a b-N
  // board.
  Value document = {{"version", 2},
                    {"libraryId", "lib-bench"},
                    {"boardTitle", "Bench"},
                    {"placements", Value::array()},
                    {"edges", Value::array()},
                    {"objects", std::move(objects)},
                    {"sourceRevisions", std::move(revisions)}};
  lay_out_boards(document);
  return document;
}

// Answers the revision named by activeRevisionId, or null when that field is missing, is not a
// string or names no revision. It expects sourceRevisions to exist, and workspace always writes
// it.
const Value* active_revision(const Value& document, const Value& material) {
  const auto active_id = material.find("activeRevisionId");
  if (active_id == material.end() || !active_id->is_string()) return nullptr;
  const Value& revisions = document.at("sourceRevisions");
  const auto found = revisions.find(active_id->get_ref<const std::string&>());
  return found == revisions.end() ? nullptr : &*found;
}

// The searchable text of every material; answers the total bytes, so the
// work cannot be dropped as unused.
std::size_t extract_all(const Value& document) {
  std::size_t total_bytes = 0;
  // Iterates the values of objects, one per material.
  for (const Value& material : document.at("objects")) {
    total_bytes +=
        mivora::search::indexed_text(material, active_revision(document, material)).size();
  }
  return total_bytes;
}

}  // namespace

int main() {
  Generator generate(kSeed, kWords);
  // Serialised once; each repetition parses the same text.
  const std::string text = mivora::json::serialize(workspace(generate));

  std::vector<double> parse_ms, extract_ms, graph_ms;
  std::size_t extracted_bytes = 0;
  std::size_t entity_count = 0;
  for (std::size_t repetition = 0; repetition < kRepetitions; ++repetition) {
    const auto parse_start = Clock::now();
    const Value document = parsed(text);
    const auto parse_done = Clock::now();
    // Extraction runs on the document just parsed and is timed from the end of parsing.
    extracted_bytes = extract_all(document);
    const auto extract_done = Clock::now();
    parse_ms.push_back(ms_between(parse_start, parse_done));
    extract_ms.push_back(ms_between(parse_done, extract_done));

    // Flattened on each repetition but outside the timed span, so graph_ms holds valid_graph
    // alone.
    const mivora::EntityMap map = mivora::flatten(document);
    const auto graph_start = Clock::now();
    const bool graph_valid = mivora::valid_graph(map);
    const auto graph_done = Clock::now();
    // A refusal stops at the first failing entry, so its time says nothing.
    if (!graph_valid) {
      std::fprintf(stderr, "the generated workspace is not a valid graph\n");
      return 1;
    }
    // The input never changes, so the count is the same on every repetition and the last one
    // stands.
    entity_count = map.size();
    graph_ms.push_back(ms_between(graph_start, graph_done));
  }

  const double parse_median = median(parse_ms);
  const double extract_median = median(extract_ms);
  std::printf("workspace: %zu materials, %zu bytes of JSON, %zu bytes of searchable text\n",
              kMaterialCount, text.size(), extracted_bytes);
  std::printf("entity map: %zu entities\n", entity_count);
  std::printf("medians over %zu repetitions:\n", kRepetitions);
  std::printf("  json::parse of the document          %9.2f ms\n", parse_median);
  std::printf("  search::indexed_text of every material %7.2f ms\n", extract_median);
  const double graph_median = median(graph_ms);
  std::printf("  valid_graph of its entity map        %9.2f ms\n", graph_median);
  // Both ratios divide by the parse median, so 0.5 means the step takes half as long as parsing.
  std::printf("ratio extraction / parse %.3f\n", extract_median / parse_median);
  std::printf("ratio valid_graph / parse %.3f\n", graph_median / parse_median);
  return 0;
}
