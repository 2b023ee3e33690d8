// A process killed while it downloads originals must leave a media library
// in which every file holds exactly the bytes its name promises, and every
// original it reported as stored is there.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <thread>

#include <mivora/media.h>

#include "media.h"
#include "../tests/fixtures/temp_folder.h"

namespace mivora {
namespace {

namespace fs = std::filesystem;

// The number of children started and killed in turn against the same media folder.
constexpr int kKills = 30;
// Starting numbers passed to successive children are spaced this far apart; for example, the child
// of kill 2 gets 2000000.
constexpr long long kNumbersPerChild = 1'000'000;
// The upper bound of the random delay between a child's first line and its SIGKILL.
constexpr int kLongestExtraRunMs = 40;
// Only a stuck child runs out of it.
constexpr auto kOutputDeadline = std::chrono::seconds(120);

fs::path child_program() {
  return fs::read_symlink("/proc/self/exe").parent_path() / "sync_originals_crash_child";
}

struct Child {
  pid_t pid = -1;
  int output = -1;
};

// Returns pid -1 when the pipe cannot be made, which the caller's ASSERT_GT catches. In the forked
// child, stdout becomes the pipe's write end, and a failed exec exits with 127.
Child start_child(const fs::path& folder, long long first_number) {
  int pipe_ends[2];
  if (::pipe(pipe_ends) != 0) return {};
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(pipe_ends[1], STDOUT_FILENO);
    ::close(pipe_ends[0]);
    ::close(pipe_ends[1]);
    const std::string program = child_program().string();
    const std::string path = folder.string();
    const std::string first = std::to_string(first_number);
    ::execl(program.c_str(), program.c_str(), path.c_str(), first.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(pipe_ends[1]);
  // The parent has closed its write end, so once the child dies, read returns zero and the output
  // ends.
  return {pid, pipe_ends[0]};
}

// Appends the child's output until `done(printed)` holds, the output ends or
// the deadline passes; whether `done` came to hold.
template <typename Done>
bool read_output_until(int output, std::string& printed, Done done,
                       std::chrono::steady_clock::time_point deadline) {
  char chunk[4096];
  while (!done(printed)) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd watched{output, POLLIN, 0};
    int ready = ::poll(&watched, 1, static_cast<int>(left.count()));
    // An interrupted poll retries with the remaining time recomputed from the deadline.
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    ssize_t count = ::read(output, chunk, sizeof chunk);
    // A zero read means the child's write end closed, so the answer then rests only on whether
    // `done` holds.
    if (count <= 0) return done(printed);
    printed.append(chunk, static_cast<std::size_t>(count));
  }
  return true;
}

std::string file_digest(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  return media::digest(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

TEST(SyncOriginalsCrash, KilledDownloadsLeaveOnlyWholeOriginals) {
  ASSERT_TRUE(fs::exists(child_program())) << child_program();
  test::TempFolder temp;
  const fs::path folder = temp / "media";
  std::random_device seed_source;
  const unsigned seed = seed_source();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> extra_run_ms(0, kLongestExtraRunMs);
  // The first complete line shows the child is running before the random kill delay starts.
  auto has_line = [](const std::string& printed) { return printed.find('\n') != std::string::npos; };
  auto never = [](const std::string&) { return false; };

  std::set<std::string> reported;
  for (int kill_number = 0; kill_number < kKills; ++kill_number) {
    Child child = start_child(folder, kill_number * kNumbersPerChild);
    ASSERT_GT(child.pid, 0);
    std::string printed;
    const bool started =
        read_output_until(child.output, printed, has_line, std::chrono::steady_clock::now() + kOutputDeadline);
    std::this_thread::sleep_for(std::chrono::milliseconds(extra_run_ms(random)));
    ::kill(child.pid, SIGKILL);
    int status = 0;
    ::waitpid(child.pid, &status, 0);
    ASSERT_TRUE(started) << "kill " << kill_number << ": the child reported nothing";
    // WIFSIGNALED requires that the SIGKILL ended the child; a child that exited by itself was
    // never interrupted.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended by itself, status " << status;
    (void)read_output_until(child.output, printed, never, std::chrono::steady_clock::now() + kOutputDeadline);
    ::close(child.output);
    // Each complete line is taken as a reported hash; a partial last line without a newline is
    // ignored.
    for (std::size_t start = 0, end; (end = printed.find('\n', start)) != std::string::npos; start = end + 1) {
      reported.insert(printed.substr(start, end - start));
    }

    // Opening the library clears what a killed store left half-written.
    ASSERT_TRUE(MediaStore::create(folder));
    // Every entry must be named by a valid hash and hold bytes whose digest equals that name, so a
    // half-written or misnamed file fails.
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
      const std::string name = entry.path().filename().string();
      ASSERT_TRUE(media::valid_hash(name)) << "kill " << kill_number << ": left " << name;
      EXPECT_EQ(file_digest(entry.path()), name) << "kill " << kill_number;
    }
    // Reported hashes accumulate across kills, so a later child must not remove an earlier child's
    // original.
    for (const std::string& hash : reported) {
      EXPECT_TRUE(fs::exists(folder / hash)) << "kill " << kill_number << ": lost " << hash;
    }
  }
}

}  // namespace
}  // namespace mivora
