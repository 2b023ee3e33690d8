/*
 * Checks mivora_pdf_text, which walks a PDF's pages and hands each page's UTF-8 text to a C
 * callback, and composed_prefix_length, which shortens UTF-16 text without splitting a character.
 * walk_text passes a Walk as the context with collect as the callback. It then stores the returned
 * status beside the pages collected. The fixture writes its PDFs with test_fixtures::write_pdf
 * into a temporary folder. The cases cover page order, blank pages, early stops, the page-length
 * and page-count caps, and locked or broken files.
 */
#include "platform/pdf_text.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unicode/ustring.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fixtures/media_fixtures.h"
#include "fixtures/temp_folder.h"

namespace mivora::platform::pdf_text {
namespace {

using test::TempFolder;

namespace fs = std::filesystem;

// One callback call as received: its index, a copy of its text, and whether the byte pointer was
// null.
struct PassedPage {
  std::size_t index;
  std::string text;
  bool bytes_null;
};

struct Walk {
  std::vector<PassedPage> pages;
  // SIZE_MAX means the callback never asks to stop.
  std::size_t stop_after_pages = SIZE_MAX;
  // Stays -1 until walk_text stores the real result.
  std::int32_t status = -1;
};

bool collect(void* context, std::size_t index, const std::uint8_t* bytes, std::size_t count) {
  auto* walk = static_cast<Walk*>(context);
  const auto* text = reinterpret_cast<const char*>(bytes);
  // A count of 0 yields an empty string without reading bytes, which is null for a blank page.
  walk->pages.push_back({index, count == 0 ? std::string() : std::string(text, count), bytes == nullptr});
  // Returning false asks the walk to stop. With stop_after_pages 2, the second page makes the size
  // 2, 2 < 2 is false, and no third page follows.
  return walk->pages.size() < walk->stop_after_pages;
}

Walk walk_text(const fs::path& file, std::size_t stop_after_pages = SIZE_MAX) {
  Walk walk;
  walk.stop_after_pages = stop_after_pages;
  walk.status = mivora_pdf_text(file.c_str(), &walk, collect);
  return walk;
}

std::string trimmed_end(std::string text) {
  // For an empty or all-whitespace string find_last_not_of gives npos, and npos + 1 wraps to 0, so
  // everything is erased.
  text.erase(text.find_last_not_of(" \n") + 1);
  return text;
}

std::u16string utf16(const std::string& utf8) {
  // A UTF-8 sequence of n bytes never becomes more than n UTF-16 units, so the input's byte count
  // is enough room.
  std::u16string text(utf8.size(), u'\0');
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8(text.data(), static_cast<int32_t>(text.size()), &length, utf8.data(), static_cast<int32_t>(utf8.size()),
                &status);
  EXPECT_TRUE(U_SUCCESS(status)) << "page text must be valid UTF-8";
  // On failure the result is empty, so a size check by the caller fails as well.
  text.resize(U_SUCCESS(status) ? static_cast<std::size_t>(length) : 0);
  return text;
}

class PdfText : public ::testing::Test {
 protected:
  fs::path pdf(const std::string& name, const std::vector<std::vector<std::string>>& pages,
               test_fixtures::PdfDrawing drawing = {}) {
    const fs::path file = temp_ / name;
    const auto written = test_fixtures::write_pdf(file, pages, drawing);
    EXPECT_TRUE(written) << written.error();
    return file;
  }

  TempFolder temp_;
};

const std::vector<std::string> kFirstPage = {"Field notes, 12 March", "Grüße aus Köln – naïve café",
                                             "Ελληνικά και ελληνικά"};
const std::vector<std::string> kThirdPage = {"Third page: the harbour at dawn"};

TEST_F(PdfText, PassesEveryPageInOrderWithItsText) {
  const Walk walk = walk_text(pdf("notes.pdf", {kFirstPage, {}, kThirdPage}));
  EXPECT_EQ(walk.status, MIVORA_PDF_COMPLETE);
  ASSERT_EQ(walk.pages.size(), 3u);
  for (std::size_t index = 0; index < walk.pages.size(); ++index) EXPECT_EQ(walk.pages[index].index, index);
  // Lines come back joined by newlines; trimmed_end drops trailing spaces and newlines, so only
  // the text itself must match.
  EXPECT_EQ(trimmed_end(walk.pages[0].text), kFirstPage[0] + "\n" + kFirstPage[1] + "\n" + kFirstPage[2]);
  EXPECT_EQ(walk.pages[1].text, "") << "a blank page arrives with a count of 0";
  EXPECT_TRUE(walk.pages[1].bytes_null);
  EXPECT_EQ(trimmed_end(walk.pages[2].text), kThirdPage[0]);
}

TEST_F(PdfText, StopsWhenTheCallbackSaysSo) {
  // Stopping after two pages leaves the third unpassed and marks the walk incomplete.
  const Walk walk = walk_text(pdf("notes.pdf", {kFirstPage, {}, kThirdPage}), 2);
  EXPECT_EQ(walk.status, MIVORA_PDF_INCOMPLETE);
  EXPECT_EQ(walk.pages.size(), 2u);
}

TEST_F(PdfText, CutsALongPageOnACharacterBoundary) {
  // 300 lines of 160 characters, about 48,000 UTF-16 units, in letters of
  // one, two and three UTF-8 bytes.
  std::vector<std::string> lines;
  for (int row = 0; row < 300; ++row) {
    std::string line;
    // Each word is 8 characters, so 20 words make a 160-character line.
    for (int word = 0; word < 20; ++word) line += "abé日ü€xz";
    lines.push_back(line);
  }
  // The 4-point font keeps all 300 lines on the first page, so the file has exactly two pages.
  const Walk walk = walk_text(pdf("long.pdf", {lines, kThirdPage}, {.font_size_points = 4}));
  // Every page is passed, but a cut page alone makes the status incomplete.
  EXPECT_EQ(walk.status, MIVORA_PDF_INCOMPLETE);
  ASSERT_EQ(walk.pages.size(), 2u) << "a cut page does not end the walk";
  // All these characters are single UTF-16 units with no combining marks, so the cut lands exactly
  // on the limit.
  EXPECT_EQ(utf16(walk.pages[0].text).size(), kMaxPageUtf16Units);
  EXPECT_EQ(trimmed_end(walk.pages[1].text), kThirdPage[0]);
}

TEST_F(PdfText, WalksAtMost4096Pages) {
  std::vector<std::vector<std::string>> pages;
  // 5,000 pages is more than the kMaxPages cap.
  for (int page = 0; page < 5'000; ++page) pages.push_back({"Page " + std::to_string(page)});
  const Walk walk = walk_text(pdf("thick.pdf", pages));
  EXPECT_EQ(walk.status, MIVORA_PDF_INCOMPLETE);
  ASSERT_EQ(walk.pages.size(), kMaxPages);
  EXPECT_EQ(walk.pages.back().index, kMaxPages - 1);
  // The last page passed is index 4095, kMaxPages - 1 for the 4096 cap.
  EXPECT_EQ(trimmed_end(walk.pages.back().text), "Page 4095");
}

TEST_F(PdfText, ALockedPdfIsUnreadableAndNeverCalledBack) {
  const fs::path plain = pdf("plain.pdf", {kFirstPage});
  // A user password is needed to open this copy, and the walk supplies none.
  const auto locked = test_fixtures::lock_pdf(plain, temp_ / "locked.pdf", "reader-secret");
  ASSERT_TRUE(locked) << locked.error();
  const Walk walk = walk_text(temp_ / "locked.pdf");
  EXPECT_EQ(walk.status, MIVORA_PDF_UNREADABLE);
  // The failure is reported before any callback runs.
  EXPECT_TRUE(walk.pages.empty());

  // Encrypted with an owner password only, it opens without one.
  const auto owner_only = test_fixtures::lock_pdf(plain, temp_ / "owner-only.pdf", "");
  ASSERT_TRUE(owner_only) << owner_only.error();
  const Walk opened = walk_text(temp_ / "owner-only.pdf");
  EXPECT_EQ(opened.status, MIVORA_PDF_COMPLETE);
  ASSERT_EQ(opened.pages.size(), 1u);
  // Only the first line is compared.
  EXPECT_EQ(trimmed_end(opened.pages[0].text).substr(0, kFirstPage[0].size()), kFirstPage[0]);
}

TEST_F(PdfText, FilesThatAreNoPdfAreUnreadable) {
  const fs::path whole = pdf("whole.pdf", {kFirstPage, kThirdPage});
  std::ifstream in(whole, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The first tenth of a valid file, so a truncated PDF.
  std::ofstream(temp_ / "cut.pdf", std::ios::binary) << bytes.substr(0, bytes.size() / 10);
  std::ofstream(temp_ / "garbage.pdf", std::ios::binary) << std::string(10'000, 'x');
  // A zero-byte file; none.pdf is never created at all.
  std::ofstream(temp_ / "empty.pdf", std::ios::binary);
  for (const fs::path& file : {temp_ / "cut.pdf", temp_ / "garbage.pdf", temp_ / "empty.pdf", temp_ / "none.pdf"}) {
    SCOPED_TRACE(file.string());
    const Walk walk = walk_text(file);
    EXPECT_EQ(walk.status, MIVORA_PDF_UNREADABLE);
    EXPECT_TRUE(walk.pages.empty());
  }
  Walk walk;
  // A null path or a null callback is refused outright as unreadable.
  EXPECT_EQ(mivora_pdf_text(nullptr, &walk, collect), MIVORA_PDF_UNREADABLE);
  EXPECT_EQ(mivora_pdf_text(whole.c_str(), &walk, nullptr), MIVORA_PDF_UNREADABLE);
}

TEST(PdfTextCut, KeepsWholeCharactersAroundTheLimit) {
  struct Case {
    const char* name;
    std::u16string text;
    std::size_t limit;
    std::size_t expected;
  };
  // Two women and a girl joined by two zero-width joiners: three 2-unit emoji plus two 1-unit
  // joiners make 8.
  const std::u16string family = u"\U0001F469\u200D\U0001F469\u200D\U0001F467";  // 8 units, one character
  const std::vector<Case> cases = {
      {"shorter than the limit", u"abc", 5, 3},
      {"limit at a boundary", u"abcdef", 3, 3},
      {"base letter and combining accent", u"abe\u0301z", 3, 4},
      {"several combining marks", u"ae\u0301\u0323\u0307z", 2, 5},
      {"surrogate pair", u"a\U0001F600b", 2, 3},
      {"emoji sequence joined by zero-width joiners", u"a" + family + u"b", 2, 9},
      {"flag of two regional indicators", u"\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7", 5, 8},
      {"carriage return and line feed", u"a\r\nb", 2, 3},
      {"Hangul syllable from jamo", u"a\u1100\u1161\u11A8b", 2, 4},
      {"nothing kept", u"abc", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(composed_prefix_length(c.text, c.limit), c.expected);
  }
}

}  // namespace
}  // namespace mivora::platform::pdf_text
