/*
 * Tests the PDF evidence checks page_region, pdf_rect_count, valid_pdf_highlights and nonblank.
 * Shared vectors cover most cases. Builder helpers make a minimal PDF revision with a media hash
 * of the required length and highlights of a chosen size, so that each limit can be probed exactly
 * at its value and one past it.
 */
#include "mivora/evidence.h"

#include <gtest/gtest.h>

#include <string>

#include "evidence_vectors.h"
#include "mivora/json.h"

namespace mivora::evidence {
namespace {

using test::native_expectation;
using test::vector_cases;

const std::string kPdfHash(media::kMediaHashLength, 'a');
constexpr std::string_view kEmoji = "\xF0\x9F\x98\x80";  // U+1F600, two UTF-16 units
constexpr std::string_view kInvalidUtf8 = "\xC3\x28";

json::Value rect() { return {{"x", 0.1}, {"y", 0.1}, {"w", 0.5}, {"h", 0.05}}; }

// Every rectangle is the same, so only the count matters.
json::Value rects(std::size_t count) { return json::Value(json::Value::array_t(count, rect())); }

json::Value selector(std::size_t rect_count = 1) {
  return {{"kind", "pdf"}, {"page", 0}, {"rects", rects(rect_count)}};
}

json::Value pdf_revision() { return {{"kind", "pdf"}, {"mediaHash", kPdfHash}}; }

json::Value highlight(const std::string& id, std::size_t rect_count = 1) {
  return {{"id", id}, {"text", "Quoted words"}, {"selector", selector(rect_count)}};
}

json::Value with_highlights(json::Value highlights) {
  json::Value revision = pdf_revision();
  revision["pdfHighlights"] = std::move(highlights);
  return revision;
}

// `count` highlights of `rects_each` rectangles, with distinct ids.
json::Value highlights(std::size_t count, std::size_t rects_each = 1) {
  json::Value list = json::Value::array();
  for (std::size_t index = 0; index < count; ++index) {
    // The ids h0, h1 and so on keep entries distinct, so only the count and rectangle limits can
    // refuse them.
    list.push_back(highlight("h" + std::to_string(index), rects_each));
  }
  return list;
}

TEST(PageRegion, SharedVectors) {
  for (const auto& vector_case :
       vector_cases("evidence/page_region.json", "evidence::page_region")) {
    const std::optional<PageRegion> region = page_region(vector_case.input);
    const json::Value& expected = native_expectation(vector_case.expected);
    // A null expectation means no region; otherwise both the page and the rectangle count are
    // checked.
    if (expected.is_null()) {
      EXPECT_FALSE(region.has_value()) << vector_case.name;
      continue;
    }
    ASSERT_TRUE(region.has_value()) << vector_case.name;
    EXPECT_EQ(region->page, expected["page"].get<std::uint32_t>()) << vector_case.name;
    EXPECT_EQ(region->rect_count, expected["rects"].get<std::size_t>()) << vector_case.name;
  }
}

TEST(PageRegion, HoldsUpTo250Rectangles) {
  json::Value region = {{"page", 2}, {"rects", rects(kMaxRegionRects)}};
  // kMaxRegionRects rectangles pass, and one more is refused.
  EXPECT_EQ(page_region(region), (PageRegion{2, kMaxRegionRects}));
  region["rects"] = rects(kMaxRegionRects + 1);
  EXPECT_FALSE(page_region(region));
}

TEST(PdfRectCount, SharedVectors) {
  for (const auto& vector_case :
       vector_cases("evidence/pdf_rect_count.json", "evidence::pdf_rect_count")) {
    const json::Value& input = vector_case.input;
    const std::optional<std::size_t> count = pdf_rect_count(
        input["revision"], input["selector"], input["text"].get_ref<const std::string&>());
    const json::Value& expected = native_expectation(vector_case.expected);
    if (expected.is_null()) {
      EXPECT_FALSE(count.has_value()) << vector_case.name;
    } else {
      EXPECT_EQ(count, expected.get<std::size_t>()) << vector_case.name;
    }
  }
}

TEST(PdfRectCount, TextLengthCountsUtf16Units) {
  const std::string longest(kMaxHighlightTextUnits, 'x');
  // kMaxHighlightTextUnits ASCII bytes fit exactly, at one unit each.
  EXPECT_EQ(pdf_rect_count(pdf_revision(), selector(), longest), 1U);
  const std::string pair_past_limit =
      std::string(kMaxHighlightTextUnits - 1, 'x') + std::string(kEmoji);
  // This text has kMaxHighlightTextUnits code points but is one unit over, since the emoji is a
  // surrogate pair, so length is measured in UTF-16 units, not code points.
  EXPECT_FALSE(pdf_rect_count(pdf_revision(), selector(), pair_past_limit));
  // Text that is not valid UTF-8 has no length and is refused.
  EXPECT_FALSE(pdf_rect_count(pdf_revision(), selector(), std::string(kInvalidUtf8)));
}

TEST(ValidPdfHighlights, SharedVectors) {
  for (const auto& vector_case :
       vector_cases("evidence/valid_pdf_highlights.json", "evidence::valid_pdf_highlights")) {
    EXPECT_EQ(valid_pdf_highlights(vector_case.input), test::expected_validity(vector_case))
        << vector_case.name;
  }
}

TEST(ValidPdfHighlights, CountLimits) {
  // kMaxPdfHighlights entries pass; one more is refused.
  EXPECT_TRUE(valid_pdf_highlights(with_highlights(highlights(kMaxPdfHighlights))));
  EXPECT_FALSE(valid_pdf_highlights(with_highlights(highlights(kMaxPdfHighlights + 1))));
}

TEST(ValidPdfHighlights, RectangleTotalCountsContinuations) {
  constexpr std::size_t kRectsEach = 200;
  constexpr std::size_t kHighlightsAtLimit = kMaxRevisionRects / kRectsEach;  // 30
  // These highlights carry kHighlightsAtLimit times kRectsEach rectangles, which must be accepted.
  json::Value at_limit = highlights(kHighlightsAtLimit, kRectsEach);
  EXPECT_TRUE(valid_pdf_highlights(with_highlights(at_limit)));

  json::Value one_over = at_limit;
  // Adding one rectangle on a continuation page makes the revision refused, so continuation
  // rectangles count toward the total.
  one_over[0]["selector"]["continuation"] = {{{"page", 1}, {"rects", rects(1)}}};
  EXPECT_FALSE(valid_pdf_highlights(with_highlights(one_over)));
}

TEST(ValidPdfHighlights, DeeplyNestedSelectorIsRefused) {
  constexpr std::size_t kNestingDepth = json::kMaxJsonDepth - 4;
  json::Value nested = json::Value::array();
  for (std::size_t depth = 0; depth < kNestingDepth; ++depth) {
    nested = json::Value::array({nested});
  }
  // The nested arrays sit under the revision, the highlight list, the entry and the selector, and
  // the whole value must be refused.
  json::Value entry = highlight("h1");
  entry["selector"]["rects"] = nested;
  EXPECT_FALSE(valid_pdf_highlights(with_highlights(json::Value::array({entry}))));
}

TEST(Nonblank, UsesTheWhiteSpaceOfTheStringTrim) {
  const struct {
    std::string_view text;
    bool expected;
  } cases[] = {
      {"", false},
      {" \t\n\v\f\r", false},
      {"\xC2\xA0\xE2\x80\x80\xE2\x80\x8A\xE3\x80\x80", false},  // U+00A0 U+2000 U+200A U+3000
      {"\xEF\xBB\xBF", false},                                  // U+FEFF
      {"\xC2\x85", true},                                       // U+0085
      {" a ", true},
      {"\xE2\x80\x8B", true},  // U+200B zero width space is not white space
      {kEmoji, true},
      {"a\xC3\x28", false},  // invalid UTF-8 after a letter
  };
  for (const auto& test_case : cases) {
    // Blank means empty or only trim white space: ASCII white space, several Unicode spaces and
    // U+FEFF are blank, while U+0085 and U+200B count as content, and invalid UTF-8 gives false
    // even after a letter.
    EXPECT_EQ(nonblank(test_case.text), test_case.expected) << json::serialize(test_case.text);
  }
}

}  // namespace
}  // namespace mivora::evidence
