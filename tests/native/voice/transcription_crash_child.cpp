// Starts, cancels, runs and acknowledges transcription jobs in a loop for the
// transcription kill test, printing each step once it has returned:
// "s <id>" started, "e <id> <state>" ended, "a <id>" acknowledged.
// Arguments: the workspace folder and a number that makes this run's
// recordings differ from every other run's.
#include <condition_variable>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "media/media.h"
#include "voice/transcription_jobs.h"
#include "native/voice/transcription_test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace mivora;

constexpr std::size_t kRecordingBytes = 65'536;

// A distinct recording per step: the run and step numbers fill its samples.
std::string store_recording(const MediaStore& media, unsigned long long run, unsigned long long step) {
  auto header = voice::wav_header(1, 16'000, kRecordingBytes);
  std::vector<std::uint8_t> bytes(header.begin(), header.end());
  bytes.resize(header.size() + kRecordingBytes);
  for (std::size_t index = header.size(); index + 16 <= bytes.size(); index += 16) {
    std::memcpy(&bytes[index], &run, sizeof run);
    std::memcpy(&bytes[index + 8], &step, sizeof step);
  }
  auto stored = media.put_bytes(bytes);
  return stored ? stored.value().hash : std::string();
}

// Reads the whole recording, so a job spends a while running.
Result<asr::engine::Transcript, std::string> read_through(const fs::path&, platform::files::File& audio,
                                                         const asr::engine::CancelFlag&,
                                                         const asr::engine::ProgressSink& progress) {
  std::vector<std::uint8_t> buffer(4'096);
  std::uint64_t total = 0;
  for (;;) {
    auto count = audio.read(buffer);
    if (!count) return err(std::string("The original audio could not be decoded."));
    if (count.value() == 0) break;
    total += count.value();
    progress(total / 32);
  }
  return ok(asr::engine::Transcript{{asr::Segment{"s1", 0, total / 32, "words"}}, total / 32});
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const fs::path workspace = argv[1];
  const unsigned long long run = std::strtoull(argv[2], nullptr, 10);
  auto media = MediaStore::create(workspace / "media");
  if (!media) return 3;
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<asr::Job> ended;
  auto service = asr::Asr::open(asr::AsrOptions{
      workspace / "transcription", asr::ModelSource{testing::identity_of(testing::model_bytes(5'000)), {}},
      read_through, [&](const asr::Job& job) {
        std::lock_guard lock(mutex);
        ended.push_back(job);
        changed.notify_all();
      }});
  if (!service) return 4;
  asr::Asr& jobs = *service.value();
  for (unsigned long long step = 0;; ++step) {
    auto started = jobs.start(asr::StartRequest{"revision", store_recording(*media.value(), run, step), "audio/wav",
                                                std::nullopt},
                             media.value());
    if (!started) return 5;
    const std::string id = started.value().id;
    std::printf("s %s\n", id.c_str());
    std::fflush(stdout);
    if (step % 3 == 2 && !jobs.cancel(id)) return 6;
    asr::Job job;
    {
      std::unique_lock lock(mutex);
      changed.wait(lock, [&] { return !ended.empty(); });
      job = ended.back();
      ended.clear();
    }
    std::printf("e %s %s\n", id.c_str(), std::string(asr::state_name(job.state)).c_str());
    std::fflush(stdout);
    if (job.state == asr::JobState::Finished && step % 2 == 0) {
      if (!jobs.acknowledge(id)) return 7;
      std::printf("a %s\n", id.c_str());
      std::fflush(stdout);
    }
  }
}
