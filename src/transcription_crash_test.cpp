// A process killed at any moment while it runs transcription jobs must leave
// job files that all read back whole: every job it reported started is
// still there unless it was acknowledged, an ended job keeps the state it
// ended in, a job cut off mid-way comes back "interrupted", and no
// temporary file outlives the next start.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "transcription_jobs.h"
#include "transcription_test_support.h"

namespace mivora::asr {
namespace {

namespace fs = std::filesystem;

constexpr int kKills = 20;
constexpr int kLongestExtraRunMs = 80;
// How long a child may take to report its first step, or its output to end
// once killed; only a stuck child runs out of it.
constexpr auto kOutputDeadline = std::chrono::seconds(120);

fs::path child_program() {
  return fs::read_symlink("/proc/self/exe").parent_path() / "transcription_crash_child";
}

struct Child {
  pid_t pid = -1;
  int output = -1;
};

Child start_child(const fs::path& workspace, int run) {
  int pipe_ends[2];
  if (::pipe(pipe_ends) != 0) return {};
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(pipe_ends[1], STDOUT_FILENO);
    ::close(pipe_ends[0]);
    ::close(pipe_ends[1]);
    const std::string program = child_program().string();
    const std::string path = workspace.string();
    const std::string number = std::to_string(run);
    ::execl(program.c_str(), program.c_str(), path.c_str(), number.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(pipe_ends[1]);
  return {pid, pipe_ends[0]};
}

// Appends the child's output until `done(printed)` holds, the output ends or
// the deadline passes; whether `done` came to hold.
template <typename Done>
bool read_output_until(int output, std::string& printed, Done done, std::chrono::steady_clock::time_point deadline) {
  char chunk[4096];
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

// What the children reported, over all runs.
struct Reported {
  std::set<std::string> started;
  std::map<std::string, std::string> ended;  // id -> state
  std::set<std::string> acknowledged;
  // The run's last job, which may have been acknowledged just before the
  // kill, too late to say so.
  std::string last_started;

  void read(const std::string& printed) {
    std::istringstream lines(printed);
    std::string line;
    while (std::getline(lines, line)) {
      if (lines.eof()) break;  // a line cut off by the kill
      std::istringstream words(line);
      std::string kind, id, state;
      words >> kind >> id >> state;
      if (kind == "s") {
        started.insert(id);
        last_started = id;
      }
      if (kind == "e") ended[id] = state;
      if (kind == "a") acknowledged.insert(id);
    }
  }
};

// Every job file in the folder reads back as a job named by its own id.
void expect_whole_files(const fs::path& folder) {
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    EXPECT_FALSE(name.starts_with(".tmp")) << "a temporary survived the start: " << name;
    if (entry.path().extension() != kJobFileExtension) continue;
    std::vector<std::uint8_t> bytes = testing::read_file(entry.path());
    std::optional<Job> job = parse_job(std::string(bytes.begin(), bytes.end()));
    ASSERT_TRUE(job) << "half-written job file " << name;
    EXPECT_EQ(entry.path().stem(), job->id);
  }
}

TEST(TranscriptionCrash, KilledWorkerLeavesWholeJobsAndReportsCutOffOnesInterrupted) {
  ASSERT_TRUE(fs::exists(child_program())) << child_program();
  testing::ScratchFolder workspace("crash");
  const fs::path folder = workspace.path() / "transcription";
  fs::create_directories(folder);
  const std::vector<std::uint8_t> model = testing::model_bytes(5'000);
  testing::write_file(folder / kModelFileName, model);
  std::random_device seed_source;
  const unsigned seed = seed_source();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> extra_run_ms(0, kLongestExtraRunMs);
  auto has_line = [](const std::string& printed) { return printed.find('\n') != std::string::npos; };
  auto never = [](const std::string&) { return false; };

  Reported reported;
  int interrupted_seen = 0;
  for (int run = 0; run < kKills; ++run) {
    Child child = start_child(workspace.path(), run);
    ASSERT_GT(child.pid, 0);
    std::string printed;
    const bool started =
        read_output_until(child.output, printed, has_line, std::chrono::steady_clock::now() + kOutputDeadline);
    std::this_thread::sleep_for(std::chrono::milliseconds(extra_run_ms(random)));
    ::kill(child.pid, SIGKILL);
    int status = 0;
    ::waitpid(child.pid, &status, 0);
    ASSERT_TRUE(started) << "run " << run << ": the child reported nothing";
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended by itself, status " << status;
    (void)read_output_until(child.output, printed, never, std::chrono::steady_clock::now() + kOutputDeadline);
    ::close(child.output);
    reported.read(printed);

    auto opened = Asr::open(AsrOptions{folder, ModelSource{testing::identity_of(model), {}}, {}, {}});
    ASSERT_TRUE(opened) << opened.error();
    std::map<std::string, Job> listed;
    for (Job& job : opened.value()->jobs(std::nullopt)) listed.emplace(job.id, std::move(job));
    opened.value().reset();
    expect_whole_files(folder);

    for (const std::string& id : reported.started) {
      auto found = listed.find(id);
      if (reported.acknowledged.contains(id)) {
        EXPECT_EQ(found, listed.end()) << "run " << run << ": acknowledged job came back " << id;
        continue;
      }
      auto ended = reported.ended.find(id);
      bool finished_last = id == reported.last_started && ended != reported.ended.end() && ended->second == "finished";
      if (found == listed.end() && finished_last) {
        reported.acknowledged.insert(id);
        continue;
      }
      ASSERT_NE(found, listed.end()) << "run " << run << ": lost job " << id;
      EXPECT_FALSE(is_active(found->second.state)) << id;
      if (ended != reported.ended.end()) {
        EXPECT_EQ(state_name(found->second.state), ended->second) << id;
      } else if (found->second.state == JobState::Interrupted) {
        EXPECT_EQ(found->second.error, kInterruptedText);
        ++interrupted_seen;
      }
    }
    // Whatever the child was doing is settled now; the next run starts clean.
    reported.ended.clear();
    for (const auto& [id, job] : listed) reported.ended[id] = std::string(state_name(job.state));
  }
  RecordProperty("interrupted", interrupted_seen);
}

}  // namespace
}  // namespace mivora::asr
