/*
 * Tests the rich text checks: valid on whole values, the walking steps node, keys, int_attr and
 * marks, valid_material on objects that may carry rich text, normalize_edit on edits of object
 * bodies, and plain_text::append. Values come either from JSON strings through parse or from small
 * builders that wrap blocks into a version 1 doc. Limits are set at their exact value and one step
 * past it. node threads a WalkCounters through the walk, so node and text-byte counts add up
 * across the whole document, and the step tests read them after each call.
 */
#include "mivora/rich_text.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lib_vectors.h"
#include "mivora/json.h"

namespace mivora::rich_text {
namespace {

json::Value parse(std::string_view text) {
  auto parsed = json::parse(text);
  EXPECT_TRUE(parsed.ok()) << text;
  // On a parse failure the expectation has already failed, and a default Value lets the test carry
  // on.
  return parsed.ok() ? std::move(parsed).value() : json::Value();
}

// The native half of a vector's expectation, whether shared or split.
bool native_rich_text_expectation(const json::Value& expected) {
  // A shared vector gives one bool, while a split one gives an object whose "native" member holds
  // the answer for this code.
  return expected.is_object() ? expected.at("native").get<bool>() : expected.get<bool>();
}

json::Value value_of(json::Value blocks) {
  // Wraps blocks as the content of a doc node inside a version 1 value, the outer form valid
  // checks.
  return {{"version", 1}, {"doc", {{"type", "doc"}, {"content", std::move(blocks)}}}};
}

json::Value paragraph(json::Value inlines) {
  return {{"type", "paragraph"}, {"content", std::move(inlines)}};
}

json::Value text_node(const std::string& text) { return {{"type", "text"}, {"text", text}}; }

json::Value linked_text(json::Value attrs) {
  json::Value node = text_node("link");
  // A single link mark carries the attrs under test on a text node reading "link".
  node["marks"] = json::Value::array({{{"type", "link"}, {"attrs", std::move(attrs)}}});
  return node;
}

json::Value value_with_link(json::Value attrs) {
  // Builds doc, then paragraph, then linked text, so only the link's attrs vary between calls.
  return value_of(
      json::Value::array({paragraph(json::Value::array({linked_text(std::move(attrs))}))}));
}

std::string repeated(std::string_view piece, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) text += piece;
  return text;
}

// A doc whose innermost paragraph lies at `paragraph_depth`, nested in
// blockquotes, holding `inlines`.
json::Value nested_value(std::size_t paragraph_depth, json::Value inlines) {
  json::Value node = paragraph(std::move(inlines));
  // Adds paragraph_depth - 1 blockquotes. Depth 1 puts the paragraph straight in the doc, and
  // depth 3 wraps it in two blockquotes.
  for (std::size_t depth = paragraph_depth; depth > 1; --depth) {
    node = {{"type", "blockquote"}, {"content", json::Value::array({std::move(node)})}};
  }
  return value_of(json::Value::array({std::move(node)}));
}

TEST(RichTextValid, SharedVectors) {
  for (const test::VectorCase& vector : test::vector_cases("rich-text/valid.json", "valid")) {
    SCOPED_TRACE(vector.name);
    EXPECT_EQ(valid(vector.input), native_rich_text_expectation(vector.expected));
  }
}

TEST(RichTextValid, SharedLinkVectors) {
  for (const test::VectorCase& vector :
       test::vector_cases("rich-text/safe_link_href.json", "safe_link_href")) {
    SCOPED_TRACE(vector.name);
    EXPECT_EQ(valid(value_with_link({{"href", vector.input}})),
              native_rich_text_expectation(vector.expected));
  }
}

TEST(RichTextValid, NodeLimitCountsEveryNode) {
  constexpr std::size_t kDocAndParagraph = 2;
  json::Value breaks = json::Value::array();
  // Together with the doc and the paragraph, kMaxNodes - 2 hard breaks make exactly kMaxNodes
  // nodes, and one more break exceeds the limit.
  for (std::size_t i = 0; i < kMaxNodes - kDocAndParagraph; ++i)
    breaks.push_back({{"type", "hardBreak"}});
  json::Value at_limit = value_of(json::Value::array({paragraph(breaks)}));
  EXPECT_TRUE(valid(at_limit));

  breaks.push_back({{"type", "hardBreak"}});
  EXPECT_FALSE(valid(value_of(json::Value::array({paragraph(breaks)}))));
}

TEST(RichTextValid, DepthLimit) {
  // An empty paragraph at kMaxDepth is accepted, and the same paragraph one level deeper is not.
  EXPECT_TRUE(valid(nested_value(kMaxDepth, json::Value::array())));
  // A text inside the deepest paragraph lies one level too deep.
  EXPECT_FALSE(valid(nested_value(kMaxDepth, json::Value::array({text_node("a")}))));
  EXPECT_FALSE(valid(nested_value(kMaxDepth + 1, json::Value::array())));
}

TEST(RichTextValid, TextLimitAddsUtf8BytesOverAllTextNodes) {
  // "é" is one UTF-16 unit but two UTF-8 bytes: the limit counts bytes.
  const std::string half = repeated("\xC3\xA9", kMaxTextBytes / 4);
  json::Value inlines = json::Value::array({text_node(half), text_node(half)});
  EXPECT_TRUE(valid(value_of(json::Value::array({paragraph(inlines)}))));

  // One byte more, in a third node, goes over the total.
  inlines.push_back(text_node("a"));
  EXPECT_FALSE(valid(value_of(json::Value::array({paragraph(inlines)}))));
}

TEST(RichTextValid, LinkByteLimits) {
  const std::string prefix = "https://example.com/";
  // With the 20-byte prefix, fill letters bring the href to exactly kMaxHrefBytes, and one letter
  // more exceeds it.
  const std::size_t fill = kMaxHrefBytes - prefix.size();
  EXPECT_TRUE(valid(value_with_link({{"href", prefix + repeated("a", fill)}})));
  EXPECT_FALSE(valid(value_with_link({{"href", prefix + repeated("a", fill + 1)}})));
  // Counted in bytes: 2,048 two-byte letters fill the limit without the prefix.
  EXPECT_FALSE(
      valid(value_with_link({{"href", prefix + repeated("\xC3\xA9", kMaxHrefBytes / 2)}})));

  const std::string href = "https://example.com";
  // kMaxLinkTitleBytes / 2 two-byte letters meet the title limit in bytes, and kMaxLinkTitleBytes
  // + 1 one-byte letters exceed it.
  EXPECT_TRUE(valid(
      value_with_link({{"href", href}, {"title", repeated("\xC3\xA9", kMaxLinkTitleBytes / 2)}})));
  EXPECT_FALSE(
      valid(value_with_link({{"href", href}, {"title", repeated("a", kMaxLinkTitleBytes + 1)}})));
}

TEST(RichTextValid, HostileValuesAnswerFalse) {
  // As deep as the JSON reader allows: refused at depth 41, never walked further.
  EXPECT_FALSE(valid(nested_value(json::kMaxJsonDepth, json::Value::array())));

  json::Value many = json::Value::array();
  // Three times the node limit in empty paragraphs, refused by the node count.
  for (std::size_t i = 0; i < 3 * kMaxNodes; ++i) many.push_back(paragraph(json::Value::array()));
  EXPECT_FALSE(valid(value_of(many)));

  // Only values built in code can hold invalid UTF-8; such an address never passes.
  EXPECT_FALSE(valid(value_with_link({{"href", std::string("https://example.com/\xFF")}})));
}

TEST(RichTextSteps, NodeCountsEveryVisitedNodeAndTextByte) {
  const json::Value doc = parse(
      R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"ab"},{"type":"text","text":"\u00e9"}]}]})");
  WalkCounters counters;
  EXPECT_TRUE(node(doc, 0, counters));
  EXPECT_EQ(counters.nodes_seen, 4u);
  EXPECT_EQ(counters.text_bytes_seen, 4u);

  WalkCounters refused;
  EXPECT_FALSE(node(parse(R"({"type":"paragraph","content":[{"type":"heading"}]})"), 0, refused));
  EXPECT_EQ(refused.nodes_seen, 1u) << "a child of a type its parent does not allow is not visited";

  WalkCounters invalid_child;
  // An empty text node is still visited and counted before it fails, so two nodes are seen.
  EXPECT_FALSE(node(parse(R"({"type":"paragraph","content":[{"type":"text","text":""}]})"), 0,
                    invalid_child));
  EXPECT_EQ(invalid_child.nodes_seen, 2u);
}

TEST(RichTextSteps, NodeRefusesBeyondTheCountersLimits) {
  WalkCounters full{kMaxNodes, 0};
  // Counters already at kMaxNodes leave no room for one more node.
  EXPECT_FALSE(node(parse(R"({"type":"paragraph"})"), 0, full));

  WalkCounters saturated{0, UINT64_MAX};
  // Adding one text byte to a counter at UINT64_MAX would wrap. node refuses, and the counter
  // stays at UINT64_MAX.
  EXPECT_FALSE(node(parse(R"({"type":"text","text":"a"})"), 1, saturated));
  EXPECT_EQ(saturated.text_bytes_seen, UINT64_MAX);
}

TEST(RichTextSteps, Keys) {
  constexpr std::array<std::string_view, 2> kAllowed = {"type", "content"};
  // Every member name must be in the allowed list. An empty object passes, an unlisted "attrs"
  // fails, and a non-object fails.
  EXPECT_TRUE(keys(json::Value::object(), kAllowed));
  EXPECT_TRUE(keys(parse(R"({"type":"x","content":[]})"), kAllowed));
  EXPECT_FALSE(keys(parse(R"({"type":"x","attrs":{}})"), kAllowed));
  EXPECT_FALSE(keys(parse(R"(["type"])"), kAllowed));
}

TEST(RichTextSteps, IntAttr) {
  struct Case {
    const char* attrs;
    bool expected;
  };
  // Only an object whose single member is the named key holding an integer within the bounds
  // passes. Floats like 2.0, negatives, booleans, extra members, other names and the largest
  // 64-bit unsigned value all fail.
  const std::vector<Case> cases = {
      {R"({"level":1})", true},
      {R"({"level":3})", true},
      {R"({"level":0})", false},
      {R"({"level":4})", false},
      {R"({"level":2.0})", false},
      {R"({"level":-2})", false},
      {R"({"level":true})", false},
      {R"({"depth":2})", false},
      {R"({"level":2,"x":1})", false},
      {R"({})", false},
      {R"([2])", false},
      {R"({"level":18446744073709551615})", false},
  };
  for (const Case& test_case : cases) {
    SCOPED_TRACE(test_case.attrs);
    const json::Value attrs = parse(test_case.attrs);
    EXPECT_EQ(int_attr(&attrs, "level", kMinHeadingLevel, kMaxHeadingLevel), test_case.expected);
  }
  // Missing attrs count as a failure.
  EXPECT_FALSE(int_attr(nullptr, "level", kMinHeadingLevel, kMaxHeadingLevel));
}

TEST(RichTextSteps, MarksAbsentOrEmptyPass) {
  // Absent marks (nullptr) and an empty array pass, but an explicit JSON null does not.
  EXPECT_TRUE(marks(nullptr));
  const json::Value empty = json::Value::array();
  EXPECT_TRUE(marks(&empty));
  const json::Value null_marks = nullptr;
  EXPECT_FALSE(marks(&null_marks));
}

TEST(RichTextMaterial, ValidMaterial) {
  struct Case {
    const char* name;
    const char* material;
    bool expected;
  };
  const char* kRich = R"({"version":1,"doc":{"type":"doc","content":[{"type":"paragraph"}]}})";
  // The same valid rich text is placed on a note, a document and an image, and only the first two
  // kinds may carry it.
  const std::string note = std::string(R"({"kind":"note","body":"","richText":)") + kRich + "}";
  const std::string document = std::string(R"({"kind":"document","richText":)") + kRich + "}";
  const std::string image = std::string(R"({"kind":"image","richText":)") + kRich + "}";
  // richText, when present, must be valid, and the object's kind must allow it. Without richText
  // each of these objects passes.
  const std::vector<Case> cases = {
      {"a note with valid rich text", note.c_str(), true},
      {"a document with valid rich text", document.c_str(), true},
      {"an image with valid rich text", image.c_str(), false},
      {"a note whose rich text is null", R"({"kind":"note","richText":null})", false},
      {"a note with invalid rich text", R"({"kind":"note","richText":{"version":1}})", false},
      {"rich text without a kind", R"({"richText":{"version":1}})", false},
      {"an image without rich text", R"({"kind":"image"})", true},
      {"a note without rich text", R"({"kind":"note","body":"a"})", true},
  };
  for (const Case& test_case : cases) {
    SCOPED_TRACE(test_case.name);
    EXPECT_EQ(valid_material(parse(test_case.material)), test_case.expected);
  }
}

TEST(RichTextEdit, NormalizeEdit) {
  struct Case {
    const char* name;
    std::string key;
    const char* before;  // nullptr: no before-value
    const char* after;
    const char* expected;
  };
  // For an "object/" key, including the bare prefix, a changed body drops a richText that equals
  // the one before. Bodies are compared as JSON, so 1 to 1.0 is a change while null equals
  // missing. Creations, null before-values, other key prefixes and non-object after-values come
  // back unchanged.
  const std::vector<Case> cases = {
      {"a new body with the old rich text drops the rich text", "object/m1",
       R"({"body":"a","richText":{"v":1}})", R"({"body":"b","richText":{"v":1}})",
       R"({"body":"b"})"},
      {"a new body with a new rich text keeps it", "object/m1",
       R"({"body":"a","richText":{"v":1}})", R"({"body":"b","richText":{"v":2}})",
       R"({"body":"b","richText":{"v":2}})"},
      {"an unchanged body keeps the rich text", "object/m1",
       R"({"body":"a","richText":{"v":1},"title":"x"})",
       R"({"body":"a","richText":{"v":1},"title":"y"})",
       R"({"body":"a","richText":{"v":1},"title":"y"})"},
      {"a body added where none was drops the unchanged rich text", "object/m1",
       R"({"richText":{"v":1}})", R"({"body":"b","richText":{"v":1}})", R"({"body":"b"})"},
      {"a body of null equals a missing body", "object/m1", R"({"richText":{"v":1}})",
       R"({"body":null,"richText":{"v":1}})", R"({"body":null,"richText":{"v":1}})"},
      {"a body that went from 1 to 1.0 changed", "object/m1", R"({"body":1,"richText":{"v":1}})",
       R"({"body":1.0,"richText":{"v":1}})", R"({"body":1.0})"},
      {"rich text added with the new body stays", "object/m1", R"({"body":"a"})",
       R"({"body":"b","richText":{"v":1}})", R"({"body":"b","richText":{"v":1}})"},
      {"neither with rich text", "object/m1", R"({"body":"a"})", R"({"body":"b"})",
       R"({"body":"b"})"},
      {"a creation", "object/m1", nullptr, R"({"body":"b","richText":{"v":1}})",
       R"({"body":"b","richText":{"v":1}})"},
      {"a JSON null before-value counts as absent", "object/m1", "null",
       R"({"body":"b","richText":{"v":1}})", R"({"body":"b","richText":{"v":1}})"},
      {"a board key", "board/m1", R"({"body":"a","richText":{"v":1}})",
       R"({"body":"b","richText":{"v":1}})", R"({"body":"b","richText":{"v":1}})"},
      {"the bare prefix without an id", "object/", R"({"body":"a","richText":{"v":1}})",
       R"({"body":"b","richText":{"v":1}})", R"({"body":"b"})"},
      {"a key shorter than the prefix", "object", R"({"body":"a","richText":{"v":1}})",
       R"({"body":"b","richText":{"v":1}})", R"({"body":"b","richText":{"v":1}})"},
      {"an after-value that is not an object", "object/m1", R"({"body":"a"})", R"("b")", R"("b")"},
  };
  for (const Case& test_case : cases) {
    SCOPED_TRACE(test_case.name);
    const json::Value before =
        test_case.before != nullptr ? parse(test_case.before) : json::Value();
    const json::Value after = parse(test_case.after);
    const json::Value normalized =
        normalize_edit(test_case.key, test_case.before != nullptr ? &before : nullptr, after);
    EXPECT_TRUE(test::same_json(normalized, parse(test_case.expected)));
  }
}

TEST(RichTextPlain, ParagraphsHeadingsAndBreaksEndLines) {
  const json::Value value = parse(R"({"version":1,"doc":{"type":"doc","content":[
      {"type":"heading","attrs":{"level":1},"content":[{"type":"text","text":"T"}]},
      {"type":"paragraph","content":[{"type":"text","text":"a"},{"type":"hardBreak"},{"type":"text","text":"b"}]},
      {"type":"bulletList","content":[{"type":"listItem","content":[
        {"type":"paragraph","content":[{"type":"text","text":"c"}]}]}]}]}})");
  // Confirms the input is valid rich text before its plain text is read.
  ASSERT_TRUE(valid(value));
  std::string plain;
  plain_text::append(value.at("doc"), plain);
  // The heading, the paragraph and the list's paragraph each end a line, and the hard break ends
  // one inside the paragraph, giving four lines.
  EXPECT_EQ(plain, "T\na\nb\nc\n");
}

TEST(RichTextPlain, AdjacentTextsRunTogetherAndMarksAreIgnored) {
  const json::Value doc = parse(R"({"type":"doc","content":[
      {"type":"blockquote","content":[{"type":"paragraph","content":[
        {"type":"text","text":"bo","marks":[{"type":"bold"}]},
        {"type":"text","text":"ld","marks":[{"type":"link","attrs":{"href":"https://example.com","title":"t"}}]}]}]},
      {"type":"paragraph"},
      {"type":"taskList","content":[{"type":"taskItem","attrs":{"checked":true},"content":[{"type":"paragraph","content":[{"type":"text","text":"x"}]}]}]}]})");
  // append adds to what the string already holds rather than replacing it.
  std::string plain = "before|";
  plain_text::append(doc, plain);
  // "bo" and "ld" join with no break despite their different marks. The quoted paragraph ends a
  // line, the empty paragraph still ends one, and the task item's text comes through without its
  // checked state.
  EXPECT_EQ(plain, "before|bold\n\nx\n");
}

}  // namespace
}  // namespace mivora::rich_text
