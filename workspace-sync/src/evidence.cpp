/*
 * Validates the PDF highlights a source revision may carry. valid_pdf_highlights walks the
 * pdfHighlights array and requires unique ids. For each highlight, pdf_rect_count checks the
 * revision and selector kinds, the media hash and the quoted text, then counts rectangles over the
 * selector's own page region and its continuation regions. page_region checks one region: a whole
 * page number, optional offsets and a bounded list of rectangles within the page. The counts are
 * summed across highlights to bound the whole revision.
 */
#include "mivora/evidence.h"

#include <optional>
#include <string_view>
#include <unordered_set>

#include "evidence_values.h"
#include "mivora/json_lookup.h"
#include "mivora/media.h"

namespace mivora::evidence {
namespace {

using evidence_values::WhiteSpace;
using json_lookup::member;
using json_lookup::string_of;

bool highlight_id(std::string_view text) {
  return evidence_values::document_id(text, kMaxHighlightIdLength);
}

// Rectangle members are fractions of the page size from 0 to 1 inclusive; a missing or non-number
// member fails.
bool page_fraction(const json::Value* value) {
  return value != nullptr && value->is_number() && value->get<double>() >= 0 &&
         value->get<double>() <= 1;
}

bool valid_rect(const json::Value& rect) {
  const json::Value* x = member(rect, "x");
  const json::Value* y = member(rect, "y");
  const json::Value* w = member(rect, "w");
  const json::Value* h = member(rect, "h");
  if (!page_fraction(x) || !page_fraction(y) || !page_fraction(w) || !page_fraction(h)) {
    return false;
  }
  const double width = w->get<double>();
  const double height = h->get<double>();
  // Width and height must be positive, and the far edges x + w and y + h are compared with
  // kPageEdgeTolerance rather than with 1.
  return width > 0 && height > 0 && x->get<double>() + width <= kPageEdgeTolerance &&
         y->get<double>() + height <= kPageEdgeTolerance;
}

bool valid_offsets(const json::Value& region) {
  const auto found = region.find("offsets");
  // Offsets are optional. When present, both ends must be whole numbers up to kMaxSafeInteger with
  // start strictly below end, so a range from 4 to 4 fails.
  if (found == region.end()) return true;
  const json::Value* start = member(*found, "start");
  const json::Value* end = member(*found, "end");
  if (start == nullptr || end == nullptr) return false;
  const auto max = static_cast<double>(evidence_values::kMaxSafeInteger);
  const std::optional<double> first = evidence_values::whole_value(*start, max);
  const std::optional<double> last = evidence_values::whole_value(*end, max);
  return first && last && *first < *last;
}

// The page of each continuation region, after the selector's own page p0:
// strictly increasing and at most p0 + kMaxFollowingPages.
std::optional<std::size_t> continuation_rect_count(const json::Value& selector,
                                                   std::uint32_t first_page) {
  const auto found = selector.find("continuation");
  // No continuation member adds no rectangles; a present one must be a non-empty array no longer
  // than kMaxContinuationRegions.
  if (found == selector.end()) return 0;
  const json::Value& regions = *found;
  if (!regions.is_array() || regions.empty() || regions.size() > kMaxContinuationRegions) {
    return std::nullopt;
  }
  std::size_t rect_count = 0;
  std::uint32_t previous_page = first_page;
  for (const json::Value& region : regions) {
    const std::optional<PageRegion> next = page_region(region);
    // With the selector on page 3, continuation pages 4 then 5 pass, while 4 then 4, or a page of
    // 2, fail.
    if (!next || next->page <= previous_page || next->page > first_page + kMaxFollowingPages) {
      return std::nullopt;
    }
    rect_count += next->rect_count;
    previous_page = next->page;
  }
  return rect_count;
}

}  // namespace

std::optional<PageRegion> page_region(const json::Value& region) {
  if (!region.is_object()) return std::nullopt;
  const json::Value* page = member(region, "page");
  const std::optional<double> page_index =
      page == nullptr ? std::nullopt : evidence_values::whole_value(*page, kMaxPdfPage);
  if (!page_index || !valid_offsets(region)) return std::nullopt;
  const json::Value* rects = member(region, "rects");
  if (rects == nullptr || !rects->is_array() || rects->empty() || rects->size() > kMaxRegionRects) {
    return std::nullopt;
  }
  for (const json::Value& rect : *rects) {
    if (!valid_rect(rect)) return std::nullopt;
  }
  return PageRegion{static_cast<std::uint32_t>(*page_index), rects->size()};
}

// The selector is itself the first page region, and its continuation regions add their rectangles
// to its own.
std::optional<std::size_t> pdf_rect_count(const json::Value& revision, const json::Value& selector,
                                          std::string_view text) {
  if (!json_lookup::is_string(member(revision, "kind"), "pdf") ||
      !json_lookup::is_string(member(selector, "kind"), "pdf")) {
    return std::nullopt;
  }
  const std::optional<std::string_view> media_hash = string_of(member(revision, "mediaHash"));
  if (!media_hash || !media::valid_hash(*media_hash)) return std::nullopt;
  // The text must hold a character outside the string-trim white space and must be valid UTF-8 of
  // at most kMaxHighlightTextUnits UTF-16 units.
  if (!nonblank(text) || !evidence_values::within_utf16(text, kMaxHighlightTextUnits)) {
    return std::nullopt;
  }
  const std::optional<PageRegion> first = page_region(selector);
  if (!first) return std::nullopt;
  const std::optional<std::size_t> following = continuation_rect_count(selector, first->page);
  if (!following) return std::nullopt;
  return first->rect_count + *following;
}

bool valid_pdf_highlights(const json::Value& revision) {
  const json::Value* highlights = member(revision, "pdfHighlights");
  // A revision without pdfHighlights passes; one that has it must be a pdf revision.
  if (highlights == nullptr) return true;
  if (!highlights->is_array() || !json_lookup::is_string(member(revision, "kind"), "pdf") ||
      highlights->size() > kMaxPdfHighlights) {
    return false;
  }
  // A repeated id fails; the set holds views into the revision's own strings.
  std::unordered_set<std::string_view> ids_seen;
  std::size_t total_rects = 0;
  for (const json::Value& highlight : *highlights) {
    const std::optional<std::string_view> id = string_of(member(highlight, "id"));
    if (!id || !highlight_id(*id) || !ids_seen.insert(*id).second) return false;
    const std::optional<std::string_view> text = string_of(member(highlight, "text"));
    const json::Value* selector = member(highlight, "selector");
    if (!text || selector == nullptr) return false;
    const std::optional<std::size_t> rect_count = pdf_rect_count(revision, *selector, *text);
    if (!rect_count) return false;
    total_rects += *rect_count;
    // The running total is checked after each highlight, so the walk stops at the first one that
    // takes the revision past kMaxRevisionRects.
    if (total_rects > kMaxRevisionRects) return false;
  }
  return true;
}

bool nonblank(std::string_view text) {
  return evidence_values::nonblank(text, WhiteSpace::kStringTrim);
}

}  // namespace mivora::evidence
