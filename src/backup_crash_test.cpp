// A backup killed at any moment must never leave a published backup that is
// partial, and must leave every backup published before it, the one its
// status names included, valid; a later run in the same destination works.
// Each child is killed only after it reported a first published backup: at
// a random file-system step after that on even trials, at a random moment
// on odd ones, so every kill follows real progress however slow the machine.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <random>
#include <string>
#include <thread>

#include "backup_test_support.h"
#include "backup_verify.h"

namespace mivora::backup_test {
namespace {

constexpr int kTrials = 30;
constexpr int kLongestExtraRunMs = 60;
constexpr int kLargestKillStep = 400;
constexpr std::int64_t kTrialSpacingSeconds = 100 * 86'400;
constexpr auto kOutputDeadline = std::chrono::seconds(120);

fs::path child_program() { return fs::read_symlink("/proc/self/exe").parent_path() / "backup_crash_child"; }

struct Child {
  pid_t pid = -1;
  int output = -1;
};

Child start_child(const std::vector<std::string>& arguments) {
  int pipe_ends[2];
  if (::pipe(pipe_ends) != 0) return {};
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(pipe_ends[1], STDOUT_FILENO);
    ::close(pipe_ends[0]);
    ::close(pipe_ends[1]);
    std::string program = child_program().string();
    std::vector<std::string> copies = arguments;
    std::vector<char*> argv = {program.data()};
    for (std::string& argument : copies) argv.push_back(argument.data());
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(pipe_ends[1]);
  return {pid, pipe_ends[0]};
}

// Reads until a full line arrived (when `one_line`) or the output ends.
bool read_output(int output, std::string& printed, bool one_line) {
  const auto deadline = std::chrono::steady_clock::now() + kOutputDeadline;
  char chunk[4096];
  while (!(one_line && printed.find('\n') != std::string::npos)) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd watched{output, POLLIN, 0};
    int ready = ::poll(&watched, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    ssize_t count = ::read(output, chunk, sizeof chunk);
    if (count <= 0) return !one_line;
    printed.append(chunk, static_cast<std::size_t>(count));
  }
  return true;
}

std::vector<std::string> lines_of(const std::string& printed) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = printed.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(printed.substr(start, end - start));
  }
  return lines;
}

TEST(BackupCrash, AKilledBackupNeverPublishesHalfABackup) {
  ASSERT_TRUE(fs::exists(child_program())) << child_program();
  TempFolder folder;
  LiveWorkspace live(folder / "app");
  std::vector<std::string> hashes;
  for (int index = 0; index < 6; ++index) {
    hashes.push_back(live.add_original(std::string(100'000 + index * 50'000, static_cast<char>('a' + index))));
  }
  live.save_document(hashes);
  const fs::path destination = folder / "backups";

  std::random_device seed_source;
  const unsigned seed = seed_source();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> kill_step(1, kLargestKillStep);
  std::uniform_int_distribution<int> extra_run_ms(0, kLongestExtraRunMs);

  for (int trial = 0; trial < kTrials; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    const bool by_step = trial % 2 == 0;
    const std::string start = std::to_string(1'700'000'000 + trial * kTrialSpacingSeconds);
    Child child = start_child({live.folder().string(), destination.string(), start,
                               std::to_string(by_step ? kill_step(random) : 0)});
    ASSERT_GT(child.pid, 0);
    std::string printed;
    const bool reported = read_output(child.output, printed, true);
    if (!by_step) {
      std::this_thread::sleep_for(std::chrono::milliseconds(extra_run_ms(random)));
      ::kill(child.pid, SIGKILL);
    }
    int status = 0;
    if (!reported) ::kill(child.pid, SIGKILL);
    ::waitpid(child.pid, &status, 0);
    (void)read_output(child.output, printed, false);
    ::close(child.output);
    ASSERT_TRUE(reported) << "the child reported no backup";
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended by itself, status " << status;

    for (const std::string& name : backup_folders(destination)) {
      auto verified = backup::verify(destination / name);
      EXPECT_TRUE(verified) << name << ": " << verified.error().display_text();
    }
    // Older ones may have been rotated away since; the newest reported never is.
    const std::vector<std::string> published = lines_of(printed);
    ASSERT_FALSE(published.empty());
    EXPECT_TRUE(backup::verify(destination / published.back())) << "published and then lost: " << published.back();
    auto recorded = backup::read_status(destination);
    ASSERT_TRUE(recorded) << recorded.error().display_text();
    ASSERT_TRUE(recorded.value().last_success);
    EXPECT_TRUE(backup::verify(destination / recorded.value().last_success->folder));
  }

  backup::BackupService after(live.folder(), destination, false);
  auto made = after.run_with_interval(false, backup::kDailySeconds);
  ASSERT_TRUE(made) << made.error().display_text();
  EXPECT_TRUE(backup::verify(destination / made.value()->folder));
}

}  // namespace
}  // namespace mivora::backup_test
