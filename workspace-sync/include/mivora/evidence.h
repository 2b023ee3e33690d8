// The highlights a reader keeps in a PDF revision, and the PDF places they
// and excerpts point at: a page region of rectangles, optionally continued on
// up to two following pages.
//
// Contract:
//   - Pure checks of JSON values: they answer, never repair, never fail, and
//     read nothing but their arguments; any thread may call them.
//   - A region's page, its text offsets and its rectangle bounds are read by
//     value, so the page 3.0 is the page 3.
//   - Lengths count UTF-16 code units. A text is blank when it holds only the
//     white space of the front end's string trim (U+FEFF counts, U+0085 does
//     not), so both sides agree on every highlight. A string that is not
//     valid UTF-8 (only possible for values built in code) never passes.
//   - One pass with early exit; the only memory used is the set of highlight
//     ids seen.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "mivora/json_fwd.h"

namespace mivora::evidence {

inline constexpr std::uint32_t kMaxPdfPage = 99'999;  // 0-based page index
inline constexpr std::size_t kMaxRegionRects = 250;
inline constexpr std::size_t kMaxContinuationRegions = 2;
// How far past the first page a highlight may reach: three pages in all.
inline constexpr std::uint32_t kMaxFollowingPages = 2;
// Rectangles are fractions of the page; rounding in the reader may push an
// edge a little past it.
inline constexpr double kPageEdgeTolerance = 1.00001;
inline constexpr std::size_t kMaxHighlightTextUnits = 12'000;
inline constexpr std::size_t kMaxPdfHighlights = 500;
inline constexpr std::size_t kMaxRevisionRects = 6'000;
inline constexpr std::size_t kMaxHighlightIdLength = 100;

struct PageRegion {
  std::uint32_t page = 0;
  std::size_t rect_count = 0;

  bool operator==(const PageRegion&) const = default;
};

// The page and the number of rectangles of a valid region: an object whose
// "page" is a whole number up to kMaxPdfPage, whose "offsets" is absent or
// {"start", "end"} of whole numbers in the safe range with start < end, and
// whose "rects" holds 1 to kMaxRegionRects rectangles {"x", "y", "w", "h"}
// of numbers in [0, 1] with w, h > 0 and x + w, y + h within the page.
// Nothing for any other value.
std::optional<PageRegion> page_region(const json::Value& region);

// The number of rectangles of the selector and its continuation regions,
// when the revision is a "pdf" revision whose "mediaHash" is a media hash,
// the selector a "pdf" selector on a valid region continued by one or two
// valid regions on strictly later pages at most kMaxFollowingPages past its
// own, and the text not blank and at most kMaxHighlightTextUnits long.
// Nothing otherwise.
std::optional<std::size_t> pdf_rect_count(const json::Value& revision, const json::Value& selector,
                                          std::string_view text);

// True when the revision has no "pdfHighlights", or is a "pdf" revision whose
// "pdfHighlights" is an array of at most kMaxPdfHighlights entries, each an
// object with a graph id "id" not used by an earlier entry, a string "text"
// and a "selector" valid with that text, and whose selectors hold at most
// kMaxRevisionRects rectangles in all.
bool valid_pdf_highlights(const json::Value& revision);

// True when the text holds a character other than white space.
bool nonblank(std::string_view text);

}  // namespace mivora::evidence
