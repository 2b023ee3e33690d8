// Fixtures shared by the workspace store's tests: a private folder per test,
// small workspace documents, and direct looks into the database.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include <mivora/json.h>

#include "store/storage.h"
#include "fixtures/temp_folder.h"

namespace mivora::storage_test {

using test::TempFolder;

namespace fs = std::filesystem;

inline json::Value note(const std::string& title, const std::string& body) {
  return {{"kind", "note"}, {"title", title}, {"body", body}};
}

// A valid document with `materials` notes on the root board, one card each.
inline json::Value workspace_document(const std::string& board_title, int materials) {
  json::Value objects = json::Value::object();
  json::Value placements = json::Value::array();
  for (int index = 0; index < materials; ++index) {
    std::string id = "m" + std::to_string(index);
    objects[id] = note("Note " + std::to_string(index), "Body of note " + std::to_string(index));
    placements.push_back({{"id", "p" + std::to_string(index)},
                          {"objectId", id},
                          {"x", index * 10},
                          {"y", 0},
                          {"w", 240},
                          {"h", 160}});
  }
  return {{"version", 1},
          {"boardTitle", board_title},
          {"objects", std::move(objects)},
          {"placements", std::move(placements)},
          {"edges", json::Value::array()}};
}

inline std::shared_ptr<Store> open_store(const std::string& path) {
  auto opened = Store::open(path);
  EXPECT_TRUE(opened) << (opened ? "" : opened.error().debug_text());
  return opened ? opened.value() : nullptr;
}

// Runs one statement of the test's own on the store's connection.
inline void execute(Store& store, const std::string& sql) {
  auto done = store.with_connection([&](platform::sqlite::Connection& connection)
                                        -> Result<void, StoreError> {
    if (auto run = connection.execute(sql); !run) return err(StoreError::database(run.error()));
    return ok();
  });
  ASSERT_TRUE(done) << sql << ": " << done.error().debug_text();
}

// The first column of the first row of a query, as an integer.
inline std::int64_t query_integer(Store& store, std::string_view sql) {
  auto answer = store.with_connection([&](platform::sqlite::Connection& connection)
                                          -> Result<std::int64_t, StoreError> {
    auto statement = platform::sqlite::Statement::prepare(connection, sql);
    if (!statement) return err(StoreError::database(statement.error()));
    auto row = statement.value().step();
    if (!row) return err(StoreError::database(row.error()));
    return ok(row.value() ? statement.value().column_int64(0) : std::int64_t{-1});
  });
  EXPECT_TRUE(answer) << sql;
  return answer ? answer.value() : -1;
}

inline std::string query_text(Store& store, std::string_view sql) {
  auto answer = store.with_connection([&](platform::sqlite::Connection& connection)
                                          -> Result<std::string, StoreError> {
    auto statement = platform::sqlite::Statement::prepare(connection, sql);
    if (!statement) return err(StoreError::database(statement.error()));
    auto row = statement.value().step();
    if (!row) return err(StoreError::database(row.error()));
    return ok(row.value() ? std::string(statement.value().column_text(0)) : std::string());
  });
  EXPECT_TRUE(answer) << sql;
  return answer ? answer.value() : std::string();
}

// Every change SQLite made through this connection so far: a save that
// writes nothing leaves it where it was.
inline std::int64_t total_changes(Store& store) {
  auto answer = store.with_connection([](platform::sqlite::Connection& connection)
                                          -> Result<std::int64_t, StoreError> {
    return ok(static_cast<std::int64_t>(sqlite3_total_changes64(connection.handle())));
  });
  return answer ? answer.value() : -1;
}

}  // namespace mivora::storage_test
