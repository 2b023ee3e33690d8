// A process killed at any moment while it runs transcription jobs must leave
// job files that all read back whole: every job it reported started is
// still there unless it was acknowledged, an ended job keeps the state it
// ended in, a job cut off mid-way comes back "interrupted", and no
// temporary file outlives the next start.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>

#include "fixtures/kill_harness.h"
#include "voice/transcription_jobs.h"
#include "native/voice/transcription_test_support.h"

namespace mivora::asr {
namespace {

namespace fs = std::filesystem;

constexpr int kKills = 20;
constexpr std::chrono::milliseconds kLongestExtraRun{80};

fs::path child_program() { return test::beside_test_program("transcription_crash_child"); }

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

  Reported reported;
  int interrupted_seen = 0;
  for (int run = 0; run < kKills; ++run) {
    test::KillableChild child = test::KillableChild::exec(child_program(), {workspace.path().string(), std::to_string(run)});
    ASSERT_TRUE(child.started());
    bool started = false;
    const test::Collected collected = child.kill_after_first_line(random, kLongestExtraRun, started);
    ASSERT_TRUE(started) << "run " << run << ": the child reported nothing";
    ASSERT_TRUE(collected.killed()) << "the child ended by itself, status " << collected.status;
    reported.read(collected.output);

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
