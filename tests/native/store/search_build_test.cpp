/*
 * Tests the background build of the search index for a stored document. The build runs a set
 * number of rows per step, and the indexed revision stays unset until the last step. A search
 * during a build waits for it, and saves or a reset made mid-build end up in the recorded index.
 * Stopping or closing mid-build leaves no usable partial index. BuildFixture opens an in-memory
 * store and saves a document, then wraps build_search_index with a hook that counts steps and
 * samples indexed_revision after each one; ids, indexed_revision and index_rows read the results
 * back.
 */
#include "store/search_build.h"

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fixtures/temp_folder.h"
#include "store/search.h"
#include "store/storage.h"

namespace mivora {
namespace {

using platform::sqlite::Connection;
using platform::sqlite::Statement;

// The tests search for words placed in the body, such as "lake" and "harbour".
json::Value build_note(const std::string& title, const std::string& body) {
  return {{"kind", "note"}, {"title", title}, {"body", body}};
}

// Objects maps material id to material; placements and edges stay empty.
json::Value build_workspace(json::Value objects) {
  return {{"version", 1},
          {"objects", std::move(objects)},
          {"placements", json::Value::array()},
          {"edges", json::Value::array()}};
}

// All five bodies are "lake", so with two rows per step a build takes three steps (2 + 2 + 1).
json::Value five_lakes() {
  return build_workspace({{"a", build_note("Alpha", "lake")},
                    {"b", build_note("Beta", "lake")},
                    {"c", build_note("Gamma", "lake")},
                    {"d", build_note("Delta", "lake")},
                    {"e", build_note("Epsilon", "lake")}});
}

// A store in memory holding one saved document, whose index is built in the
// background in steps of two rows.
class BuildFixture {
 public:
  // Saving here moves revision_ from 0 to the stored revision, which the tests compare with
  // indexed_revision.
  explicit BuildFixture(const json::Value& document) {
    auto opened = Store::open(":memory:");
    EXPECT_TRUE(opened) << (opened ? "" : opened.error().debug_text());
    store_ = opened.value();
    save(document);
  }

  Store& store() { return *store_; }
  std::int64_t revision() const { return revision_; }

  // Passes the revision of the previous save (0 before the first) and keeps the returned one, so
  // consecutive saves, as in the two-saves case, each start from the latest.
  void save(const json::Value& document) {
    auto saved = store_->save_document(revision_, document, SaveKind::Local);
    ASSERT_TRUE(saved) << saved.error().debug_text();
    revision_ = saved.value();
  }

  // Starts the build of the stored document; `after_step` runs after each step.
  void build(std::function<void(int step)> after_step = {}) {
    // Builds from what load returns, so the revision and document handed to the build match the
    // store.
    auto loaded = store_->load();
    ASSERT_TRUE(loaded && loaded.value());
    search::BuildSteps steps;
    steps.rows_per_step = 2;
    // steps_ is incremented first, so the hook sees 1 for the first step. The sample is taken
    // before the caller's hook runs, so a change made in the hook is not seen in that step's
    // sample.
    steps.after_step = [this, after_step = std::move(after_step)] {
      ++steps_;
      indexed_during_build_.push_back(indexed_revision());
      if (after_step) after_step(steps_);
    };
    // The build runs in the background and build() returns at once; the tests then rely on the
    // next search returning only after the build is done.
    store_->build_search_index(loaded.value()->revision,
                               std::make_shared<const json::Value>(loaded.value()->document),
                               std::move(steps));
  }

  std::vector<std::string> ids(const std::string& query) {
    // Hit ids are kept in the order the page gives them, and the tests compare them with ordered
    // lists.
    auto page = store_->search(query, false, 0);
    EXPECT_TRUE(page) << (page ? "" : page.error().debug_text());
    std::vector<std::string> found;
    if (page) {
      for (const search::Hit& hit : page.value().hits) found.push_back(hit.id);
    }
    return found;
  }

  // nullopt means no revision is recorded, which the tests treat as no usable index.
  std::optional<std::int64_t> indexed_revision() {
    auto revision = store_->with_connection(
        [](Connection& connection) -> Result<std::optional<std::int64_t>, StoreError> {
          auto indexed = search::indexed_revision(connection);
          if (!indexed) return err(StoreError::database(indexed.error()));
          return ok(indexed.value());
        });
    EXPECT_TRUE(revision);
    return revision ? revision.value() : std::nullopt;
  }

  // Material id -> row id; fails the test when a material has two rows or
  // a row has no mapping.
  std::map<std::string, std::int64_t> index_rows() {
    auto rows = store_->with_connection(
        [](Connection& connection) -> Result<std::map<std::string, std::int64_t>, StoreError> {
          // The LEFT JOIN keeps index rows that have no search_objects mapping, so their search_id
          // reads as NULL. The subquery repeats the total row count on every row; the map holds
          // one entry per id, so a total larger than the map size means an id has two rows.
          auto select = Statement::prepare(
              connection,
              "SELECT s.id, o.search_id, (SELECT count(*) FROM material_search) "
              "FROM material_search s LEFT JOIN search_objects o ON o.search_id = s.rowid "
              "AND o.id = s.id");
          if (!select) return err(StoreError::database(select.error()));
          std::map<std::string, std::int64_t> rows;
          std::int64_t total = 0;
          // A failed step ends the loop as if no rows were left.
          while (select.value().step().value_or(false)) {
            EXPECT_FALSE(select.value().is_null(1)) << "unmapped row " << select.value().column_text(0);
            rows[std::string(select.value().column_text(0))] = select.value().column_int64(1);
            total = select.value().column_int64(2);
          }
          // With no rows, total stays 0 and matches the empty map.
          EXPECT_EQ(static_cast<std::size_t>(total), rows.size()) << "a material has two rows";
          return ok(std::move(rows));
        });
    EXPECT_TRUE(rows);
    return rows ? rows.value() : std::map<std::string, std::int64_t>{};
  }

  int steps() const { return steps_; }
  const std::vector<std::optional<std::int64_t>>& indexed_during_build() const {
    return indexed_during_build_;
  }

 private:
  std::shared_ptr<Store> store_;
  std::int64_t revision_ = 0;
  int steps_ = 0;
  std::vector<std::optional<std::int64_t>> indexed_during_build_;
};

// Every sample taken after a step must be nullopt; only at the end does the index record the saved
// revision.
TEST(SearchIndexBuild, BuildsInStepsAndMakesTheIndexUsableOnlyAtTheEnd) {
  BuildFixture fixture(five_lakes());
  fixture.build();
  EXPECT_EQ(fixture.ids("lake"), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
  EXPECT_EQ(fixture.steps(), 3) << "five rows in steps of two";
  for (const std::optional<std::int64_t>& indexed : fixture.indexed_during_build()) {
    EXPECT_EQ(indexed, std::nullopt) << "a half-built index was usable";
  }
  EXPECT_EQ(fixture.indexed_revision(), fixture.revision());
  EXPECT_EQ(fixture.index_rows().size(), 5u);
}

// The first search builds the index, so the later build finds it at the stored revision, takes no
// steps and leaves every row id unchanged.
TEST(SearchIndexBuild, AnIndexAlreadyAtTheStoredRevisionIsLeftAlone) {
  BuildFixture fixture(five_lakes());
  ASSERT_EQ(fixture.ids("lake").size(), 5u);
  const std::map<std::string, std::int64_t> rows = fixture.index_rows();
  fixture.build();
  EXPECT_EQ(fixture.ids("lake").size(), 5u);
  EXPECT_EQ(fixture.steps(), 0);
  EXPECT_EQ(fixture.index_rows(), rows);
}

TEST(SearchIndexBuild, ASearchDuringTheBuildWaitsForItAndBuildsNothingItself) {
  BuildFixture fixture(five_lakes());
  std::promise<void> searching;
  std::future<std::vector<std::string>> found;
  // At step 1 the hook starts a second search on another thread and waits until that thread runs,
  // so the search begins while the build is between steps.
  fixture.build([&](int step) {
    if (step != 1) return;
    found = std::async(std::launch::async, [&] {
      searching.set_value();
      return fixture.ids("lake");
    });
    searching.get_future().wait();
  });
  // Returns once the build is done, so the build's first step has started
  // the other search by then.
  EXPECT_EQ(fixture.ids("lake").size(), 5u);
  EXPECT_EQ(found.get(), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
  // A fourth step or more would mean the waiting search started its own build.
  EXPECT_EQ(fixture.steps(), 3) << "the build was repeated";
  EXPECT_EQ(fixture.index_rows().size(), 5u);
  EXPECT_EQ(fixture.indexed_revision(), fixture.revision());
}

// lake and harbour hold the hit ids expected after the build; rows is the expected count of index
// rows.
struct ChangeCase {
  std::string name;
  // Runs on the build's thread after its first step.
  std::function<void(BuildFixture&)> change;
  std::vector<std::string> lake;
  std::vector<std::string> harbour;
  std::size_t rows = 0;
};

TEST(SearchIndexBuild, AChangeDuringTheBuildIsInTheIndexItRecords) {
  const std::vector<ChangeCase> cases = {
      {"a save edits, removes and adds materials",
       [](BuildFixture& fixture) {
         json::Value document = five_lakes();
         // a now matches only harbour, d is gone, and f matches both words. e is trashed and gets
         // no row, giving lake b, c, f, harbour a, f, and 4 rows (a, b, c, f).
         document["objects"]["a"]["body"] = "harbour";
         document["objects"].erase("d");
         document["objects"]["f"] = build_note("Zeta", "lake harbour");
         document["trash"] = {{"e", {{"trashedAt", 1}}}};
         fixture.save(document);
       },
       {"b", "c", "f"},
       {"a", "f"},
       4},
      {"two saves",
       [](BuildFixture& fixture) {
         // b and then c change to harbour, and the recorded revision must be the second save's.
         json::Value document = five_lakes();
         document["objects"]["b"]["body"] = "harbour";
         fixture.save(document);
         document["objects"]["c"]["body"] = "harbour";
         fixture.save(document);
       },
       {"a", "d", "e"},
       {"b", "c"},
       5},
      {"a rebuild request empties the index",
       [](BuildFixture& fixture) { ASSERT_TRUE(fixture.store().reset_search()); },
       {"a", "b", "c", "d", "e"},
       {},
       5},
  };
  for (const ChangeCase& change : cases) {
    SCOPED_TRACE(change.name);
    BuildFixture fixture(five_lakes());
    fixture.build([&](int step) {
      // The change runs on the build's thread after the first of three steps.
      if (step == 1) change.change(fixture);
    });
    EXPECT_EQ(fixture.ids("lake"), change.lake);
    EXPECT_EQ(fixture.ids("harbour"), change.harbour);
    // The recorded revision must be the last one saved in the hook, not the one the build started
    // from.
    EXPECT_EQ(fixture.indexed_revision(), fixture.revision());
    EXPECT_EQ(fixture.index_rows().size(), change.rows);
  }
}

TEST(SearchIndexBuild, AStoppedBuildLeavesNoUsableIndexAndTheNextSearchBuildsAWholeOne) {
  BuildFixture fixture(five_lakes());
  auto loaded = fixture.store().load();
  ASSERT_TRUE(loaded && loaded.value());
  // The test drives build_index with its own BuildState so it can call stop(). claim() must
  // succeed before building, and release() follows it.
  search::BuildState state;
  ASSERT_TRUE(state.claim());
  int steps_taken = 0;
  search::BuildSteps steps;
  steps.rows_per_step = 2;
  steps.after_step = [&] {
    if (++steps_taken == 1) state.stop();
  };
  search::build_index(fixture.store(), state, loaded.value()->revision,
                      std::make_shared<const json::Value>(loaded.value()->document), steps);
  state.release();
  EXPECT_EQ(steps_taken, 1) << "the build went on after the store began closing";
  // Two rows were written before the stop, yet no revision may be recorded.
  EXPECT_EQ(fixture.indexed_revision(), std::nullopt) << "two rows of five were usable";
  // This search builds a whole index, and index_rows shows five rows with none duplicated.
  EXPECT_EQ(fixture.ids("lake"), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
  EXPECT_EQ(fixture.index_rows().size(), 5u);
}

// Closing waits for the build's current step and ends it there, wherever the
// close lands; the file keeps what was saved, and a new store on it builds
// its index afresh.
TEST(SearchIndexBuild, ClosingTheStoreDuringTheBuildEndsItCleanly) {
  const test::TempFolder folder;
  ASSERT_FALSE(folder.path().empty());
  const std::string path = (folder / "workspace.sqlite3").string();
  // Closing lands after two or after four of the five rows.
  for (int closing_after_step : {1, 2}) {
    SCOPED_TRACE(closing_after_step);
    // Each round starts without a file.
    std::filesystem::remove(path);
    {
      auto opened = Store::open(path);
      ASSERT_TRUE(opened) << opened.error().debug_text();
      std::shared_ptr<Store> store = std::move(opened).value();
      ASSERT_TRUE(store->save_document(0, five_lakes(), SaveKind::Local));
      auto loaded = store->load();
      ASSERT_TRUE(loaded && loaded.value());
      std::promise<void> stepped;
      std::promise<void> closing;
      std::shared_future<void> closing_started = closing.get_future().share();
      int steps_taken = 0;
      search::BuildSteps steps;
      steps.rows_per_step = 2;
      // The hook signals stepped, then blocks until the main thread sets closing just before
      // reset, so the build resumes while the close is under way.
      steps.after_step = [&, closing_started] {
        if (++steps_taken != closing_after_step) return;
        stepped.set_value();
        closing_started.wait();
      };
      store->build_search_index(loaded.value()->revision,
                                std::make_shared<const json::Value>(loaded.value()->document),
                                std::move(steps));
      stepped.get_future().wait();
      closing.set_value();
      store.reset();  // joins the build
      // Five rows in steps of two give at most three steps.
      EXPECT_LE(steps_taken, 3);
    }
    // The reopened file still holds the saved document, and its first search finds all five notes.
    auto reopened = Store::open(path);
    ASSERT_TRUE(reopened) << reopened.error().debug_text();
    auto page = reopened.value()->search("lake", false, 0);
    ASSERT_TRUE(page) << page.error().debug_text();
    EXPECT_EQ(page.value().hits.size(), 5u);
  }
}

}  // namespace
}  // namespace mivora
