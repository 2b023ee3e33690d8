// The text of a PDF file, page by page, over poppler.
//
// Contract:
//   - A plain C function: it never throws, keeps no state and may run on
//     several threads at once (each call opens its own document).
//   - Pages are handed to the callback in order, indexes rising by one from
//     0, each page whole or cut (never split inside a character or a
//     combining sequence); a page without text arrives with a count of 0.
//   - Memory stays bounded by one page's text: nothing is kept between pages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" {

// Called once per page with UTF-8 bytes (not NUL-terminated, valid only
// during the call; null when `count` is 0). Answers true to go on with the
// next page, false to stop the walk.
typedef bool (*mivora_pdf_page_callback)(void* context, std::size_t page_index, const std::uint8_t* bytes,
                                         std::size_t count);

enum mivora_pdf_text_status : std::int32_t {
  MIVORA_PDF_UNREADABLE = 0,  // no document, a locked one, or no pages: no call was made
  MIVORA_PDF_COMPLETE = 1,    // every page was passed whole
  MIVORA_PDF_INCOMPLETE = 2,  // more than 4,096 pages, a page cut, or the callback stopped it
};

// `path` is the file's name as the file system takes it (bytes up to the NUL).
std::int32_t mivora_pdf_text(const char* path, void* context, mivora_pdf_page_callback on_page);
}

namespace mivora::platform::pdf_text {

inline constexpr std::size_t kMaxPages = 4'096;
inline constexpr std::size_t kMaxPageUtf16Units = 32'768;

// The length of the shortest run of whole user-perceived characters
// (grapheme clusters) that covers the first `limit` UTF-16 units of `text`:
// `limit` itself at a character boundary, a little more inside a character,
// the whole text when it is not longer than `limit`.
std::size_t composed_prefix_length(std::u16string_view text, std::size_t limit);

}  // namespace mivora::platform::pdf_text
