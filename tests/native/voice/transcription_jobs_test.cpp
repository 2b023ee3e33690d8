/*
 * Drives the transcription job service through a fake engine and a recorded end callback, covering
 * start, progress, reuse of jobs for the same source, the queue limit, cancel, acknowledge,
 * failure texts, model removal, restart after a process ends, which files are loaded, and failing
 * writes. TranscriptionJobsTest gives each test its own folder with a model file already in place.
 * open_service routes every engine call into engine_ and every ended job into ended_. Tests hold
 * calls with engine_.gate(), let them through one at a time with release_one, and block on
 * wait_for_end until the service reports jobs ended.
 */
#include "voice/transcription_jobs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "media/media.h"
#include "platform/files.h"
#include "native/voice/transcription_test_support.h"

namespace mivora::asr {
namespace {

namespace fs = std::filesystem;
using platform::files::ScopedFailureHook;
using platform::files::Step;

// 70,001 exceeds 65,536, so the model spans more than one 64 KiB piece and ends in a partial one.
constexpr std::size_t kModelSize = 70'001;
// Differs from the transcript's 2,000 ms duration, so a finished job showing 2,000 proves the
// final write replaced the progress value.
constexpr std::uint64_t kProgressMs = 26'000;
// Bounds how late a gated call notices its cancel flag.
constexpr std::chrono::milliseconds kRecheck{20};

// Stands in for the recognition engine. Each call reports progress, then
// (while gated) waits for its turn or its cancel flag, and answers with the
// configured transcript or failure. It names each call by the first sample
// byte of its audio, which the test makes distinct per original.
class FakeEngine {
 public:
  // Returns the first 45 bytes' last one as the call's name. Index 44 is the first byte after the
  // 44-byte WAV header, which is the fill value passed to request().
  Result<engine::Transcript, std::string> operator()(const fs::path&, platform::files::File& audio,
                                                     const engine::CancelFlag& cancel,
                                                     const engine::ProgressSink& progress) {
    // Zeroed so a short read records 0 rather than garbage.
    std::uint8_t first[45] = {};
    (void)platform::files::read_up_to(audio, first);
    // Reported before the call is recorded, so once wait_for_calls returns, the service has
    // already seen this progress.
    progress(kProgressMs);
    std::unique_lock lock(mutex_);
    // Call n passes the gate only once released_ exceeds n. For example, the first call (turn 0)
    // waits until one release_one makes released_ 1.
    std::size_t turn = calls_.size();
    calls_.push_back(first[44]);
    changed_.notify_all();
    // Rechecked now and then: a cancel flag has no way to wake this wait.
    while (gated_ && released_ <= turn && !cancel->load()) changed_.wait_for(lock, kRecheck);
    // Sticky: once set, every later call fails, including calls that leave the gate through their
    // cancel flag.
    if (failure_) return err(*failure_);
    return ok(transcript_);
  }

  // Must come before the call it should hold. Ungated calls return at once.
  void gate() {
    std::lock_guard lock(mutex_);
    gated_ = true;
  }
  void release_one() {
    std::lock_guard lock(mutex_);
    ++released_;
    changed_.notify_all();
  }
  // Stays in force for all later calls.
  void fail_with(std::string text) {
    std::lock_guard lock(mutex_);
    failure_ = std::move(text);
  }
  // Wakes on each call's notify. Blocks with no timeout.
  void wait_for_calls(std::size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return calls_.size() >= count; });
  }
  // A copy taken under the lock, so callers never race with the engine thread.
  std::vector<std::uint8_t> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }

  // Public so tests compare finished segments against it. Its duration equals the end of the last
  // segment.
  engine::Transcript transcript_{{Segment{"s1", 0, 1'200, "hello"}, Segment{"s2", 1'200, 2'000, "there"}}, 2'000};

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool gated_ = false;
  std::size_t released_ = 0;
  std::vector<std::uint8_t> calls_;
  std::optional<std::string> failure_;
};

class TranscriptionJobsTest : public ::testing::Test {
 protected:
  // Naming the folder after the running test keeps tests apart. Writing the model file up front
  // makes the service find an installed model.
  TranscriptionJobsTest()
      : root_(::testing::UnitTest::GetInstance()->current_test_info()->name()),
        folder_(root_.path() / "transcription"),
        model_(testing::model_bytes(kModelSize)),
        media_(std::make_shared<MediaStore>(root_.path() / "media")) {
    fs::create_directories(folder_);
    fs::create_directories(media_->root());
    testing::write_file(folder_ / kModelFileName, model_);
  }

  // The lambda forwards to engine_, so the fake's state lives in the fixture and survives
  // reopening the service. On failure it records a test failure and returns nullptr.
  std::shared_ptr<Asr> open_service() {
    auto opened = Asr::open(AsrOptions{folder_, ModelSource{testing::identity_of(model_), {}},
                                       [this](const fs::path& model, platform::files::File& audio,
                                              const engine::CancelFlag& cancel, const engine::ProgressSink& sink) {
                                         return engine_(model, audio, cancel, sink);
                                       },
                                       [this](const Job& job) {
                                         std::lock_guard lock(ended_mutex_);
                                         ended_.push_back(job);
                                         ended_changed_.notify_all();
                                       }});
    EXPECT_TRUE(opened) << (opened ? "" : opened.error());
    return opened ? opened.value() : nullptr;
  }

  Job wait_for_end(std::size_t count) {
    std::unique_lock lock(ended_mutex_);
    ended_changed_.wait(lock, [&] { return ended_.size() >= count; });
    // count is 1-based: wait_for_end(2) returns the second job reported ended.
    return ended_[count - 1];
  }

  // fill gives each call a distinct original hash and a distinct byte for FakeEngine to record.
  StartRequest request(std::uint8_t fill, std::optional<std::uint32_t> track = std::nullopt) {
    return StartRequest{"revision-1", testing::store_voice_original(*media_, fill), "audio/wav", track};
  }

  // Reads the file directly, bypassing the service's map. A missing file reads as empty, which
  // parse_job rejects, giving nullopt.
  std::optional<Job> on_disk(const std::string& id) {
    std::vector<std::uint8_t> bytes = testing::read_file(folder_ / (id + ".json"));
    return parse_job(std::string(bytes.begin(), bytes.end()));
  }

  // The service's in-memory view, which can run ahead of the file.
  std::optional<Job> listed(Asr& asr, const std::string& id) {
    for (Job& job : asr.jobs(std::nullopt)) {
      if (job.id == id) return job;
    }
    return std::nullopt;
  }

  testing::ScratchFolder root_;
  fs::path folder_;
  std::vector<std::uint8_t> model_;
  std::shared_ptr<MediaStore> media_;
  FakeEngine engine_;
  std::mutex ended_mutex_;
  std::condition_variable ended_changed_;
  std::vector<Job> ended_;
};

TEST_F(TranscriptionJobsTest, JobRunsToFinishedAndItsFileHoldsTheResult) {
  engine_.gate();
  auto asr = open_service();
  auto started = asr->start(request(1), media_);
  ASSERT_TRUE(started) << started.error();
  EXPECT_EQ(started.value().state, JobState::Queued);
  EXPECT_EQ(canonical_uuid(started.value().id), started.value().id);
  // Index 14 is the first character of the third group, the version digit of the hyphenated form.
  EXPECT_EQ(started.value().id[14], '4');

  engine_.wait_for_calls(1);
  Job running = *listed(*asr, started.value().id);
  EXPECT_EQ(running.state, JobState::Running);
  EXPECT_EQ(running.processed_ms, kProgressMs) << "progress reaches the map";
  // Progress is kept in memory only. The job file still holds 0 while the job runs.
  EXPECT_EQ(on_disk(running.id)->processed_ms, 0u) << "and only the map";
  engine_.release_one();

  Job finished = wait_for_end(1);
  EXPECT_EQ(finished.state, JobState::Finished);
  EXPECT_EQ(finished.segments, engine_.transcript_.segments);
  EXPECT_EQ(finished.duration_ms, 2'000u);
  EXPECT_EQ(finished.processed_ms, 2'000u);
  EXPECT_EQ(on_disk(finished.id), finished);
  EXPECT_TRUE(testing::temporaries_in(folder_).empty());
}

TEST_F(TranscriptionJobsTest, JobFileIsCompactWithKeysInDeclaredOrder) {
  Job job{"0b7e3f7a-52b4-4c0e-9a0b-6f1d2c3e4a5b", "rev", std::string(64, 'a'), "audio/wav", 2,
          JobState::Finished, false, 5, 5, std::vector<Segment>{Segment{"s1", 0, 5, "caf\xc3\xa9 \"x\""}},
          std::nullopt};
  // Non-ASCII bytes are written raw and the embedded quote is escaped. Absent optional values are
  // written as null.
  EXPECT_EQ(job_json(job),
            R"({"id":"0b7e3f7a-52b4-4c0e-9a0b-6f1d2c3e4a5b","revision":"rev","hash":")" + std::string(64, 'a') +
                R"(","mime":"audio/wav","track":2,"state":"finished","cancelRequested":false,"processedMs":5,)"
                R"("durationMs":5,"segments":[{"id":"s1","startMs":0,"endMs":5,"text":"café \"x\""}],"error":null})");
  EXPECT_EQ(parse_job(job_json(job)), job);
}

TEST(JobFileReader, RequiredKeysAndTypes) {
  const std::string id = R"("id":"0b7e3f7a-52b4-4c0e-9a0b-6f1d2c3e4a5b")";
  const std::string base = "{" + id + R"(,"revision":"r","hash":"h","mime":"m","state":"failed","processedMs":0)";
  struct Case {
    std::string text;
    bool accepted;
  };
  // Unknown keys and null optional fields are tolerated. track must fit 32 unsigned bits
  // (4,294,967,295 passes, 4,294,967,296 fails). A segment without text, an unknown state, a
  // missing or negative processedMs, and a fractional duration are all rejected.
  const std::vector<Case> cases = {
      {base + "}", true},
      {base + R"(,"extra":[1,2],"error":null,"track":null})", true},
      {base + R"(,"track":4294967295})", true},
      {base + R"(,"track":4294967296})", false},
      {base + R"(,"track":-1})", false},
      {base + R"(,"cancelRequested":"yes"})", false},
      {base + R"(,"segments":[{"id":"s1","startMs":0,"endMs":1}]})", false},
      {base + R"(,"segments":{}})", false},
      {base + R"(,"durationMs":1.5})", false},
      {"{" + id + R"(,"revision":"r","hash":"h","mime":"m","state":"paused","processedMs":0})", false},
      {"{" + id + R"(,"revision":"r","hash":"h","mime":"m","state":"failed"})", false},
      {"{" + id + R"(,"revision":"r","hash":"h","mime":"m","state":"failed","processedMs":-4})", false},
      {"[]", false},
      {"", false},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.text);
    EXPECT_EQ(parse_job(each.text).has_value(), each.accepted);
  }
}

TEST_F(TranscriptionJobsTest, StartRefusesWhatCannotBeTranscribed) {
  auto asr = open_service();
  std::string hash = testing::store_voice_original(*media_);
  // An empty or 201-character revision, an uppercase or 63-character hash, and a non-audio type
  // all give the same refusal. The next start shows 200 characters is accepted.
  const std::vector<StartRequest> refused = {
      {"", hash, "audio/wav", std::nullopt},
      {std::string(201, 'r'), hash, "audio/wav", std::nullopt},
      {"r", std::string(64, 'A'), "audio/wav", std::nullopt},
      {"r", hash.substr(1), "audio/wav", std::nullopt},
      {"r", hash, "video/mp4", std::nullopt},
  };
  for (const StartRequest& each : refused) {
    EXPECT_EQ(asr->start(each, media_).error(), kUnsupportedSourceText);
  }
  EXPECT_TRUE(asr->jobs(std::nullopt).empty());
  EXPECT_TRUE(asr->start({std::string(200, 'r'), hash, "audio/wav", std::nullopt}, media_));

  fs::remove(folder_ / kModelFileName);
  // The folder "other" never held a model, so starting there reports the model as missing.
  auto without_model = Asr::open(AsrOptions{root_.path() / "other", ModelSource{testing::identity_of(model_), {}},
                                            {}, {}});
  ASSERT_TRUE(without_model);
  EXPECT_EQ(without_model.value()->start({"r", hash, "audio/wav", std::nullopt}, media_).error(), kModelMissingText);
}

TEST_F(TranscriptionJobsTest, SameSourceGivesTheSameJobUntilItFails) {
  engine_.gate();
  auto asr = open_service();
  StartRequest first = request(1);
  std::string id = asr->start(first, media_).value().id;
  // The same source gives the same id while the job runs. A different track gives a new job, which
  // is why two releases follow.
  EXPECT_EQ(asr->start(first, media_).value().id, id) << "while it runs";
  StartRequest other_track = first;
  other_track.track = 0;
  EXPECT_NE(asr->start(other_track, media_).value().id, id);
  engine_.release_one();
  engine_.release_one();
  wait_for_end(2);
  EXPECT_EQ(asr->start(first, media_).value().id, id) << "while its result waits";

  engine_.fail_with("The local model could not transcribe this audio.");
  StartRequest failing = request(2);
  std::string failed = asr->start(failing, media_).value().id;
  engine_.release_one();
  EXPECT_EQ(wait_for_end(3).error, "The local model could not transcribe this audio.");
  // A failed job is not reused: the same request starts a new id.
  EXPECT_NE(asr->start(failing, media_).value().id, failed) << "a failed job is retried by a new one";
}

TEST_F(TranscriptionJobsTest, QueueHoldsEightActiveJobsAndRunsThemInOrder) {
  engine_.gate();
  auto asr = open_service();
  std::vector<std::string> ids;
  for (std::uint8_t fill = 1; fill <= kMaxActiveJobs; ++fill) ids.push_back(asr->start(request(fill), media_).value().id);
  // The ninth active job is refused. The calls expected below show jobs run in the order they were
  // started.
  EXPECT_EQ(asr->start(request(9), media_).error(), kQueueFullText);

  for (std::size_t index = 0; index < ids.size(); ++index) engine_.release_one();
  wait_for_end(ids.size());
  std::vector<std::uint8_t> expected = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(engine_.calls(), expected);
  EXPECT_TRUE(asr->start(request(9), media_)) << "finished jobs do not count";
}

TEST_F(TranscriptionJobsTest, CancelEndsQueuedAndRunningJobsAsCanceled) {
  engine_.gate();
  auto asr = open_service();
  std::string running = asr->start(request(1), media_).value().id;
  std::string queued = asr->start(request(2), media_).value().id;
  engine_.wait_for_calls(1);

  // A queued job is canceled on disk at once. A running one only gets cancel_requested in the map.
  ASSERT_TRUE(asr->cancel(queued));
  EXPECT_EQ(on_disk(queued)->state, JobState::Canceled);
  EXPECT_EQ(on_disk(queued)->error, kTranscriptionCanceledText);

  ASSERT_TRUE(asr->cancel(running));
  Job requested = *listed(*asr, running);
  EXPECT_EQ(requested.state, JobState::Running);
  EXPECT_TRUE(requested.cancel_requested);
  EXPECT_FALSE(on_disk(running)->cancel_requested) << "a cancel request changes the map only";

  // The engine finishes anyway; the job still ends canceled, never finished.
  Job ended = wait_for_end(1);
  EXPECT_EQ(ended.id, running);
  EXPECT_EQ(ended.state, JobState::Canceled);
  EXPECT_FALSE(ended.cancel_requested);
  EXPECT_EQ(on_disk(running), ended);
  EXPECT_EQ(wait_for_end(2).id, queued);
  EXPECT_EQ(engine_.calls().size(), 1u) << "the canceled queued job never ran";

  // Ended and unknown jobs are left alone.
  EXPECT_TRUE(asr->cancel(running));
  EXPECT_TRUE(asr->cancel("0b7e3f7a-52b4-4c0e-9a0b-6f1d2c3e4a5b"));
  EXPECT_EQ(on_disk(running), ended);
}

TEST_F(TranscriptionJobsTest, AcknowledgeDeletesOnlyAFinishedJob) {
  auto asr = open_service();
  std::string finished = asr->start(request(1), media_).value().id;
  wait_for_end(1);
  engine_.fail_with("The local model could not transcribe this audio.");
  std::string failed = asr->start(request(2), media_).value().id;
  wait_for_end(2);

  // Acknowledging a failed job succeeds but keeps its file. Only a finished job's file and map
  // entry are removed.
  ASSERT_TRUE(asr->acknowledge(failed));
  EXPECT_TRUE(fs::exists(folder_ / (failed + ".json")));
  ASSERT_TRUE(asr->acknowledge(finished));
  EXPECT_FALSE(fs::exists(folder_ / (finished + ".json")));
  EXPECT_FALSE(listed(*asr, finished));
  EXPECT_TRUE(asr->acknowledge(finished)) << "twice is fine";
  // Filters by revision. The failed job is the one left.
  EXPECT_EQ(asr->jobs(std::string("revision-1")).size(), 1u);
  EXPECT_TRUE(asr->jobs(std::string("no such revision")).empty());
}

TEST_F(TranscriptionJobsTest, JobFailsWithTheVerificationOrMediaText) {
  auto asr = open_service();
  StartRequest missing{"r", std::string(64, 'e'), "audio/wav", std::nullopt};
  ASSERT_TRUE(asr->start(missing, media_));
  // A hash with no stored original fails the job with the media text.
  EXPECT_EQ(wait_for_end(1).error, "the original file is missing or invalid");

  std::vector<std::uint8_t> damaged = model_;
  // Flipping one bit keeps the size but changes the digest. Verification fails, the model counts
  // as uninstalled, and the engine is never called.
  damaged.back() ^= 1;
  testing::write_file(folder_ / kModelFileName, damaged);
  ASSERT_TRUE(asr->start(request(1), media_));
  Job failed = wait_for_end(2);
  EXPECT_EQ(failed.state, JobState::Failed);
  EXPECT_EQ(failed.error, kVerifyFailedText);
  EXPECT_FALSE(asr->model().installed());
  EXPECT_EQ(asr->start(request(2), media_).error(), kModelMissingText);
  EXPECT_TRUE(engine_.calls().empty());
}

TEST_F(TranscriptionJobsTest, RemovingTheModelWaitsForActiveJobs) {
  engine_.gate();
  auto asr = open_service();
  ASSERT_TRUE(asr->start(request(1), media_));
  engine_.wait_for_calls(1);
  // Refused while a job is active. Allowed once it has ended.
  EXPECT_EQ(asr->remove_model().error(), kActiveJobsText);
  engine_.release_one();
  wait_for_end(1);
  ASSERT_TRUE(asr->remove_model());
  EXPECT_FALSE(asr->model().installed());
  EXPECT_FALSE(fs::exists(folder_ / kModelFileName));
}

TEST_F(TranscriptionJobsTest, ActiveJobsComeBackInterruptedAfterTheProcessEnds) {
  engine_.gate();
  std::string running;
  std::string queued;
  {
    auto asr = open_service();
    running = asr->start(request(1), media_).value().id;
    queued = asr->start(request(2), media_).value().id;
    engine_.wait_for_calls(1);
  }
  EXPECT_EQ(on_disk(running)->state, JobState::Running) << "ending the service writes nothing";
  EXPECT_EQ(on_disk(queued)->state, JobState::Queued);

  // Reopening rewrites both jobs as interrupted and runs neither again.
  auto asr = open_service();
  for (const std::string& id : {running, queued}) {
    std::optional<Job> job = listed(*asr, id);
    ASSERT_TRUE(job);
    EXPECT_EQ(job->state, JobState::Interrupted);
    EXPECT_EQ(job->error, kInterruptedText);
    EXPECT_EQ(on_disk(id), job);
  }
  EXPECT_EQ(engine_.calls().size(), 1u) << "nothing loaded runs again";
  EXPECT_NE(asr->start(request(1), media_).value().id, running) << "an interrupted job is retried by a new one";
}

TEST_F(TranscriptionJobsTest, OnlyFilesNamedByTheirOwnCanonicalIdAreLoaded) {
  const std::string id = "0b7e3f7a-52b4-4c0e-9a0b-6f1d2c3e4a5b";
  Job finished{id, "r", std::string(64, 'a'), "audio/wav", std::nullopt, JobState::Finished, false, 1, 1,
               std::vector<Segment>{}, std::nullopt};
  auto write_named = [&](const std::string& name, Job job) {
    std::string text = job_json(job);
    testing::write_file(folder_ / name, std::vector<std::uint8_t>(text.begin(), text.end()));
  };
  Job uppercase = finished;
  uppercase.id = "0B7E3F7A-52B4-4C0E-9A0B-6F1D2C3E4A5B";
  Job escaping = finished;
  escaping.id = "../outside";
  // This file's name differs from the id it holds, so it is skipped.
  write_named("11111111-2222-4333-8444-555555555555.json", finished);  // holds another id
  write_named("33333333-2222-4333-8444-555555555555.json", escaping);
  write_named(uppercase.id + ".json", uppercase);
  write_named("note.txt", finished);
  testing::write_file(folder_ / "22222222-2222-4333-8444-555555555555.json", {'{', 'x'});
  testing::write_file(root_.path() / "outside.json", {'k', 'e', 'e', 'p'});

  auto asr = open_service();
  EXPECT_TRUE(asr->jobs(std::nullopt).empty());
  // None of these ids reach a file. A path-like id must not delete outside.json in the parent
  // folder.
  for (const std::string& name : {escaping.id, uppercase.id, id}) EXPECT_TRUE(asr->acknowledge(name));
  EXPECT_TRUE(fs::exists(root_.path() / "outside.json"));
  EXPECT_TRUE(fs::exists(folder_ / "11111111-2222-4333-8444-555555555555.json"));
  // Rejected files are left where they are, not deleted.
  EXPECT_TRUE(fs::exists(folder_ / "22222222-2222-4333-8444-555555555555.json")) << "unreadable files stay";

  // Rewritten under its own canonical name, the same job loads on the next open.
  write_named(id + ".json", finished);
  asr.reset();
  auto again = open_service();
  ASSERT_EQ(again->jobs(std::nullopt).size(), 1u);
  ASSERT_TRUE(again->acknowledge(id));
  EXPECT_FALSE(fs::exists(folder_ / (id + ".json")));
}

TEST(CanonicalUuid, AcceptsOnlyTheHyphenatedForm) {
  // Uppercase input is accepted and returned lowercased. Missing hyphens, short strings, wrong
  // separators, non-hex characters and paths are rejected.
  EXPECT_EQ(canonical_uuid("0B7E3F7A-52B4-4C0E-9A0B-6F1D2C3E4A5B"), "0b7e3f7a-52b4-4c0e-9a0b-6f1d2c3e4a5b");
  for (const char* text : {"0b7e3f7a52b44c0e9a0b6f1d2c3e4a5b", "0b7e3f7a-52b4-4c0e-9a0b-6f1d2c3e4a5", "",
                           "0b7e3f7a-52b4-4c0e-9a0b_6f1d2c3e4a5b", "0b7e3f7a-52b4-4c0e-9a0b-6f1d2c3e4a5g",
                           "../../../../../../../../../../../../.."}) {
    EXPECT_FALSE(canonical_uuid(text)) << text;
  }
}

// Every durable step of the writes a command makes, failing in turn.
TEST_F(TranscriptionJobsTest, FailingWritesAreReportedAndLeaveNothingHalfWritten) {
  const std::vector<Step> steps = {Step::Create, Step::Write, Step::SyncFile, Step::Rename};
  auto asr = open_service();
  StartRequest first = request(1);
  for (Step failing : steps) {
    SCOPED_TRACE(static_cast<int>(failing));
    // Only the chosen step fails, with ENOSPC; every other step succeeds.
    ScopedFailureHook hook([&](Step step) { return step == failing ? ENOSPC : 0; });
    // Each failing step leaves no job in the map, and the loop ends with no temporary file and
    // only the model in the folder.
    EXPECT_EQ(asr->start(first, media_).error(), kJobNotSavedText);
    EXPECT_TRUE(asr->jobs(std::nullopt).empty());
  }
  EXPECT_TRUE(testing::temporaries_in(folder_).empty());
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1) << "only the model";

  engine_.gate();
  ASSERT_TRUE(asr->start(first, media_));
  std::string queued = asr->start(request(2), media_).value().id;
  engine_.wait_for_calls(1);
  {
    ScopedFailureHook hook([](Step step) { return step == Step::Write ? ENOSPC : 0; });
    // The cancel is still applied in the map even though its write failed. The file catches up
    // when the worker writes the job's end.
    EXPECT_EQ(asr->cancel(queued).error(), kCancelNotSavedText);
  }
  EXPECT_EQ(listed(*asr, queued)->state, JobState::Canceled) << "the map keeps the cancel";
  EXPECT_EQ(on_disk(queued)->state, JobState::Queued);
  engine_.release_one();
  EXPECT_EQ(wait_for_end(2).state, JobState::Canceled);
  EXPECT_EQ(on_disk(queued)->state, JobState::Canceled) << "the worker's final write catches up";
}

TEST_F(TranscriptionJobsTest, StartUpFailsWhenAnInterruptedJobCannotBeWrittenBack) {
  Job running{"0b7e3f7a-52b4-4c0e-9a0b-6f1d2c3e4a5b", "r", std::string(64, 'a'), "audio/wav", std::nullopt,
              JobState::Running, false, 0, std::nullopt, std::nullopt, std::nullopt};
  ASSERT_TRUE(write_job(folder_, running));
  {
    // Loading rewrites the running job as interrupted. A failing sync makes open fail and leaves
    // the old file and no temporary.
    ScopedFailureHook hook([](Step step) { return step == Step::SyncFile ? EIO : 0; });
    EXPECT_FALSE(Asr::open(AsrOptions{folder_, ModelSource{testing::identity_of(model_), {}}, {}, {}}));
  }
  EXPECT_EQ(on_disk(running.id)->state, JobState::Running);
  EXPECT_TRUE(testing::temporaries_in(folder_).empty());
}

}  // namespace
}  // namespace mivora::asr
