// Fixtures shared by the backup tests: a small live workspace (database and
// originals) in a private folder, a fixed clock, and looks into backups.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <mivora/json.h>
#include <mivora/media.h>

#include "archive/backup_create.h"
#include "archive/backup_format.h"
#include "store/storage.h"
#include "fixtures/temp_folder.h"

namespace mivora::backup_test {

namespace fs = std::filesystem;
using test::TempFolder;

inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

inline std::string hash_of(const std::string& bytes) {
  return media::digest(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

inline mode_t mode_of(const fs::path& path) {
  struct stat status {};
  ::lstat(path.c_str(), &status);
  return status.st_mode & 07777;
}

// Runs SQL of the test's own on a store.
inline void execute(Store& store, const std::string& sql) {
  auto done = store.with_connection([&](platform::sqlite::Connection& connection) -> Result<void, StoreError> {
    if (auto run = connection.execute(sql); !run) return err(StoreError::database(run.error()));
    return ok();
  });
  ASSERT_TRUE(done) << sql;
}

// SELECT COUNT(*) FROM `from`.
inline std::int64_t query_count(Store& store, const std::string& from) {
  auto answer = store.with_connection([&](platform::sqlite::Connection& connection) -> Result<std::int64_t, StoreError> {
    auto statement = platform::sqlite::Statement::prepare(connection, "SELECT COUNT(*) FROM " + from);
    if (!statement) return err(StoreError::database(statement.error()));
    auto row = statement.value().step();
    if (!row) return err(StoreError::database(row.error()));
    return ok(statement.value().column_int64(0));
  });
  EXPECT_TRUE(answer) << from;
  return answer ? answer.value() : -1;
}

inline std::string sql_text(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("''") : std::string(1, c);
  return quoted + "'";
}

// A live application-data folder: "workspace.sqlite3" opened by the store,
// as the running program keeps it, and "media" with originals.
class LiveWorkspace {
 public:
  explicit LiveWorkspace(fs::path folder) : folder_(std::move(folder)) {
    fs::create_directories(folder_ / "media");
    auto opened = Store::open((folder_ / "workspace.sqlite3").string());
    EXPECT_TRUE(opened);
    if (opened) store_ = opened.value();
  }

  const fs::path& folder() const { return folder_; }
  Store& store() { return *store_; }
  fs::path media() const { return folder_ / "media"; }

  // Stores bytes as an original and answers its hash.
  std::string add_original(const std::string& bytes) {
    std::string hash = hash_of(bytes);
    write_file(media() / hash, bytes);
    return hash;
  }

  // A document whose materials refer to `hashes`, stored as the current one.
  void save_document(const std::vector<std::string>& hashes, const std::string& title = "Board") {
    document_ = document_with(hashes, title);
    execute(*store_, "INSERT OR REPLACE INTO workspace(id, revision, document) VALUES (1, " +
                         std::to_string(++revision_) + ", " + sql_text(json::serialize(document_)) + ")");
  }

  const json::Value& document() const { return document_; }

  static json::Value document_with(const std::vector<std::string>& hashes, const std::string& title) {
    json::Value objects = json::Value::object();
    for (std::size_t index = 0; index < hashes.size(); ++index) {
      objects["m" + std::to_string(index)] = {{"kind", "image"}, {"title", "Original"}, {"mediaHash", hashes[index]}};
    }
    return {{"version", 1}, {"boardTitle", title}, {"objects", objects}};
  }

 private:
  fs::path folder_;
  std::shared_ptr<Store> store_;
  json::Value document_;
  std::int64_t revision_ = 0;
};

// A fixed point in time that a test moves on.
struct FakeClock {
  std::int64_t seconds = 1'700'000'000;  // 2023-11-14, a Tuesday
  backup::Clock clock() {
    return [this] { return std::chrono::system_clock::time_point(std::chrono::seconds(seconds)); };
  }
};

inline std::vector<std::string> backup_folders(const fs::path& destination) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(destination)) {
    std::string name = entry.path().filename().string();
    if (name.starts_with("mivora-local-")) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace mivora::backup_test
