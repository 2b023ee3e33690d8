// A process killed in the middle of a save must leave a database whose
// document loads, at a revision no older than the last one the process
// reported as committed. Each child is killed only after it reported a
// committed save, at a random moment after that, so every kill follows an
// acknowledged save however slowly the machine runs.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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
constexpr int kLongestExtraRunMs = 100;
constexpr std::size_t kReadChunkBytes = 4096;
// How long a child may take to report its first save, or its output to end
// once killed; only a stuck child runs out of it.
constexpr auto kOutputDeadline = std::chrono::seconds(120);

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

// Appends what the child printed until `done(printed)` holds, the output
// ends, or the deadline passes; whether `done` came to hold.
template <typename Done>
bool read_output_until(int output, std::string& printed, Done done,
                       std::chrono::steady_clock::time_point deadline) {
  char chunk[kReadChunkBytes];
  while (!done(printed)) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                      std::chrono::steady_clock::now());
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

// The last complete line of the child's output: its newest committed revision.
std::int64_t last_reported_revision(const std::string& printed, std::int64_t previous) {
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
  std::uniform_int_distribution<int> extra_run_ms(0, kLongestExtraRunMs);
  auto has_line = [](const std::string& printed) { return printed.find('\n') != std::string::npos; };
  auto never = [](const std::string&) { return false; };

  std::int64_t reported = 0;
  for (int kill_number = 0; kill_number < kKills; ++kill_number) {
    Child child = start_child(database);
    ASSERT_GT(child.pid, 0);
    std::string printed;
    const bool acknowledged = read_output_until(child.output, printed, has_line,
                                                std::chrono::steady_clock::now() + kOutputDeadline);
    std::this_thread::sleep_for(std::chrono::milliseconds(extra_run_ms(random)));
    ::kill(child.pid, SIGKILL);
    int status = 0;
    ::waitpid(child.pid, &status, 0);
    ASSERT_TRUE(acknowledged) << "kill " << kill_number << ": the child reported no save";
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended by itself, status " << status;
    const auto rest_deadline = std::chrono::steady_clock::now() + kOutputDeadline;
    (void)read_output_until(child.output, printed, never, rest_deadline);
    ::close(child.output);
    const std::int64_t newest_reported = last_reported_revision(printed, reported);
    EXPECT_GT(newest_reported, reported) << "kill " << kill_number;
    reported = newest_reported;

    auto store = open_store(database.string());
    ASSERT_TRUE(store);
    auto loaded = store->load();
    ASSERT_TRUE(loaded) << loaded.error().debug_text();
    ASSERT_TRUE(loaded.value()) << "kill " << kill_number;
    const SavedWorkspace& saved = *loaded.value();
    EXPECT_GE(saved.revision, reported) << "kill " << kill_number;
    EXPECT_EQ(saved.document["savedAs"], saved.revision) << "kill " << kill_number;
    EXPECT_EQ(query_text(*store, "PRAGMA integrity_check"), "ok");
    // What one check saw committed, no later check may see undone.
    reported = std::max(reported, saved.revision);
  }
}

}  // namespace
}  // namespace mivora
