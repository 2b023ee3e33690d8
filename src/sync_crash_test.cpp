// A process killed in the middle of a sync cycle must lose no edit it
// reported as saved: each is on the server, still in the outbox, or kept as
// an issue; and the cursor never moves without the shadow it describes.
// Each child is killed only after it reported a save, at a random moment
// after that, so every kill falls into work that follows an acknowledged
// save however slowly the machine runs.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include "sync_test_support.h"

namespace mivora::sync_test {
namespace {

using storage_test::query_integer;
using storage_test::TempFolder;
namespace fs = std::filesystem;

constexpr int kKills = 30;
constexpr int kLongestExtraRunMs = 40;
constexpr std::size_t kReadChunkBytes = 4096;
// How long a child may take to report its first save, or its output to end
// once killed; only a stuck child runs out of it.
constexpr auto kOutputDeadline = std::chrono::seconds(120);
constexpr std::string_view kSavedPrefix = "saved ";

fs::path child_program() { return fs::read_symlink("/proc/self/exe").parent_path() / "sync_crash_child"; }

struct Child {
  pid_t pid = -1;
  int output = -1;
};

Child start_child(const fs::path& folder) {
  int pipe_ends[2];
  if (::pipe(pipe_ends) != 0) return {};
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(pipe_ends[1], STDOUT_FILENO);
    ::close(pipe_ends[0]);
    ::close(pipe_ends[1]);
    std::string program = child_program().string();
    std::string path = folder.string();
    ::execl(program.c_str(), program.c_str(), path.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(pipe_ends[1]);
  return {pid, pipe_ends[0]};
}

// Appends what the child printed until `done(printed)` holds, the output
// ends, or the deadline passes; whether `done` came to hold.
template <typename Done>
bool read_output_until(int output, std::string& printed, Done done, std::chrono::steady_clock::time_point deadline) {
  char chunk[kReadChunkBytes];
  while (!done(printed)) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd watched{output, POLLIN, 0};
    int ready = ::poll(&watched, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    ssize_t count = ::read(output, chunk, sizeof chunk);
    if (count <= 0) return done(printed);
    printed.append(chunk, static_cast<std::size_t>(count));
  }
  return true;
}

// The keys of the complete "saved" lines.
std::vector<std::string> saved_keys(const std::string& printed) {
  std::vector<std::string> keys;
  std::size_t line_start = 0;
  for (std::size_t end; (end = printed.find('\n', line_start)) != std::string::npos; line_start = end + 1) {
    std::string line = printed.substr(line_start, end - line_start);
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
  std::uniform_int_distribution<int> extra_run_ms(0, kLongestExtraRunMs);
  auto has_save = [](const std::string& printed) { return printed.find('\n') != std::string::npos; };
  auto never = [](const std::string&) { return false; };

  std::vector<std::string> reported;
  for (int kill_number = 0; kill_number < kKills; ++kill_number) {
    SCOPED_TRACE("kill " + std::to_string(kill_number));
    Child child = start_child(folder.path());
    ASSERT_GT(child.pid, 0);
    std::string printed;
    const bool acknowledged =
        read_output_until(child.output, printed, has_save, std::chrono::steady_clock::now() + kOutputDeadline);
    std::this_thread::sleep_for(std::chrono::milliseconds(extra_run_ms(random)));
    ::kill(child.pid, SIGKILL);
    int status = 0;
    ::waitpid(child.pid, &status, 0);
    ASSERT_TRUE(acknowledged) << "the child reported no save";
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended by itself, status " << status;
    (void)read_output_until(child.output, printed, never, std::chrono::steady_clock::now() + kOutputDeadline);
    ::close(child.output);
    for (std::string& key : saved_keys(printed)) reported.push_back(std::move(key));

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
