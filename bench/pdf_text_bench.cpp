// Page text of a 300-page PDF: mivora_pdf_text against poppler's own
// pdftotext run as a process on the same file. Both use poppler's text
// extraction, so the figure shows what the per-page walk and the UTF-16 cut
// cost on top of it (pdftotext also pays for process start and writing).
//
//   pdf_text_bench [pages]
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "../tests/fixtures/media_fixtures.h"
#include "bench_support.h"
#include "platform/pdf_text.h"

namespace {

namespace fs = std::filesystem;
using mivora::bench::median;
using mivora::bench::time_ms;

constexpr int kDefaultPages = 300;
constexpr int kLinesPerPage = 50;
constexpr int kWordsPerLine = 12;
constexpr int kRuns = 5;
constexpr double kFontSizePoints = 9;

const std::vector<std::string> kWords = {
    "harbour", "ledger",  "witness",  "archive", "Köln",    "naïve",  "café",    "river",
    "signal",  "margin",  "évidence", "tide",    "quarry",  "Ελλάδα", "lantern", "north",
    "basin",   "charter", "survey",   "ferry",   "granite", "ember",  "delta",   "orchard",
};

// Deterministic prose: the same file on every run and machine.
std::vector<std::vector<std::string>> prose(int pages) {
  // xorshift32 from a fixed nonzero seed gives the same word sequence on every run; a state of
  // zero would stay zero forever.
  std::uint32_t state = 2463534242u;
  auto next_word = [&state]() -> const std::string& {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    // The draw picks one of the 24 words by taking it modulo the list size.
    return kWords[state % kWords.size()];
  };
  std::vector<std::vector<std::string>> document(static_cast<std::size_t>(pages));
  for (auto& page : document) {
    for (int row = 0; row < kLinesPerPage; ++row) {
      std::string line;
      // Twelve words joined by single spaces, with no leading or trailing space.
      for (int word = 0; word < kWordsPerLine; ++word) line += (word == 0 ? "" : " ") + next_word();
      page.push_back(line);
    }
  }
  return document;
}

struct Extracted {
  std::size_t pages = 0;
  std::size_t bytes = 0;
};

// Called once per extracted page; it ignores the page index and the text bytes, adds up pages and
// byte counts, and answers true on every page.
bool count_page(void* context, std::size_t, const std::uint8_t*, std::size_t count) {
  auto* extracted = static_cast<Extracted*>(context);
  ++extracted->pages;
  extracted->bytes += count;
  return true;
}

bool run_pdftotext(const fs::path& pdf, const fs::path& text) {
  return mivora::bench::run_tool({"pdftotext", "-q", "-enc", "UTF-8", pdf.string(), text.string()});
}

}  // namespace

int main(int argc, char** argv) {
  // atoi gives 0 for text that is not a number, and the max turns that or any negative count into
  // 1 page, so "abc" runs on one page.
  const int pages = argc > 1 ? std::max(1, std::atoi(argv[1])) : kDefaultPages;
  // mkdtemp replaces the trailing XXXXXX in place, which is why the pattern is kept in a mutable
  // string.
  std::string pattern = (fs::temp_directory_path() / "mivora-pdf-bench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    std::fprintf(stderr, "cannot make a temporary folder\n");
    return 1;
  }
  const fs::path folder = pattern;
  const fs::path pdf = folder / "document.pdf";
  const fs::path text = folder / "document.txt";
  const auto written = mivora::test_fixtures::write_pdf(pdf, prose(pages), {.font_size_points = kFontSizePoints});
  if (!written) {
    std::fprintf(stderr, "%s\n", written.error().c_str());
    return 1;
  }

  Extracted extracted;
  std::vector<double> routine_runs;
  std::vector<double> tool_runs;
  // This first run is not timed; if it fails, the loop never starts and the missing-tool message
  // is printed instead.
  bool tool_ok = run_pdftotext(pdf, text);  // warms the file cache for both
  // The two sides alternate within each run so that both meet the same load; the loop stops early
  // as soon as pdftotext fails.
  for (int run = 0; run < kRuns && tool_ok; ++run) {
    // Reset before each run, so the counts printed later are those of the last run only.
    extracted = {};
    std::int32_t status = 0;
    routine_runs.push_back(time_ms([&] { status = mivora_pdf_text(pdf.c_str(), &extracted, count_page); }));
    if (status != MIVORA_PDF_COMPLETE) {
      std::fprintf(stderr, "mivora_pdf_text answered %d\n", status);
      return 1;
    }
    // tool_ok is overwritten on each run, so only the latest pdftotext result decides whether the
    // loop goes on.
    tool_runs.push_back(time_ms([&] { tool_ok = run_pdftotext(pdf, text); }));
  }
  if (!tool_ok) {
    std::fprintf(stderr, "pdftotext failed or is missing (Debian package: poppler-utils)\n");
    return 1;
  }
  const double routine_ms = median(routine_runs);
  const double tool_ms = median(tool_runs);
  mivora::bench::print_machine_load();
  std::printf("PDF: %d pages, %ju bytes\n", pages, static_cast<std::uintmax_t>(fs::file_size(pdf)));
  std::printf("mivora_pdf_text  %9.1f ms  (median of %d)  %zu pages, %zu bytes of text\n", routine_ms, kRuns,
              extracted.pages, extracted.bytes);
  std::printf("pdftotext        %9.1f ms  (median of %d)  %ju bytes of text\n", tool_ms, kRuns,
              static_cast<std::uintmax_t>(fs::file_size(text)));
  // A ratio above 1 means mivora_pdf_text took longer than the pdftotext process.
  std::printf("ratio            %9.2f  (mivora_pdf_text / pdftotext)\n", routine_ms / tool_ms);
  // Divides by the requested page count, not by the pages the callback counted.
  std::printf("per page         %9.2f ms  against %.2f ms\n", routine_ms / pages, tool_ms / pages);
  // The error_code overload keeps a failed removal from throwing.
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  return 0;
}
