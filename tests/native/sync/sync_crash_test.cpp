// A process killed in the middle of a sync cycle must lose no edit it
// reported as saved: each is on the server, still in the outbox, or kept as
// an issue; and the cursor never moves without the shadow it describes.
// Each child is killed only after it reported a save, at a random moment
// after that, so every kill falls into work that follows an acknowledged
// save however slowly the machine runs.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "sync_test_support.h"
#include "fixtures/kill_harness.h"

namespace mivora::sync_test {
namespace {

using storage_test::query_integer;
using storage_test::TempFolder;
namespace fs = std::filesystem;

constexpr int kKills = 30;
constexpr int kLongestExtraRunMs = 40;
constexpr std::string_view kSavedPrefix = "saved ";

fs::path child_program() { return test::beside_test_program("sync_crash_child"); }

// The keys of the complete "saved" lines.
std::vector<std::string> saved_keys(const std::string& printed) {
  std::vector<std::string> keys;
  for (const std::string& line : test::lines_of(printed)) {
    if (line.starts_with(kSavedPrefix)) keys.push_back(line.substr(kSavedPrefix.size()));
  }
  return keys;
}

json::Value read_library(const fs::path& folder) {
  std::ifstream file(folder / "library.json");
  std::stringstream text;
  text << file.rdbuf();
  auto parsed = json::parse(text.str());
  EXPECT_TRUE(parsed) << "the library's state is unreadable";
  return parsed ? std::move(parsed).value() : json::Value::object();
}

// The library's entities as of server sequence number `cursor`.
EntityMap replayed(const json::Value& library, std::int64_t cursor) {
  EntityMap map;
  for (const json::Value& event : library["events"]) {
    if (event[0].get<std::int64_t>() > cursor) break;
    if (!event[1].is_null()) overlay(map, changes_from_json(event[1]).value());
  }
  return map;
}

bool queued_anywhere(Store& store, const std::string& key) {
  std::string like = "'%\"" + key + "\"%'";
  return query_integer(store, "SELECT COUNT(*) FROM sync_outbox WHERE changes LIKE " + like) +
             query_integer(store, "SELECT COUNT(*) FROM sync_issue WHERE operation LIKE " + like) >
         0;
}

TEST(SyncCrash, AKilledCycleLosesNoSavedEdit) {
  ASSERT_TRUE(fs::exists(child_program())) << child_program();
  TempFolder folder;
  std::random_device seed_source;
  unsigned seed = seed_source();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);

  std::vector<std::string> reported;
  for (int kill_number = 0; kill_number < kKills; ++kill_number) {
    SCOPED_TRACE("kill " + std::to_string(kill_number));
    test::KillableChild child = test::KillableChild::exec(child_program(), {folder.path().string()});
    ASSERT_TRUE(child.started());
    bool acknowledged = false;
    test::Collected collected =
        child.kill_after_first_line(random, std::chrono::milliseconds(kLongestExtraRunMs), acknowledged);
    ASSERT_TRUE(acknowledged) << "the child reported no save";
    ASSERT_TRUE(collected.killed()) << "the child ended by itself, status " << collected.status;
    for (std::string& key : saved_keys(collected.output)) reported.push_back(std::move(key));

    auto store = storage_test::open_store((folder / "workspace.sqlite3").string());
    ASSERT_TRUE(store);
    EXPECT_EQ(query_integer(*store, "SELECT COUNT(*) FROM pragma_integrity_check WHERE integrity_check='ok'"), 1);
    json::Value library = read_library(folder.path());
    const EntityMap& on_server = library["entities"].get_ref<const EntityMap&>();
    for (const std::string& key : reported) {
      EXPECT_TRUE(on_server.count(key) || queued_anywhere(*store, key)) << key << " was lost";
    }
    auto remote = store->with_connection(
        [](platform::sqlite::Connection& connection) -> Result<std::optional<sync::Remote>, StoreError> {
          auto read = sync::read_remote(connection);
          if (!read) return err(StoreError::encoding(read.error().debug_text()));
          return ok(std::move(read).value());
        });
    ASSERT_TRUE(remote) << remote.error().debug_text();
    if (remote.value()) {
      EXPECT_EQ(json::Value(remote.value()->shadow), json::Value(replayed(library, remote.value()->cursor)))
          << "the shadow is not the library as of the cursor " << remote.value()->cursor;
    }
  }
  EXPECT_GE(reported.size(), static_cast<std::size_t>(kKills));
}

}  // namespace
}  // namespace mivora::sync_test
