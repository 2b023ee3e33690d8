/*
 * Extracts a PDF's text page by page with poppler and hands each page to a C callback as UTF-8.
 * walk opens the document, limits the page count to kMaxPages, and drops each page's trailing form
 * feed. It cuts the page text to kMaxPageUtf16Units at a grapheme-cluster boundary, found with an
 * ICU character break iterator, then converts it with lone surrogates replaced by U+FFFD. A single
 * UTF-8 buffer is reused for every page. mivora_pdf_text catches exceptions and reports INCOMPLETE
 * when at least one page was already passed.
 */
#include "platform/pdf_text.h"

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-page.h>
#include <unicode/ubrk.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <memory>
#include <string>

namespace mivora::platform::pdf_text {
namespace {

// A UTF-16 unit becomes at most 3 UTF-8 bytes (a surrogate pair, 2 units,
// becomes 4).
constexpr std::size_t kUtf8BytesPerUtf16Unit = 3;
constexpr UChar32 kReplacementCharacter = 0xFFFD;
// poppler's text output ends each page with a form feed, a page separator
// of the text file it was made for and not text of the page.
constexpr char16_t kPageSeparator = u'\f';

struct BreakIteratorCloser {
  void operator()(UBreakIterator* iterator) const { ubrk_close(iterator); }
};

// Without a break iterator, at least a surrogate pair stays whole.
std::size_t code_point_prefix_length(std::u16string_view text, std::size_t limit) {
  // Preconditions: 0 < limit < text.size(), which composed_prefix_length ensures, so text[limit]
  // exists. For example, with limit 5, a lead unit at index 4 and a trail unit at index 5 give 6.
  const bool splits_pair = U16_IS_LEAD(text[limit - 1]) && U16_IS_TRAIL(text[limit]);
  return splits_pair ? limit + 1 : limit;
}

std::u16string_view page_text_view(const poppler::ustring& text) {
  // A view of poppler's 16-bit units; it stays valid only while `text` lives, which in walk is the
  // loop body.
  std::u16string_view view(reinterpret_cast<const char16_t*>(text.data()), text.size());
  if (!view.empty() && view.back() == kPageSeparator) view.remove_suffix(1);
  return view;
}

// Lossy: an unpaired surrogate becomes U+FFFD.
bool append_utf8(std::u16string_view text, std::string& utf8) {
  // Sizes the buffer for the worst case before the conversion, then shrinks it to the bytes
  // written. For example, 10 units get 30 bytes and ASCII ends at 10. This also discards the
  // previous page's bytes, and empty text leaves an empty buffer.
  utf8.resize(text.size() * kUtf8BytesPerUtf16Unit);
  if (text.empty()) return true;
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strToUTF8WithSub(utf8.data(), static_cast<int32_t>(utf8.size()), &length, text.data(),
                     static_cast<int32_t>(text.size()), kReplacementCharacter, nullptr, &status);
  if (U_FAILURE(status)) return false;
  utf8.resize(static_cast<std::size_t>(length));
  return true;
}

std::int32_t walk(const char* path, void* context, mivora_pdf_page_callback on_page, bool& page_passed) {
  const std::unique_ptr<poppler::document> document(poppler::document::load_from_file(path));
  if (!document || document->is_locked()) return MIVORA_PDF_UNREADABLE;
  const int page_count = document->pages();
  if (page_count <= 0) return MIVORA_PDF_UNREADABLE;
  // For example, 5,000 pages pass only the first 4,096, and the walk ends INCOMPLETE even when
  // every page was whole.
  bool truncated = static_cast<std::size_t>(page_count) > kMaxPages;
  const std::size_t pages = std::min(static_cast<std::size_t>(page_count), kMaxPages);
  std::string utf8;
  for (std::size_t index = 0; index < pages; ++index) {
    const std::unique_ptr<poppler::page> page(document->create_page(static_cast<int>(index)));
    const poppler::ustring text =
        page ? page->text(poppler::rectf(), poppler::page::non_raw_non_physical_layout) : poppler::ustring();
    const std::u16string_view whole = page_text_view(text);
    const std::size_t kept = composed_prefix_length(whole, kMaxPageUtf16Units);
    truncated = truncated || kept < whole.size();
    // A page whose conversion fails is passed as empty instead of ending the walk.
    if (!append_utf8(whole.substr(0, kept), utf8)) utf8.clear();
    const auto* bytes = utf8.empty() ? nullptr : reinterpret_cast<const std::uint8_t*>(utf8.data());
    // Set before the callback, so an exception from a later page makes mivora_pdf_text report
    // INCOMPLETE rather than UNREADABLE.
    page_passed = true;
    if (!on_page(context, index, bytes, utf8.size())) return MIVORA_PDF_INCOMPLETE;
  }
  return truncated ? MIVORA_PDF_INCOMPLETE : MIVORA_PDF_COMPLETE;
}

}  // namespace

std::size_t composed_prefix_length(std::u16string_view text, std::size_t limit) {
  if (text.size() <= limit) return text.size();
  if (limit == 0) return 0;
  UErrorCode status = U_ZERO_ERROR;
  const std::unique_ptr<UBreakIterator, BreakIteratorCloser> characters(
      ubrk_open(UBRK_CHARACTER, "", text.data(), static_cast<int32_t>(text.size()), &status));
  if (U_FAILURE(status) || !characters) return code_point_prefix_length(text, limit);
  const auto offset = static_cast<int32_t>(limit);
  // If the break iterator cannot be built, the cut keeps only surrogate pairs whole. Otherwise,
  // when limit falls inside a cluster such as "e" followed by a combining accent, the cut moves to
  // the next boundary after it. UBRK_DONE means no boundary follows, so the whole text is kept.
  if (ubrk_isBoundary(characters.get(), offset)) return limit;
  const int32_t next = ubrk_following(characters.get(), offset);
  return next == UBRK_DONE ? text.size() : static_cast<std::size_t>(next);
}

}  // namespace mivora::platform::pdf_text

std::int32_t mivora_pdf_text(const char* path, void* context, mivora_pdf_page_callback on_page) {
  // No document is opened and no callback made; the result is UNREADABLE.
  if (path == nullptr || on_page == nullptr) return MIVORA_PDF_UNREADABLE;
  bool page_passed = false;
  try {
    return mivora::platform::pdf_text::walk(path, context, on_page, page_passed);
  } catch (...) {
    return page_passed ? MIVORA_PDF_INCOMPLETE : MIVORA_PDF_UNREADABLE;
  }
}
