// A process killed in the middle of a save must leave a database whose
// document loads, at a revision no older than the last one the process
// reported as committed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <thread>

#include "storage.h"
#include "storage_test_support.h"

namespace mivora {
namespace {

using namespace storage_test;

constexpr int kKills = 40;
constexpr int kShortestRunMs = 5;
constexpr int kLongestRunMs = 150;
constexpr std::size_t kReadChunkBytes = 4096;

fs::path child_program() {
  return fs::read_symlink("/proc/self/exe").parent_path() / "storage_crash_child";
}

struct Child {
  pid_t pid = -1;
  int output = -1;
};

Child start_child(const fs::path& database) {
  int pipe_ends[2];
  if (::pipe(pipe_ends) != 0) return {};
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(pipe_ends[1], STDOUT_FILENO);
    ::close(pipe_ends[0]);
    ::close(pipe_ends[1]);
    std::string program = child_program().string();
    std::string path = database.string();
    ::execl(program.c_str(), program.c_str(), path.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(pipe_ends[1]);
  return {pid, pipe_ends[0]};
}

// Everything the child printed: one committed revision per complete line.
std::int64_t last_reported_revision(int output, std::int64_t previous) {
  std::string printed;
  char chunk[kReadChunkBytes];
  for (ssize_t count; (count = ::read(output, chunk, sizeof chunk)) > 0;) printed.append(chunk, count);
  std::int64_t last = previous;
  std::size_t line_start = 0;
  for (std::size_t end; (end = printed.find('\n', line_start)) != std::string::npos; line_start = end + 1) {
    last = std::stoll(printed.substr(line_start, end - line_start));
  }
  return last;
}

TEST(StoreCrash, AKilledSaveNeverLeavesABrokenDocumentOrAnOlderRevision) {
  ASSERT_TRUE(fs::exists(child_program())) << child_program();
  TempFolder folder;
  fs::path database = folder.path() / "workspace.sqlite3";
  std::random_device seed_source;
  unsigned seed = seed_source();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> run_ms(kShortestRunMs, kLongestRunMs);

  std::int64_t reported = 0;
  for (int kill_number = 0; kill_number < kKills; ++kill_number) {
    Child child = start_child(database);
    ASSERT_GT(child.pid, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(run_ms(random)));
    ::kill(child.pid, SIGKILL);
    int status = 0;
    ::waitpid(child.pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended by itself, status " << status;
    reported = last_reported_revision(child.output, reported);
    ::close(child.output);

    auto store = open_store(database.string());
    ASSERT_TRUE(store);
    auto loaded = store->load();
    ASSERT_TRUE(loaded) << loaded.error().debug_text();
    if (reported == 0 && !loaded.value()) continue;
    ASSERT_TRUE(loaded.value()) << "kill " << kill_number;
    const SavedWorkspace& saved = *loaded.value();
    EXPECT_GE(saved.revision, reported) << "kill " << kill_number;
    EXPECT_EQ(saved.document["savedAs"], saved.revision) << "kill " << kill_number;
    EXPECT_EQ(query_text(*store, "PRAGMA integrity_check"), "ok");
    // What one check saw committed, no later check may see undone.
    reported = std::max(reported, saved.revision);
  }
  EXPECT_GT(reported, 0) << "no save committed before any kill";
}

}  // namespace
}  // namespace mivora
