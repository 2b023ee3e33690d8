/*
 * Checks extract, which runs a PDF walk in a separate worker program, relays its pages to a
 * callback, and reports an outcome, a status and a reason. The fixture draws a three-page PDF
 * whose middle page is blank. marked copies that file and appends a line naming an act, which the
 * test worker beside this test binary acts out. The cases cover the real program's worker mode, a
 * callback that stops the walk, and a file that is not a PDF. A table of misbehaviours is each
 * expected to be classed as Crashed or NotStarted, always with an unreadable status.
 */
#include "platform/pdf_worker.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fixtures/media_fixtures.h"
#include "fixtures/temp_folder.h"

namespace mivora::platform::pdf_worker {
namespace {

namespace fs = std::filesystem;

// Short enough that a hung worker ends the test soon; only workers that
// stopped sending for good run into it.
constexpr std::chrono::milliseconds kShortHang{300};
// For a worker that crashes or burns its CPU time, however slowly a loaded
// machine lets it get there.
constexpr std::chrono::milliseconds kLongHang{120'000};
// Under this 2 GiB cap, the "hog" act is expected to end by SIGABRT.
constexpr std::uint64_t kSmallAddressSpace = 2ULL * 1024 * 1024 * 1024;
// Under a one-second CPU limit, the "spin" act is expected to end by SIGXCPU.
constexpr std::uint64_t kOneCpuSecond = 1;

// /proc/self/exe resolves to this test binary, so helpers are found in its folder whatever the
// working directory.
fs::path beside_tests(const char* name) { return fs::read_symlink("/proc/self/exe").parent_path() / name; }

fs::path test_worker() { return beside_tests("pdf_index_crash_child"); }

struct Collected {
  std::vector<std::pair<std::size_t, std::string>> pages;
  std::size_t stop_after = SIZE_MAX;
};

bool collect(void* context, std::size_t page_index, const std::uint8_t* bytes, std::size_t count) {
  auto& collected = *static_cast<Collected*>(context);
  collected.pages.emplace_back(page_index, std::string(reinterpret_cast<const char*>(bytes), count));
  // Returns false once stop_after pages have been collected.
  return collected.pages.size() < collected.stop_after;
}

class PdfWorkerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // An empty path means the temporary folder was not made.
    ASSERT_FALSE(folder_.path().empty());
    ASSERT_TRUE(fs::exists(test_worker())) << test_worker();
    const auto written = test_fixtures::write_pdf(pdf(), {{"Heath and moor"}, {}, {"Curlew calls"}});
    // error() is read only when writing failed.
    ASSERT_TRUE(written) << (written ? "" : written.error());
  }

  fs::path pdf() const { return folder_.path() / "drawn.pdf"; }

  // A copy of the drawn PDF that the test worker misbehaves on.
  std::string marked(const std::string& act) const {
    const fs::path copy = folder_.path() / (act + ".pdf");
    // Overwriting lets the same act be marked again.
    fs::copy_file(pdf(), copy, fs::copy_options::overwrite_existing);
    // The line is appended after the PDF's own bytes.
    std::ofstream(copy, std::ios::app) << "%test-worker:" << act << "\n";
    return copy.string();
  }

  test::TempFolder folder_;
};

TEST_F(PdfWorkerTest, TheProgramsOwnWorkerModePassesEveryPageWithinItsDefaultLimits) {
  const fs::path program = beside_tests("mivora");
  ASSERT_TRUE(fs::exists(program)) << program;
  Options options;
  options.program = program;
  Collected collected;
  // Only the program is set, so every other limit keeps its default.
  const Walk run = extract(options, pdf().string(), &collected, collect);
  EXPECT_EQ(run.outcome, Outcome::Finished) << run.reason;
  EXPECT_EQ(run.status, MIVORA_PDF_COMPLETE);
  ASSERT_EQ(collected.pages.size(), 3u);
  EXPECT_NE(collected.pages[0].second.find("Heath and moor"), std::string::npos);
  // The blank page arrives as index 1 with empty text.
  EXPECT_EQ(collected.pages[1], (std::pair<std::size_t, std::string>{1, ""}));
  EXPECT_NE(collected.pages[2].second.find("Curlew"), std::string::npos);
}

TEST_F(PdfWorkerTest, ACallbackThatStopsTheWalkEndsTheWorkerAsIncomplete) {
  Options options;
  options.program = test_worker();
  Collected collected;
  collected.stop_after = 1;
  // Stopping after one page gives Stopped with an incomplete status, and no second page is passed.
  const Walk run = extract(options, pdf().string(), &collected, collect);
  EXPECT_EQ(run.outcome, Outcome::Stopped);
  EXPECT_EQ(run.status, MIVORA_PDF_INCOMPLETE);
  EXPECT_EQ(collected.pages.size(), 1u);
}

TEST_F(PdfWorkerTest, AFileThatIsNoPdfIsUnreadableNotACrash) {
  const fs::path text = folder_.path() / "notes.txt";
  std::ofstream(text) << "plain words";
  Options options;
  options.program = test_worker();
  Collected collected;
  const Walk run = extract(options, text.string(), &collected, collect);
  EXPECT_EQ(run.outcome, Outcome::Finished) << run.reason;
  // A non-PDF is reported cleanly: Finished, but unreadable, with no pages.
  EXPECT_EQ(run.status, MIVORA_PDF_UNREADABLE);
  EXPECT_TRUE(collected.pages.empty());
}

TEST_F(PdfWorkerTest, EveryWayAParserCanFailIsACrashAndAWorkerThatNeverRanIsNot) {
  const struct {
    const char* act;
    Outcome outcome;
    std::string reason;
    // Only the workers that hang on purpose get the short limit: on a busy
    // machine a worker that crashes can take longer than it to get there.
    std::chrono::milliseconds hang = kLongHang;
  } cases[] = {
      {"crash", Outcome::Crashed, "signal " + std::to_string(SIGSEGV)},
      {"abort", Outcome::Crashed, "signal " + std::to_string(SIGABRT)},
      {"hog", Outcome::Crashed, "signal " + std::to_string(SIGABRT)},
      {"spin", Outcome::Crashed, "signal " + std::to_string(SIGXCPU)},
      {"hang", Outcome::Crashed, "sent nothing for 300 ms", kShortHang},
      {"close-and-hang", Outcome::Crashed, "sent nothing for 300 ms", kShortHang},
      {"quiet-exit", Outcome::Crashed, "without its end record"},
      {"failing-exit", Outcome::Crashed, "exited with status 3"},
      {"out-of-order", Outcome::Crashed, "a page out of order"},
      {"oversized", Outcome::Crashed, "longer than a record"},
      {"early-exit", Outcome::NotStarted, "exited with status 9"},
  };
  // The address-space and CPU limits are shared by every case; only the hang timeout changes per
  // case.
  Options options;
  options.program = test_worker();
  options.address_space_bytes = kSmallAddressSpace;
  options.cpu_seconds = kOneCpuSecond;
  for (const auto& failure : cases) {
    // The short limit is what makes the reason read "sent nothing for 300 ms".
    options.hang_timeout = failure.hang;
    Collected collected;
    const Walk run = extract(options, marked(failure.act), &collected, collect);
    EXPECT_EQ(run.outcome, failure.outcome) << failure.act << ": " << run.reason;
    // The reason only has to contain the expected text.
    EXPECT_NE(run.reason.find(failure.reason), std::string::npos) << failure.act << ": " << run.reason;
    // Whatever happened, the failed walk reports an unreadable status.
    EXPECT_EQ(run.status, MIVORA_PDF_UNREADABLE) << failure.act;
  }

  // A program that does not exist counts as NotStarted, the same as the early-exit act.
  options.program = folder_.path() / "no-such-program";
  Collected collected;
  EXPECT_EQ(extract(options, pdf().string(), &collected, collect).outcome, Outcome::NotStarted);
}

}  // namespace
}  // namespace mivora::platform::pdf_worker
