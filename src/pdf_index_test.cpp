/*
 * Tests for the PDF text index: the filtering done by `sources_of`, the JSON shape of results, and
 * `PdfIndex` end to end over a temporary media store and database file. The fixture draws PDFs
 * with the fixture writer, stores them as originals, starts the index lazily on first use, and
 * polls `find` until `indexing` turns false, as the search view does. It then opens the SQLite
 * file on its own connections to check what the thread stored, or to damage or prime it. Two tests
 * drive `build` and `extract` directly with a hand-made `SharedState`, without starting an index.
 */
#include "pdf_index.h"

#include <gtest/gtest.h>
#include <stdlib.h>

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

#include "../tests/fixtures/media_fixtures.h"
#include "../tests/fixtures/temp_folder.h"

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

// How long `wait_for_pass` keeps polling before it fails the test.
constexpr auto kPassDeadline = std::chrono::seconds(60);
constexpr auto kPollInterval = std::chrono::milliseconds(10);
// 32 bytes written 512 times make a 16,384-byte file without an SQLite header, so opening it as a
// database fails.
constexpr std::string_view kGarbage = "this file was never a database; ";
constexpr int kGarbageRepeats = 512;
// Each round races a search against the creation of a new database.
constexpr int kFirstPassRounds = 20;

// Quoting makes the word one FTS5 string and the trailing star makes it a prefix: "hero" becomes
// "hero"* and matches "heron".
std::string prefix_query(const std::string& word) { return "\"" + word + "\"*"; }

json::Value pdf_material(const std::string& active_revision) {
  return {{"kind", "pdf"}, {"title", "Scan"}, {"activeRevisionId", active_revision}};
}

json::Value pdf_revision(const std::string& source_id, const std::string& hash) {
  return {{"sourceId", source_id}, {"kind", "pdf"}, {"title", "Scan"}, {"mediaHash", hash}};
}

// A document whose PDF materials each show one original: material id ->
// hash; each material's active revision is "rev-" and its id.
json::Value workspace(const std::map<std::string, std::string>& pdfs) {
  // Builds the objects and sourceRevisions maps in step, so each material's activeRevisionId names
  // a revision whose sourceId is that same material.
  json::Value objects = json::Value::object();
  json::Value revisions = json::Value::object();
  for (const auto& [id, hash] : pdfs) {
    objects[id] = pdf_material("rev-" + id);
    revisions["rev-" + id] = pdf_revision(id, hash);
  }
  return {{"version", 1},
          {"objects", objects},
          {"sourceRevisions", revisions},
          {"placements", json::Value::array()},
          {"edges", json::Value::array()}};
}

class PdfIndexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The store lives under the temporary folder, so every test starts with no originals and no
    // database.
    ASSERT_FALSE(folder_.path().empty());
    auto media = MediaStore::create(folder_.path() / "media");
    ASSERT_TRUE(media);
    media_ = media.value();
  }

  void TearDown() override {
    // Only when an index was started: the tests that call `build` directly have no thread to wait
    // for.
    if (index_) wait_for_pass();
  }

  fs::path database() const { return folder_.path() / pdf_index::kDatabaseName; }

  PdfIndex& index() {
    if (!index_) {
      // Started on first use, so a test can write or damage the database file before the thread
      // first looks at it.
      auto started = PdfIndex::start(database(), media_);
      EXPECT_TRUE(started);
      index_ = started.value();
    }
    return *index_;
  }

  // Draws the pages into a PDF and stores it as an original.
  std::string store_pdf(const Pages& pages) {
    // Every call draws to the same file; its bytes are read before the next call overwrites it.
    const fs::path drawn = folder_.path() / "drawn.pdf";
    const auto written = test_fixtures::write_pdf(drawn, pages);
    EXPECT_TRUE(written) << (written ? "" : written.error());
    return store_bytes(read_file(drawn));
  }

  std::string store_bytes(const std::string& bytes) {
    // The string's bytes viewed as unsigned bytes, without a copy.
    const std::span content(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    auto stored = media_->put_bytes(content);
    EXPECT_TRUE(stored) << (stored ? "" : stored.error().debug_text());
    // An empty hash on failure; the EXPECT above has already marked the test failed.
    return stored ? stored.value().hash : std::string();
  }

  static std::string read_file(const fs::path& file) {
    std::ifstream stream(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
  }

  Results find(const std::string& expression) {
    auto found = index().find(expression);
    // A failed find yields empty Results, so the assertions that follow fail instead of the test
    // reading an error value.
    EXPECT_TRUE(found) << (found ? "" : found.error().message);
    return found ? found.value() : Results{};
  }

  // Polls as the search view does until the latest document is indexed.
  Results wait_for_pass(const std::string& expression = prefix_query("x")) {
    const auto deadline = std::chrono::steady_clock::now() + kPassDeadline;
    for (;;) {
      auto found = index().find(expression);
      // A failed find, such as one that meets a damaged file, is retried like one still indexing;
      // only a successful find with no pass pending ends the wait.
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
    // The page is zero-padded into the text key so the map's string order is numeric order: page 3
    // becomes "000000003", which sorts before "000000010".
    const std::string sql = "SELECT printf('%09d',page),page FROM pages WHERE hash='" + hash + "'";
    for (const auto& [page, index] : query_pairs(sql)) pages.push_back(index);
    return pages;
  }

  std::map<std::string, std::int64_t> query_pairs(const std::string& sql) {
    std::map<std::string, std::int64_t> rows;
    // A fresh connection per query, separate from the index's own reader and writer.
    auto connection = Connection::open(database().string());
    EXPECT_TRUE(connection);
    auto statement = Statement::prepare(connection.value(), sql);
    EXPECT_TRUE(statement) << (statement ? "" : statement.error().message);
    if (!statement) return rows;
    // A failed step ends the loop as if no rows were left; with emplace, a repeated first column
    // keeps its first row.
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
    // Truncates, so the whole file is replaced, not only its header.
    std::ofstream file(database(), std::ios::binary | std::ios::trunc);
    for (int repeat = 0; repeat < kGarbageRepeats; ++repeat) file << kGarbage;
  }

  TempFolder folder_;
  std::shared_ptr<MediaStore> media_;
  // Declared last, so it is destroyed first, before the media store and the temporary folder.
  std::shared_ptr<PdfIndex> index_;
};

TEST(PdfSources, OnlyPdfMaterialsShowingTheirOwnActivePdfRevisionWithAValidHash) {
  const std::string hash(64, 'a');
  json::Value document = workspace({{"good", hash}, {"also-good", hash}});
  const auto with = [&](const std::string& id, json::Value material, json::Value revision) {
    document["objects"][id] = std::move(material);
    document["sourceRevisions"]["rev-" + id] = std::move(revision);
  };
  with("wrong-kind", {{"kind", "source"}, {"activeRevisionId", "rev-wrong-kind"}},
       pdf_revision("wrong-kind", hash));
  // The revision's sourceId names another material, so this material does not show its own
  // revision.
  with("foreign-revision", pdf_material("rev-foreign-revision"), pdf_revision("good", hash));
  with("revision-not-pdf", pdf_material("rev-revision-not-pdf"),
       {{"sourceId", "revision-not-pdf"}, {"kind", "audio"}, {"mediaHash", hash}});
  // Upper-case hex does not count as a valid media hash.
  with("bad-hash", pdf_material("rev-bad-hash"), pdf_revision("bad-hash", std::string(64, 'A')));
  with("no-revision", {{"kind", "pdf"}}, nullptr);
  with("trashed", pdf_material("rev-trashed"), pdf_revision("trashed", hash));
  with("restored", pdf_material("rev-restored"), pdf_revision("restored", hash));
  document["objects"]["missing-revision"] = pdf_material("rev-nowhere");
  // Only an entry holding a value trashes its material; "restored" maps to null and stays wanted.
  document["trash"] = {{"trashed", {{"at", 1}}}, {"restored", nullptr}};

  // Ascending material id: "also-good", then "good", then "restored".
  EXPECT_EQ(pdf_index::sources_of(document),
            (std::vector<Source>{{hash, "also-good", "rev-also-good"},
                                 {hash, "good", "rev-good"},
                                 {hash, "restored", "rev-restored"}}));
  // A document that is not an object wants no PDFs.
  EXPECT_TRUE(pdf_index::sources_of(json::Value::array()).empty());
}

TEST(PdfIndexJson, ResultsCarryTheirMatchesAndFlags) {
  const Results results{{PageMatch{"m1", "r1", 2, "a heron"}}, true, false};
  EXPECT_EQ(json::Value(results),
            json::Value::parse(R"({"matches":[{"id":"m1","revision":"r1","page":2,"snippet":"a heron"}],)"
                               R"("indexing":true,"incomplete":false})"));
}

TEST_F(PdfIndexTest, FindsTheBestPageOfEachMaterialWithPagesCountedFromZero) {
  // Pages 1 and 2 hold no text worth a row, but page numbers keep their place, so the heron stays
  // on page 3.
  const std::string hash = store_pdf({{"Cover page"},
                                      {},
                                      {"   "},
                                      {"A grey heron waited by the weir."},
                                      {"Closing words"}});
  index().update(1, workspace({{"scan", hash}}), false);
  const Results results = wait_for_pass(prefix_query("hero"));

  EXPECT_FALSE(results.incomplete);
  ASSERT_EQ(results.matches.size(), 1u);
  EXPECT_EQ(results.matches[0].id, "scan");
  EXPECT_EQ(results.matches[0].revision, "rev-scan");
  EXPECT_EQ(results.matches[0].page, 3u);
  EXPECT_NE(results.matches[0].snippet.find("heron"), std::string::npos);
  // Status 1 is Complete.
  EXPECT_EQ(indexed(), (std::map<std::string, std::int64_t>{{hash, 1}}));
  // An empty page and one of spaces leave no row.
  EXPECT_EQ(stored_pages(hash), (std::vector<std::int64_t>{0, 3, 4}));
  EXPECT_TRUE(find(prefix_query("kingfisher")).matches.empty());
}

TEST_F(PdfIndexTest, EqualScoresNameTheEarlierPageAndASharedOriginalMatchesEachMaterial) {
  // Nine equal filler pages, with pages 2 and 8 made identical, so both score alike.
  Pages pages(9, std::vector<std::string>{"filler text"});
  pages[2] = {"an osprey over the lake"};
  pages[8] = {"an osprey over the lake"};
  const std::string hash = store_pdf(pages);
  index().update(1, workspace({{"first", hash}, {"second", hash}}), false);
  const Results results = wait_for_pass(prefix_query("osprey"));

  // One original shown by two materials is indexed once, yet each material gets its own match.
  EXPECT_EQ(indexed().size(), 1u);
  ASSERT_EQ(results.matches.size(), 2u);
  EXPECT_EQ(results.matches[0].id, "first");
  EXPECT_EQ(results.matches[1].id, "second");
  EXPECT_EQ(results.matches[0].page, 2u);
  EXPECT_EQ(results.matches[1].page, 2u);
}

TEST_F(PdfIndexTest, SnippetsAreCutTo220Characters) {
  std::string long_line = "marker";
  while (long_line.size() < 900) long_line += " weidenkätzchenzweige";
  const std::string hash = store_pdf({{long_line}});
  index().update(1, workspace({{"scan", hash}}), false);
  const Results results = wait_for_pass(prefix_query("marker"));
  ASSERT_EQ(results.matches.size(), 1u);
  EXPECT_EQ(text::utf16_length(results.matches[0].snippet), pdf_index::kMaxSnippetCodePoints);
}

TEST_F(PdfIndexTest, SearchesWhileTheFirstPassCreatesTheDatabaseNeverFail) {
  const std::string hash = store_pdf({{"larch needles"}});
  for (int round = 0; round < kFirstPassRounds; ++round) {
    // Destroying the previous index stops its pass at the next check; the file is removed so each
    // round starts with no database.
    index_.reset();
    fs::remove(database());
    index().update(1, workspace({{"scan", hash}}), false);
    for (;;) {
      auto found = index().find(prefix_query("larch"));
      ASSERT_TRUE(found) << "round " << round << ": " << found.error().message;
      // No sleep between finds, so many searches land while the first pass creates the file, and
      // each must succeed.
      if (found.value().indexing) continue;
      EXPECT_FALSE(found.value().incomplete);
      EXPECT_EQ(found.value().matches.size(), 1u);
      break;
    }
  }
}

TEST_F(PdfIndexTest, AWorkspaceWithoutPdfsCreatesNoDatabase) {
  index().update(1, workspace({}), false);
  // A find still succeeds with no database file present.
  const Results results = wait_for_pass();
  EXPECT_FALSE(results.incomplete);
  EXPECT_FALSE(fs::exists(database()));
}

TEST_F(PdfIndexTest, AnOlderRevisionAndAnUnchangedListAreIgnoredWhileAResetExtractsAgain) {
  const std::string hash = store_pdf({{"willow catkins"}});
  const json::Value document = workspace({{"scan", hash}});
  index().update(5, document, false);
  wait_for_pass();

  // Revision 4 is older than the accepted 5 and is ignored even though its list differs.
  index().update(4, workspace({}), false);
  // A newer revision with the same list and no reset asks for no pass.
  index().update(6, document, false);
  Results results = find(prefix_query("willow"));
  EXPECT_FALSE(results.indexing) << "neither update asked for a pass";
  EXPECT_EQ(results.matches.size(), 1u);

  // Lost rows come back only through a reset.
  execute("DELETE FROM pages; DELETE FROM indexed_pdf;");
  // Same list, no reset: the deleted rows stay gone.
  index().update(7, document, false);
  EXPECT_TRUE(find(prefix_query("willow")).matches.empty());
  // Revision 7 again, which is not older, and with reset the update is accepted and starts a pass.
  index().update(7, document, true);
  // `update` sets the state before it returns, so the very next find already reports indexing.
  EXPECT_TRUE(find(prefix_query("willow")).indexing);
  results = wait_for_pass(prefix_query("willow"));
  EXPECT_EQ(results.matches.size(), 1u);
  EXPECT_FALSE(results.incomplete);
}

TEST_F(PdfIndexTest, ANewerDocumentReplacesTheWorkOfAnOlderOne) {
  // 200 pages, so the pass for revision 1 is likely still extracting when revision 2 arrives and
  // moves the generation on.
  const std::string old_hash = store_pdf(Pages(200, std::vector<std::string>{"beech mast in autumn"}));
  const std::string new_hash = store_pdf({{"hazel coppice"}});
  index().update(1, workspace({{"old", old_hash}}), false);
  index().update(2, workspace({{"new", new_hash}}), false);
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
  // The state is already at generation 2, so a pass for generation 1 stops before its first PDF
  // and answers false.
  shared.state.generation = 2;
  auto built = pdf_index::build(database(), *media_, {hash}, false, false, shared, 1);
  ASSERT_TRUE(built);
  EXPECT_FALSE(built.value());
  EXPECT_TRUE(indexed().empty());

  int asked = 0;
  // True for the first two asks and false on the third; asked once per page, so pages 0 and 1 are
  // kept and the status is Incomplete.
  const auto extraction = pdf_index::extract(media_->local_path(hash).value(), [&] { return ++asked <= 2; });
  EXPECT_EQ(extraction.status, pdf_index::Status::Incomplete);
  ASSERT_EQ(extraction.pages.size(), 2u);
  EXPECT_EQ(extraction.pages[1].index, 1u);
}

TEST_F(PdfIndexTest, AnUnreadableOrMissingPdfLeavesTheOthersIndexed) {
  const std::string good = store_pdf({{"marsh marigold"}});
  // Starts like a PDF but has no body the parser can read.
  const std::string broken = store_bytes("%PDF-1.7\nthis is no PDF body at all\n%%EOF\n");
  // A well-formed hash the media store does not hold.
  const std::string absent(64, 'c');
  index().update(1, workspace({{"a-broken", broken}, {"b-absent", absent}, {"c-good", good}}), false);
  const Results results = wait_for_pass(prefix_query("marigold"));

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
  // The hash stays known to the store while its file is gone.
  fs::rename(original, aside);
  const json::Value document = workspace({{"scan", hash}});
  index().update(1, document, false);
  EXPECT_TRUE(wait_for_pass(prefix_query("alder")).incomplete);

  fs::rename(aside, original);
  // Same revision and list as before, so only the reset gets this update accepted.
  index().update(1, document, true);
  const Results results = wait_for_pass(prefix_query("alder"));
  EXPECT_FALSE(results.incomplete);
  EXPECT_EQ(results.matches.size(), 1u);
}

TEST_F(PdfIndexTest, APdfWhoseParseNeverFinishedIsRecordedUnreadableWithoutParsingIt) {
  const std::string crashed = store_pdf({{"rowan berries"}});
  const std::string fine = store_pdf({{"rowan bark"}});
  // A leftover attempt entry, as a parse that never finished would leave.
  execute("CREATE TABLE extraction_attempt (hash TEXT PRIMARY KEY);"
          "INSERT INTO extraction_attempt VALUES ('" + crashed + "');");
  index().update(1, workspace({{"crashed", crashed}, {"fine", fine}}), false);
  Results results = wait_for_pass(prefix_query("rowan"));

  EXPECT_TRUE(results.incomplete);
  ASSERT_EQ(results.matches.size(), 1u);
  EXPECT_EQ(results.matches[0].id, "fine");
  EXPECT_EQ(indexed(), (std::map<std::string, std::int64_t>{{crashed, 0}, {fine, 1}}));
  // The pass records the PDF as unreadable and clears the entry without parsing it.
  EXPECT_TRUE(query_pairs("SELECT hash,1 FROM extraction_attempt").empty());

  // Leaving the document and coming back earns it another try.
  index().update(2, workspace({{"fine", fine}}), false);
  wait_for_pass();
  // Re-adding the PDF after the pass at revision 2 removed it earns a real parse this time.
  index().update(3, workspace({{"crashed", crashed}, {"fine", fine}}), false);
  results = wait_for_pass(prefix_query("rowan"));
  EXPECT_FALSE(results.incomplete);
  EXPECT_EQ(results.matches.size(), 2u);
}

TEST_F(PdfIndexTest, ADamagedDatabaseFileIsReplacedByANewIndex) {
  const std::string hash = store_pdf({{"silver birch"}});
  const json::Value document = workspace({{"scan", hash}});
  // Damaged before the first pass, so the thread deletes the file and builds a new one.
  write_garbage_database();
  index().update(1, document, false);
  EXPECT_EQ(wait_for_pass(prefix_query("birch")).matches.size(), 1u);

  // Damaged after it was built: the search that meets it fails once and has
  // the index made anew.
  write_garbage_database();
  // The failed find sets discard_requested, and `wait_for_pass` retries through the failures until
  // the rebuilt index answers.
  EXPECT_FALSE(index().find(prefix_query("birch")));
  const Results results = wait_for_pass(prefix_query("birch"));
  EXPECT_FALSE(results.incomplete);
  EXPECT_EQ(results.matches.size(), 1u);
}

TEST_F(PdfIndexTest, ATrashedMaterialIsNeverFoundAndItsRowsGoOnTheNextPass) {
  const std::string hash = store_pdf({{"yew hedge"}});
  json::Value document = workspace({{"scan", hash}});
  index().update(1, document, false);
  wait_for_pass();
  document["trash"] = {{"scan", {{"at", 1}}}};
  index().update(2, document, false);
  // The match is gone right away, before the pass that removes the rows has finished.
  EXPECT_TRUE(find(prefix_query("yew")).matches.empty());
  wait_for_pass();
  EXPECT_TRUE(indexed().empty());
  EXPECT_TRUE(stored_pages(hash).empty());
}

}  // namespace
}  // namespace mivora
