/*
 * Exercises the PDF full-text index end to end. The fixture draws PDFs with
 * test_fixtures::write_pdf, stores them in a MediaStore and starts PdfIndex lazily over a SQLite
 * file in a temporary folder; update(generation, document, reset) asks for a background pass, and
 * find reports indexing until it ends, so tests poll through wait_for_pass. The worker is the
 * pdf_index_crash_child program, which acts on markers appended by store_marked_pdf and reports
 * runs through environment variables the tests set. Helpers open their own connections to inspect
 * or damage tables, and the later tests check recovery from crashes, hangs, killed processes and
 * damaged files.
 */
#include "store/pdf_index.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <mivora/text.h>

#include "fixtures/media_fixtures.h"
#include "fixtures/temp_folder.h"

namespace mivora {
namespace {

using test::TempFolder;

namespace fs = std::filesystem;
using platform::sqlite::Connection;
using platform::sqlite::Statement;
using pdf_index::PageMatch;
using pdf_index::Results;
using pdf_index::Source;
using Pages = std::vector<std::vector<std::string>>;

// The upper bound on one pass before wait_for_pass and the held-worker tests give up.
constexpr auto kPassDeadline = std::chrono::seconds(60);
constexpr auto kPollInterval = std::chrono::milliseconds(10);
// 32 bytes repeated 512 times gives a 16384-byte file that SQLite cannot read as a database.
constexpr std::string_view kGarbage = "this file was never a database; ";
constexpr int kGarbageRepeats = 512;
// Each round races a search against the creation or the emptying of the
// database.
constexpr int kRaceRounds = 20;
// Short, for a test that waits for a hung worker, yet long enough that a
// sound worker on a loaded machine never runs into it.
constexpr std::chrono::milliseconds kShortHang{5'000};
// These names must match the ones the worker program reads; the worker inherits the test process's
// environment.
constexpr const char* kWorkerLogVariable = "MIVORA_TEST_WORKER_LOG";
constexpr const char* kHoldFifoVariable = "MIVORA_TEST_WORKER_FIFO";
// The size of each read from the FIFO in read_line.
constexpr std::size_t kReadChunkBytes = 256;

// /proc/self/exe is Linux's link to the running executable; the worker program is expected in the
// same directory as the test binary.
fs::path beside_tests(const char* name) { return fs::read_symlink("/proc/self/exe").parent_path() / name; }

// The test executable cannot serve as the worker: a stand-in that reads
// unmarked PDFs as the program does, and misbehaves on marked ones.
fs::path test_worker() { return beside_tests("pdf_index_crash_child"); }

// In SQLite FTS5 syntax a quoted phrase followed by * is a prefix query, so "hero" matches
// "heron".
std::string prefix_query(const std::string& word) { return "\"" + word + "\"*"; }

// A PDF material pointing at its active revision by id.
json::Value indexed_pdf_material(const std::string& active_revision) {
  return {{"kind", "pdf"}, {"title", "Scan"}, {"activeRevisionId", active_revision}};
}

// A revision naming its material through sourceId and its original through mediaHash.
json::Value indexed_pdf_revision(const std::string& source_id, const std::string& hash) {
  return {{"sourceId", source_id}, {"kind", "pdf"}, {"title", "Scan"}, {"mediaHash", hash}};
}

// A document whose PDF materials each show one original: material id ->
// hash; each material's active revision is "rev-" and its id.
json::Value pdf_workspace(const std::map<std::string, std::string>& pdfs) {
  // Objects and revisions are built side by side so each material's activeRevisionId resolves to
  // the revision made for it.
  json::Value objects = json::Value::object();
  json::Value revisions = json::Value::object();
  for (const auto& [id, hash] : pdfs) {
    objects[id] = indexed_pdf_material("rev-" + id);
    revisions["rev-" + id] = indexed_pdf_revision(id, hash);
  }
  return {{"version", 1},
          {"objects", objects},
          {"sourceRevisions", revisions},
          {"placements", json::Value::array()},
          {"edges", json::Value::array()}};
}

class PdfIndexTest : public ::testing::Test {
 protected:
  // Every fixture test relies on the worker program, so a missing build of it fails here with its
  // path.
  void SetUp() override {
    ASSERT_FALSE(folder_.path().empty());
    ASSERT_TRUE(fs::exists(test_worker())) << test_worker();
    auto media = MediaStore::create(folder_.path() / "media");
    ASSERT_TRUE(media);
    media_ = media.value();
    worker_.program = test_worker();
  }

  void TearDown() override {
    // Lets a running pass finish before index_, media_ and the temporary folder are destroyed, in
    // reverse declaration order.
    if (index_) wait_for_pass();
  }

  fs::path database() const { return folder_.path() / pdf_index::kDatabaseName; }

  // Started on first use; after end_run clears index_, the next call starts a new run over the
  // same database file.
  PdfIndex& index() {
    if (!index_) {
      auto started = PdfIndex::start(database(), media_, worker_);
      EXPECT_TRUE(started);
      index_ = started.value();
    }
    return *index_;
  }

  // Draws the pages into a PDF and stores it as an original.
  std::string store_pdf(const Pages& pages) { return store_bytes(drawn_pdf(pages)); }

  // A PDF on which the test worker does `act` instead of reading it.
  std::string store_marked_pdf(const Pages& pages, const std::string& act) {
    // The marker goes after the PDF's last byte, where the worker program searches the whole file
    // for it; it also makes the bytes, and so the hash, differ from the unmarked PDF of the same
    // pages.
    return store_bytes(drawn_pdf(pages) + "%test-worker:" + act + "\n");
  }

  std::string drawn_pdf(const Pages& pages) {
    // Every drawing goes to the same file, so its bytes are read back before the next drawing
    // overwrites it.
    const fs::path drawn = folder_.path() / "drawn.pdf";
    const auto written = test_fixtures::write_pdf(drawn, pages);
    EXPECT_TRUE(written) << (written ? "" : written.error());
    return read_file(drawn);
  }

  std::string store_bytes(const std::string& bytes) {
    const std::span content(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    auto stored = media_->put_bytes(content);
    EXPECT_TRUE(stored) << (stored ? "" : stored.error().debug_text());
    // An empty hash on failure; the EXPECT above has already recorded the error.
    return stored ? stored.value().hash : std::string();
  }

  static std::string read_file(const fs::path& file) {
    std::ifstream stream(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
  }

  // A single search, with no waiting; a failure is recorded and answered with empty results.
  Results find(const std::string& expression) {
    auto found = index().find(expression);
    EXPECT_TRUE(found) << (found ? "" : found.error().message);
    return found ? found.value() : Results{};
  }

  // Polls as the search view does until the latest document is indexed.
  Results wait_for_pass(const std::string& expression = prefix_query("x")) {
    const auto deadline = std::chrono::steady_clock::now() + kPassDeadline;
    for (;;) {
      auto found = index().find(expression);
      // The first answer whose indexing flag is false is returned, so the results reflect the
      // finished pass.
      if (found && !found.value().indexing) return found.value();
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "the indexing pass did not finish";
        return {};
      }
      std::this_thread::sleep_for(kPollInterval);
    }
  }

  // (hash, status) of every indexed PDF, in hash order.
  std::map<std::string, std::int64_t> indexed() {
    return query_pairs("SELECT hash,status FROM indexed_pdf");
  }

  // The page indexes stored for one PDF, ascending.
  std::vector<std::int64_t> stored_pages(const std::string& hash) {
    std::vector<std::int64_t> pages;
    // The zero-padded text is the map key, so text order equals numeric order: page 10 gives
    // "000000010", which sorts after "000000009".
    const std::string sql = "SELECT printf('%09d',page),page FROM pages WHERE hash='" + hash + "'";
    for (const auto& [page, index] : query_pairs(sql)) pages.push_back(index);
    return pages;
  }

  // Each query opens its own connection, separate from the ones PdfIndex holds.
  std::map<std::string, std::int64_t> query_pairs(const std::string& sql) {
    std::map<std::string, std::int64_t> rows;
    auto connection = Connection::open(database().string());
    EXPECT_TRUE(connection);
    auto statement = Statement::prepare(connection.value(), sql);
    EXPECT_TRUE(statement) << (statement ? "" : statement.error().message);
    if (!statement) return rows;
    // value_or(false) ends the loop on a failed step as well as on the last row.
    while (statement.value().step().value_or(false)) {
      rows.emplace(statement.value().column_text(0), statement.value().column_int64(1));
    }
    return rows;
  }

  void execute(const std::string& sql) {
    auto connection = Connection::open(database().string());
    ASSERT_TRUE(connection);
    auto executed = connection.value().execute(sql);
    ASSERT_TRUE(executed) << (executed ? "" : executed.error().message);
  }

  void write_garbage_database() {
    std::ofstream file(database(), std::ios::binary | std::ios::trunc);
    for (int repeat = 0; repeat < kGarbageRepeats; ++repeat) file << kGarbage;
  }

  // The marked runs of the test worker, one act a line.
  std::vector<std::string> worker_runs() const {
    std::ifstream log(worker_log());
    std::vector<std::string> runs;
    for (std::string line; std::getline(log, line);) runs.push_back(line);
    return runs;
  }

  fs::path worker_log() const { return folder_.path() / "worker-runs.log"; }

  // Overwrites any earlier value; workers started afterwards inherit it and append each marked run
  // to worker_log().
  void log_worker_runs() { ASSERT_EQ(setenv(kWorkerLogVariable, worker_log().c_str(), 1), 0); }

  // Ends the index as the end of a run does; the next index() is a new run.
  void end_run() {
    // The pass is finished first so that the index is not torn down in the middle of writing.
    wait_for_pass();
    index_.reset();
  }

  std::string fts_check() {
    auto connection = Connection::open(database().string());
    EXPECT_TRUE(connection);
    // FTS5's integrity-check command, issued as an insert into the table's own column; it fails
    // with a message when the index disagrees with its data.
    auto checked = connection.value().execute("INSERT INTO pages(pages) VALUES('integrity-check')");
    return checked ? "ok" : checked.error().message;
  }

  TempFolder folder_;
  std::shared_ptr<MediaStore> media_;
  platform::pdf_worker::Options worker_;
  std::shared_ptr<PdfIndex> index_;
};

TEST(PdfSources, OnlyPdfMaterialsShowingTheirOwnActivePdfRevisionWithAValidHash) {
  // Sixty-four lowercase characters; the bad-hash case uses the same length in capitals, which is
  // rejected.
  const std::string hash(64, 'a');
  json::Value document = pdf_workspace({{"good", hash}, {"also-good", hash}});
  const auto with = [&](const std::string& id, json::Value material, json::Value revision) {
    document["objects"][id] = std::move(material);
    document["sourceRevisions"]["rev-" + id] = std::move(revision);
  };
  // Each case breaks one link: the material's kind, the revision's sourceId pointing at "good",
  // the revision's kind, the hash's case, or a missing activeRevisionId.
  with("wrong-kind", {{"kind", "source"}, {"activeRevisionId", "rev-wrong-kind"}},
       indexed_pdf_revision("wrong-kind", hash));
  with("foreign-revision", indexed_pdf_material("rev-foreign-revision"), indexed_pdf_revision("good", hash));
  with("revision-not-pdf", indexed_pdf_material("rev-revision-not-pdf"),
       {{"sourceId", "revision-not-pdf"}, {"kind", "audio"}, {"mediaHash", hash}});
  with("bad-hash", indexed_pdf_material("rev-bad-hash"), indexed_pdf_revision("bad-hash", std::string(64, 'A')));
  with("no-revision", {{"kind", "pdf"}}, nullptr);
  with("trashed", indexed_pdf_material("rev-trashed"), indexed_pdf_revision("trashed", hash));
  with("restored", indexed_pdf_material("rev-restored"), indexed_pdf_revision("restored", hash));
  document["objects"]["missing-revision"] = indexed_pdf_material("rev-nowhere");
  // A trash entry with a value hides "trashed"; "restored" has a null entry and is kept.
  document["trash"] = {{"trashed", {{"at", 1}}}, {"restored", nullptr}};

  // The expected sources come in material id order, each with the hash, the material and its
  // active revision.
  EXPECT_EQ(pdf_index::sources_of(document),
            (std::vector<Source>{{hash, "also-good", "rev-also-good"},
                                 {hash, "good", "rev-good"},
                                 {hash, "restored", "rev-restored"}}));
  // A document that is not an object yields no sources.
  EXPECT_TRUE(pdf_index::sources_of(json::Value::array()).empty());
}

TEST(PdfIndexJson, ResultsCarryTheirMatchesAndFlags) {
  // Aggregate order is matches, then indexing, then incomplete, matching the JSON below.
  const Results results{{PageMatch{"m1", "r1", 2, "a heron"}}, true, false};
  EXPECT_EQ(json::Value(results),
            json::Value::parse(R"({"matches":[{"id":"m1","revision":"r1","page":2,"snippet":"a heron"}],)"
                               R"("indexing":true,"incomplete":false})"));
}

TEST_F(PdfIndexTest, FindsTheBestPageOfEachMaterialWithPagesCountedFromZero) {
  // Pages are numbered from zero, so the heron sits on page 3.
  const std::string hash = store_pdf({{"Cover page"},
                                      {},
                                      {"   "},
                                      {"A grey heron waited by the weir."},
                                      {"Closing words"}});
  index().update(1, pdf_workspace({{"scan", hash}}), false);
  const Results results = wait_for_pass(prefix_query("hero"));

  EXPECT_FALSE(results.incomplete);
  ASSERT_EQ(results.matches.size(), 1u);
  EXPECT_EQ(results.matches[0].id, "scan");
  EXPECT_EQ(results.matches[0].revision, "rev-scan");
  EXPECT_EQ(results.matches[0].page, 3u);
  EXPECT_NE(results.matches[0].snippet.find("heron"), std::string::npos);
  EXPECT_EQ(indexed(), (std::map<std::string, std::int64_t>{{hash, 1}}));
  // An empty page and one of spaces leave no row.
  EXPECT_EQ(stored_pages(hash), (std::vector<std::int64_t>{0, 3, 4}));
  EXPECT_TRUE(find(prefix_query("kingfisher")).matches.empty());
}

TEST_F(PdfIndexTest, EqualScoresNameTheEarlierPageAndASharedOriginalMatchesEachMaterial) {
  // Pages 2 and 8 hold the same text and so score alike; the earlier one must be reported.
  Pages pages(9, std::vector<std::string>{"filler text"});
  pages[2] = {"an osprey over the lake"};
  pages[8] = {"an osprey over the lake"};
  const std::string hash = store_pdf(pages);
  index().update(1, pdf_workspace({{"first", hash}, {"second", hash}}), false);
  const Results results = wait_for_pass(prefix_query("osprey"));

  // Both materials share one original, which is extracted and stored once, yet each material gets
  // its own match.
  EXPECT_EQ(indexed().size(), 1u);
  ASSERT_EQ(results.matches.size(), 2u);
  EXPECT_EQ(results.matches[0].id, "first");
  EXPECT_EQ(results.matches[1].id, "second");
  EXPECT_EQ(results.matches[0].page, 2u);
  EXPECT_EQ(results.matches[1].page, 2u);
}

TEST_F(PdfIndexTest, SnippetsAreCutTo220Characters) {
  // ä takes two bytes in UTF-8, so a cut made by bytes would not land on the expected length; the
  // line runs past 900 characters, well beyond the cut.
  std::string long_line = "marker";
  while (long_line.size() < 900) long_line += " weidenkätzchenzweige";
  const std::string hash = store_pdf({{long_line}});
  index().update(1, pdf_workspace({{"scan", hash}}), false);
  const Results results = wait_for_pass(prefix_query("marker"));
  ASSERT_EQ(results.matches.size(), 1u);
  // Every character here is one UTF-16 unit, so the UTF-16 length equals the code point count.
  EXPECT_EQ(text::utf16_length(results.matches[0].snippet), pdf_index::kMaxSnippetCodePoints);
}

TEST_F(PdfIndexTest, SearchesWhileTheFirstPassCreatesTheDatabaseNeverFail) {
  const std::string hash = store_pdf({{"larch needles"}});
  for (int round = 0; round < kRaceRounds; ++round) {
    // Each round starts a new index with no database file, so the first pass creates it while
    // searches run.
    index_.reset();
    fs::remove(database());
    index().update(1, pdf_workspace({{"scan", hash}}), false);
    for (;;) {
      auto found = index().find(prefix_query("larch"));
      ASSERT_TRUE(found) << "round " << round << ": " << found.error().message;
      // No sleep between searches, to maximise overlap with the pass creating the file; a find
      // that fails during creation ends the test.
      if (found.value().indexing) continue;
      EXPECT_FALSE(found.value().incomplete);
      EXPECT_EQ(found.value().matches.size(), 1u);
      break;
    }
  }
}

TEST_F(PdfIndexTest, SearchesDuringARebuildNeverFail) {
  const std::string hash = store_pdf({{"larch cones"}});
  const json::Value document = pdf_workspace({{"scan", hash}});
  index().update(1, document, false);
  wait_for_pass();
  for (int round = 0; round < kRaceRounds; ++round) {
    // A reset rebuilds the index from scratch while searches keep arriving.
    index().update(1, document, true);
    for (;;) {
      auto found = index().find(prefix_query("larch"));
      ASSERT_TRUE(found) << "round " << round << ": " << found.error().message;
      if (found.value().indexing) continue;
      EXPECT_FALSE(found.value().incomplete);
      EXPECT_EQ(found.value().matches.size(), 1u);
      break;
    }
  }
}

TEST_F(PdfIndexTest, AWorkspaceWithoutPdfsCreatesNoDatabase) {
  index().update(1, pdf_workspace({}), false);
  const Results results = wait_for_pass();
  EXPECT_FALSE(results.incomplete);
  // A pass with no PDF to index leaves the folder without a database file.
  EXPECT_FALSE(fs::exists(database()));
}

TEST_F(PdfIndexTest, AnOlderRevisionAndAnUnchangedListAreIgnoredWhileAResetExtractsAgain) {
  const std::string hash = store_pdf({{"willow catkins"}});
  const json::Value document = pdf_workspace({{"scan", hash}});
  index().update(5, document, false);
  wait_for_pass();

  // Generation 4 is older than 5 and is dropped; generation 6 is newer but lists the same PDFs, so
  // neither starts a pass.
  index().update(4, pdf_workspace({}), false);
  index().update(6, document, false);
  Results results = find(prefix_query("willow"));
  EXPECT_FALSE(results.indexing) << "neither update asked for a pass";
  EXPECT_EQ(results.matches.size(), 1u);

  // Lost rows come back only through a reset.
  execute("DELETE FROM pages; DELETE FROM indexed_pdf;");
  // A newer generation with an unchanged list trusts the stored rows, so the deleted rows are not
  // noticed.
  index().update(7, document, false);
  EXPECT_TRUE(find(prefix_query("willow")).matches.empty());
  // The same generation with reset set starts a pass that extracts the PDF again.
  index().update(7, document, true);
  EXPECT_TRUE(find(prefix_query("willow")).indexing);
  results = wait_for_pass(prefix_query("willow"));
  EXPECT_EQ(results.matches.size(), 1u);
  EXPECT_FALSE(results.incomplete);
}

TEST_F(PdfIndexTest, ANewerDocumentReplacesTheWorkOfAnOlderOne) {
  // Two hundred pages give the older pass work to be in, so the second update can overtake it;
  // none of the older document may remain.
  const std::string old_hash = store_pdf(Pages(200, std::vector<std::string>{"beech mast in autumn"}));
  const std::string new_hash = store_pdf({{"hazel coppice"}});
  index().update(1, pdf_workspace({{"old", old_hash}}), false);
  index().update(2, pdf_workspace({{"new", new_hash}}), false);
  const Results results = wait_for_pass(prefix_query("hazel"));

  EXPECT_FALSE(results.incomplete);
  ASSERT_EQ(results.matches.size(), 1u);
  EXPECT_EQ(results.matches[0].id, "new");
  EXPECT_TRUE(find(prefix_query("beech")).matches.empty());
  EXPECT_EQ(indexed(), (std::map<std::string, std::int64_t>{{new_hash, 1}}));
}

TEST_F(PdfIndexTest, APassOfAnOlderGenerationStopsBeforeThePdfAndExtractionStopsBetweenPages) {
  const std::string hash = store_pdf({{"one"}, {"two"}, {"three"}});
  pdf_index::SharedState shared;
  // The shared generation is already 2, so a pass of generation 1 is stale before it starts.
  shared.state.generation = 2;
  pdf_index::Pass pass;
  pass.wanted = {hash};
  pass.generation = 1;
  auto built = pdf_index::build(database(), *media_, pass, shared, worker_);
  ASSERT_TRUE(built);
  // build succeeds but answers false, having stopped before opening the PDF.
  EXPECT_FALSE(built.value());
  EXPECT_TRUE(indexed().empty());

  int asked = 0;
  // The callback is asked before each page: the calls return true, true, false, so two pages, 0
  // and 1, are extracted and the status is Incomplete.
  const auto extraction =
      pdf_index::extract(worker_, media_->local_path(hash).value(), [&] { return ++asked <= 2; });
  EXPECT_EQ(extraction.status, pdf_index::Status::Incomplete);
  ASSERT_EQ(extraction.pages.size(), 2u);
  EXPECT_EQ(extraction.pages[1].index, 1u);
}

TEST_F(PdfIndexTest, AnUnreadableOrMissingPdfLeavesTheOthersIndexed) {
  const std::string good = store_pdf({{"marsh marigold"}});
  // A PDF header and end marker around a body that is not PDF, which the parser cannot read.
  const std::string broken = store_bytes("%PDF-1.7\nthis is no PDF body at all\n%%EOF\n");
  // A hash of valid form with no original in the media store.
  const std::string absent(64, 'c');
  index().update(1, pdf_workspace({{"a-broken", broken}, {"b-absent", absent}, {"c-good", good}}), false);
  const Results results = wait_for_pass(prefix_query("marigold"));

  // The missing original makes the results incomplete even though every present PDF was tried.
  EXPECT_TRUE(results.incomplete);
  ASSERT_EQ(results.matches.size(), 1u);
  EXPECT_EQ(results.matches[0].id, "c-good");
  // The unreadable PDF is recorded and left alone; the missing one is looked for again.
  EXPECT_EQ(indexed(), (std::map<std::string, std::int64_t>{{broken, 0}, {good, 1}}));
}

TEST_F(PdfIndexTest, AMissingOriginalIsIndexedOnceItIsBack) {
  const std::string hash = store_pdf({{"alder cones"}});
  const fs::path original = media_->local_path(hash).value();
  const fs::path aside = folder_.path() / "aside.pdf";
  // Moving the original away makes it missing without changing its hash.
  fs::rename(original, aside);
  const json::Value document = pdf_workspace({{"scan", hash}});
  index().update(1, document, false);
  EXPECT_TRUE(wait_for_pass(prefix_query("alder")).incomplete);

  fs::rename(aside, original);
  // The generation and the list are unchanged, so only a reset starts a pass that looks for the
  // original again.
  index().update(1, document, true);
  const Results results = wait_for_pass(prefix_query("alder"));
  EXPECT_FALSE(results.incomplete);
  EXPECT_EQ(results.matches.size(), 1u);
}

TEST_F(PdfIndexTest, APdfThatCrashedOrHungTheParserIsNeverParsedAgainRebuildIncluded) {
  log_worker_runs();
  // The hung worker is given up on after five seconds instead of the default timeout.
  worker_.hang_timeout = kShortHang;
  const std::string crashing = store_marked_pdf({{"rowan berries"}}, "crash");
  const std::string hanging = store_marked_pdf({{"rowan leaves"}}, "hang");
  const std::string fine = store_pdf({{"rowan bark"}});
  const json::Value document = pdf_workspace({{"crashing", crashing}, {"fine", fine}, {"hanging", hanging}});
  // Each marked PDF must reach the worker exactly once across every phase below; the log is sorted
  // because the runs' order is not fixed.
  const std::vector<std::string> first_runs{"crash", "hang"};
  const auto expect_left_out = [&](const std::string& when) {
    const Results results = wait_for_pass(prefix_query("rowan"));
    EXPECT_TRUE(results.incomplete) << when;
    ASSERT_EQ(results.matches.size(), 1u) << when;
    EXPECT_EQ(results.matches[0].id, "fine") << when;
    EXPECT_EQ(indexed(), (std::map<std::string, std::int64_t>{{crashing, 0}, {fine, 1}, {hanging, 0}}))
        << when;
    EXPECT_TRUE(stored_pages(crashing).empty()) << when;
    auto runs = worker_runs();
    std::sort(runs.begin(), runs.end());
    EXPECT_EQ(runs, first_runs) << when;
  };

  index().update(1, document, false);
  expect_left_out("first pass");
  index().update(1, document, true);
  expect_left_out("after a rebuild");
  // Generation 2 drops both failing PDFs and generation 3 brings them back, so the failure record
  // must outlast their absence from the document.
  index().update(2, pdf_workspace({{"fine", fine}}), false);
  wait_for_pass();
  index().update(3, document, false);
  expect_left_out("after leaving the document and coming back");
  // A new run over the same database still knows both failures.
  end_run();
  index().update(3, document, false);
  expect_left_out("in the next run");

  // The same pages with other bytes are another PDF.
  const std::string mended = store_pdf({{"rowan berries"}, {}});
  index().update(4, pdf_workspace({{"crashing", mended}, {"fine", fine}}), false);
  const Results results = wait_for_pass(prefix_query("berries"));
  EXPECT_FALSE(results.incomplete);
  EXPECT_EQ(results.matches.size(), 1u);
}

TEST_F(PdfIndexTest, AWorkerThatCannotRunLeavesThePdfForALaterPass) {
  const std::string hash = store_pdf({{"sloe gin"}});
  const json::Value document = pdf_workspace({{"scan", hash}});
  // A worker program that cannot start is not a parser failure: the PDF gets no status row and a
  // later run indexes it.
  worker_.program = folder_.path() / "no-such-worker";
  index().update(1, document, false);
  const Results results = wait_for_pass(prefix_query("sloe"));
  EXPECT_TRUE(results.incomplete);
  EXPECT_TRUE(results.matches.empty());
  EXPECT_TRUE(indexed().empty());
  end_run();

  worker_.program = test_worker();
  index().update(1, document, false);
  EXPECT_EQ(wait_for_pass(prefix_query("sloe")).matches.size(), 1u);
}

// Starts the test worker in its indexing mode for one hash, with the FIFO
// through which its held worker reports.
pid_t start_indexer(const fs::path& database, const fs::path& media, const std::string& hash,
                    const fs::path& fifo) {
  const std::string program = test_worker().string();
  std::vector<std::string> environment;
  // The child gets the test's own environment plus the FIFO variable, leaving the test process's
  // environment unchanged.
  for (char** variable = environ; *variable != nullptr; ++variable) environment.emplace_back(*variable);
  environment.push_back(std::string(kHoldFifoVariable) + "=" + fifo.string());
  std::vector<std::string> arguments{program, "index", database.string(), media.string(), hash};
  std::vector<char*> argv;
  // execve needs non-const pointers; they point into arguments and environment, which are not
  // changed afterwards, so the pointers stay valid.
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& variable : environment) envp.push_back(variable.data());
  envp.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    execve(program.c_str(), argv.data(), envp.data());
    // Reached only if execve fails; _exit skips the test process's destructors and handlers in the
    // child.
    _exit(127);
  }
  return pid;
}

// The line the held worker wrote, read before the deadline.
std::string read_line(int fd, std::chrono::steady_clock::time_point deadline) {
  std::string line;
  char chunk[kReadChunkBytes];
  while (line.find('\n') == std::string::npos) {
    // Rounding up keeps a remainder under a millisecond from turning into a zero poll timeout.
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd watched{fd, POLLIN, 0};
    // A passed deadline, a poll timeout or a poll error all return an empty line.
    if (left.count() <= 0 || poll(&watched, 1, static_cast<int>(left.count())) <= 0) return {};
    const ssize_t count = read(fd, chunk, sizeof chunk);
    if (count <= 0) return {};
    line.append(chunk, static_cast<std::size_t>(count));
  }
  // Only the text before the first newline is returned; anything after it is dropped.
  return line.substr(0, line.find('\n'));
}

bool ends_before(pid_t pid, std::chrono::steady_clock::time_point deadline) {
  // The worker is the indexer's child, not the test's, so waitpid cannot watch it; a Linux pidfd
  // becomes readable when the process ends, and ESRCH means it is already gone.
  const int handle = static_cast<int>(syscall(SYS_pidfd_open, pid, 0U));
  if (handle < 0) return errno == ESRCH;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  pollfd watched{handle, POLLIN, 0};
  const bool ended = left.count() > 0 && poll(&watched, 1, static_cast<int>(left.count())) == 1;
  close(handle);
  return ended;
}

TEST_F(PdfIndexTest, AProgramKilledInTheMiddleOfAnExtractionLeavesThePdfToBeParsedAgain) {
  // The worker program stops on a "hold" PDF only when the FIFO variable is set, which
  // start_indexer does for the indexer alone.
  const std::string hash = store_marked_pdf({{"hawthorn blossom"}}, "hold");
  const fs::path fifo = folder_.path() / "held";
  ASSERT_EQ(mkfifo(fifo.c_str(), S_IRUSR | S_IWUSR), 0);
  // Opened for writing too, so that it never reads as closed before the worker opens it.
  const int held = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(held, 0);
  const pid_t indexer = start_indexer(database(), folder_.path() / "media", hash, fifo);
  ASSERT_GT(indexer, 0);
  const auto deadline = std::chrono::steady_clock::now() + kPassDeadline;
  const std::string worker_pid = read_line(held, deadline);
  close(held);
  // SIGKILL gives the indexer no chance to clean up, while the worker is still holding the PDF.
  kill(indexer, SIGKILL);
  int status = 0;
  waitpid(indexer, &status, 0);
  ASSERT_FALSE(worker_pid.empty()) << "the worker never reported that it holds the PDF";
  // A normal exit would mean the pass ended without the worker reaching the hold.
  ASSERT_TRUE(WIFSIGNALED(status)) << "the indexer ended by itself, status " << status;
  EXPECT_TRUE(ends_before(std::stoi(worker_pid), deadline)) << "the worker outlived the program";
  EXPECT_TRUE(indexed().empty());
  // A killed program is not a parser failure, so nothing is recorded against the PDF.
  EXPECT_TRUE(query_pairs("SELECT hash,1 FROM parser_failure").empty());

  // The next run reads it (the stand-in holds a file only while a test listens).
  index().update(1, pdf_workspace({{"scan", hash}}), false);
  const Results results = wait_for_pass(prefix_query("hawthorn"));
  EXPECT_FALSE(results.incomplete);
  EXPECT_EQ(results.matches.size(), 1u);
  EXPECT_EQ(indexed(), (std::map<std::string, std::int64_t>{{hash, 1}}));
}

// A search that meets a damaged file asks for a new pass while the parser
// may be running; a crash seen then must not be forgotten with the old pass.
TEST_F(PdfIndexTest, AParserCrashDuringAnOvertakenPassIsStillRecorded) {
  log_worker_runs();
  const std::string hash = store_marked_pdf({{"wild cherry"}}, "hold");
  const fs::path fifo = folder_.path() / "held";
  ASSERT_EQ(mkfifo(fifo.c_str(), S_IRUSR | S_IWUSR), 0);
  const int held = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(held, 0);
  // Here the index runs in the test process, so its workers inherit this variable from it.
  ASSERT_EQ(setenv(kHoldFifoVariable, fifo.c_str(), 1), 0);
  const json::Value document = pdf_workspace({{"held", hash}});
  index().update(1, document, false);
  const std::string worker_pid = read_line(held, std::chrono::steady_clock::now() + kPassDeadline);
  close(held);
  // Without the variable a second parse of the PDF would succeed, which is
  // what shows whether the crash was kept.
  ASSERT_EQ(unsetenv(kHoldFifoVariable), 0);
  ASSERT_FALSE(worker_pid.empty()) << "the worker never reported that it holds the PDF";
  // A reset under a new generation overtakes the pass whose worker is still holding the PDF.
  index().update(2, document, true);
  // A segmentation fault sent to the held worker stands for a parser crash seen by the overtaken
  // pass.
  ASSERT_EQ(kill(std::stoi(worker_pid), SIGSEGV), 0);

  const Results results = wait_for_pass(prefix_query("cherry"));
  EXPECT_TRUE(results.matches.empty());
  EXPECT_EQ(indexed(), (std::map<std::string, std::int64_t>{{hash, 0}}));
  // Only the held run was logged: the new pass did not parse the PDF again after the crash was
  // recorded.
  EXPECT_EQ(worker_runs(), std::vector<std::string>{"hold"});
}

TEST_F(PdfIndexTest, ADamagedDatabaseFileIsReplacedByANewIndex) {
  const std::string hash = store_pdf({{"silver birch"}});
  const json::Value document = pdf_workspace({{"scan", hash}});
  // The file exists but is not a database before the index first opens it; the first pass must
  // replace it.
  write_garbage_database();
  index().update(1, document, false);
  EXPECT_EQ(wait_for_pass(prefix_query("birch")).matches.size(), 1u);

  // Damaged after it was built: the search that meets it fails once and has
  // the index made anew.
  write_garbage_database();
  // The damage is met by this search, which fails once and triggers a rebuild.
  EXPECT_FALSE(index().find(prefix_query("birch")));
  const Results results = wait_for_pass(prefix_query("birch"));
  EXPECT_FALSE(results.incomplete);
  EXPECT_EQ(results.matches.size(), 1u);
}

// A damaged full-text index may answer no rows without an error, so a new
// run checks the file before trusting it.
TEST_F(PdfIndexTest, ANewRunReplacesAnIndexDamagedWhileNoRunUsedIt) {
  log_worker_runs();
  const std::string hash = store_pdf({{"sweet chestnut"}});
  const std::string crashing = store_marked_pdf({{"sweet vernal grass"}}, "crash");
  const json::Value document = pdf_workspace({{"crashing", crashing}, {"scan", hash}});
  // Each damage is one the index must detect when a new run opens the file; id 10 of pages_data is
  // FTS5's structure record, and version is a key of pages_config.
  const struct {
    const char* damage;
    const char* sql;
  } cases[] = {
      {"structure record zeroed", "UPDATE pages_data SET block=zeroblob(length(block)) WHERE id=10"},
      {"segments lost", "DELETE FROM pages_data WHERE id>10"},
      {"format version changed", "UPDATE pages_config SET v=99 WHERE k='version'"},
      {"status table gone", "DROP TABLE indexed_pdf"},
      {"pages not full-text", "DROP TABLE pages; CREATE TABLE pages (hash,page,text)"},
      {"page index not a number", "UPDATE pages SET page='two'"},
  };
  for (const auto& damaged : cases) {
    SCOPED_TRACE(damaged.damage);
    index().update(1, document, false);
    ASSERT_EQ(wait_for_pass(prefix_query("chestnut")).matches.size(), 1u);
    // The run is ended before the damage, so no open connection sees the change.
    end_run();
    execute(damaged.sql);

    index().update(1, document, false);
    const Results results = wait_for_pass(prefix_query("chestnut"));
    ASSERT_EQ(results.matches.size(), 1u);
    EXPECT_EQ(results.matches[0].id, "scan");
    EXPECT_EQ(fts_check(), "ok");
    // The crash record for the marked PDF is carried into the replacement file with status 0.
    EXPECT_EQ(indexed(), (std::map<std::string, std::int64_t>{{crashing, 0}, {hash, 1}}));
    end_run();
  }
  // The parser failure went over into every new file, and its PDF was not parsed again.
  EXPECT_EQ(worker_runs(), std::vector<std::string>{"crash"});
}

TEST_F(PdfIndexTest, AnIndexDamagedDuringARunHealsOnItsNextWriteOrRebuild) {
  const std::string first = store_pdf({{"field maple"}});
  const std::string second = store_pdf({{"field scabious"}});
  const json::Value one = pdf_workspace({{"first", first}});
  const json::Value both = pdf_workspace({{"first", first}, {"second", second}});
  // Zeroing the structure record during a run; the next write or rebuild must restore a sound
  // index.
  const std::string zero_structure = "UPDATE pages_data SET block=zeroblob(length(block)) WHERE id=10";

  index().update(1, one, false);
  ASSERT_EQ(wait_for_pass(prefix_query("field")).matches.size(), 1u);
  execute(zero_structure);
  index().update(2, both, false);
  Results results = wait_for_pass(prefix_query("field"));
  EXPECT_FALSE(results.incomplete);
  EXPECT_EQ(results.matches.size(), 2u) << "a write into the damaged index";

  execute(zero_structure);
  index().update(3, both, true);
  results = wait_for_pass(prefix_query("field"));
  EXPECT_FALSE(results.incomplete);
  EXPECT_EQ(results.matches.size(), 2u) << "a rebuild";
  EXPECT_EQ(fts_check(), "ok");
}

TEST_F(PdfIndexTest, AFindThatFailsOnTheFileHasItCheckedButASoundFileIsKept) {
  const std::string hash = store_pdf({{"hornbeam"}});
  index().update(1, pdf_workspace({{"scan", hash}}), false);
  wait_for_pass();
  // A text page index makes the search fail on the file, which has it checked and rebuilt.
  execute("UPDATE pages SET page='two'");
  EXPECT_FALSE(index().find(prefix_query("hornbeam")));
  EXPECT_EQ(wait_for_pass(prefix_query("hornbeam")).matches.size(), 1u);

  // A malformed expression is the caller's fault, not the file's.
  const auto inode_of = [&] {
    struct stat info {};
    EXPECT_EQ(stat(database().c_str(), &info), 0);
    return info.st_ino;
  };
  const ino_t sound = inode_of();
  // An unclosed quote is an FTS5 syntax error; the search fails, yet the sound file keeps its
  // inode.
  EXPECT_FALSE(index().find("\"unclosed"));
  EXPECT_EQ(wait_for_pass(prefix_query("hornbeam")).matches.size(), 1u);
  EXPECT_EQ(inode_of(), sound);
}

TEST_F(PdfIndexTest, ATrashedMaterialIsNeverFoundAndItsRowsGoOnTheNextPass) {
  const std::string hash = store_pdf({{"yew hedge"}});
  json::Value document = pdf_workspace({{"scan", hash}});
  index().update(1, document, false);
  wait_for_pass();
  // A trash entry with a value for the material; a null one would keep it visible.
  document["trash"] = {{"scan", {{"at", 1}}}};
  index().update(2, document, false);
  // The trashed material is excluded at once, before any pass removes its rows.
  EXPECT_TRUE(find(prefix_query("yew")).matches.empty());
  wait_for_pass();
  // Once the pass ends, the PDF's status row and its pages are both removed.
  EXPECT_TRUE(indexed().empty());
  EXPECT_TRUE(stored_pages(hash).empty());
}

}  // namespace
}  // namespace mivora
