// A process killed in the middle of a take must leave a file from which the
// next start recovers every sample that reached the file before the kill,
// in order and without a gap. The child records a counting signal and says
// when the file has grown past a known size; only then the parent kills it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>

#include "media/media.h"
#include "voice/voice.h"
#include "native/voice/voice_test_support.h"
#include "fixtures/kill_harness.h"
#include "fixtures/temp_folder.h"

namespace mivora::voice {
namespace {

namespace fs = std::filesystem;
using voice_test::FakeBackend;
using voice_test::file_bytes;

constexpr char kCrashTakeId[] = "3f2a0c1e-9b7d-4c5e-8a6f-0123456789ab";
constexpr std::size_t kBlockSamples = 480;
// Half a second of mono 48 kHz: well past the header and the first flush.
constexpr std::uint64_t kBytesBeforeKill = 44 + 2 * 24'000;

// Runs in the forked child: records a counting signal until killed, and
// prints a line once the take's file holds `kBytesBeforeKill`.
[[noreturn]] void record_until_killed(const fs::path& profile, const fs::path& wav) {
  auto backend = std::make_shared<FakeBackend>();
  backend->config = {1, 48'000, platform::audio_input::SampleType::I16};
  auto recorder = VoiceRecorder::create(profile / "voice-capture", profile / "voice-input.lock", backend);
  if (!recorder) ::_exit(2);
  if (!recorder.value()->start(*TakeId::parse(kCrashTakeId), std::nullopt, std::uint64_t{1} << 30, R"({"board":"b"})")) {
    ::_exit(3);
  }
  std::vector<std::int16_t> block(kBlockSamples);
  std::uint16_t next = 0;
  bool told = false;
  for (;;) {
    for (auto& sample : block) sample = static_cast<std::int16_t>(next++);
    backend->deliver(block);
    std::error_code ignored;
    if (!told && fs::file_size(wav, ignored) >= kBytesBeforeKill && !ignored) {
      told = std::printf("recorded\n") > 0 && std::fflush(stdout) == 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

TEST(VoiceCrashTest, AKilledTakeIsRecoveredWithEverySampleWrittenBeforeTheKill) {
  test::TempFolder temp;
  const fs::path profile = temp / "profile";
  const fs::path wav = profile / "voice-capture" / (std::string(kCrashTakeId) + ".wav");

  test::KillableChild child = test::KillableChild::fork([&] { record_until_killed(profile, wav); });
  ASSERT_TRUE(child.started());
  const bool grew = child.wait_until(test::has_line);
  const std::uint64_t seen = grew ? fs::file_size(wav) : 0;
  const test::Collected collected = child.finish();
  ASSERT_TRUE(grew) << "the child never recorded";
  ASSERT_TRUE(collected.killed());

  auto media = MediaStore::create(temp / "media");
  ASSERT_TRUE(media);
  auto recorder = VoiceRecorder::create(profile / "voice-capture", profile / "voice-input.lock",
                                        std::make_shared<FakeBackend>());
  ASSERT_TRUE(recorder);
  auto recovered = recorder.value()->recover(*media.value());
  ASSERT_TRUE(recovered) << recovered.error();
  ASSERT_EQ(recovered.value().takes.size(), 1u);
  const FinalizedTake& take = recovered.value().takes[0];
  EXPECT_TRUE(take.interrupted);
  EXPECT_EQ(take.intent.destination, R"({"board":"b"})");

  const auto stored = file_bytes(media.value()->root() / take.hash);
  ASSERT_GE(stored.size(), seen / 2 * 2);
  std::vector<std::int16_t> samples((stored.size() - kWavHeaderBytes) / 2);
  std::memcpy(samples.data(), stored.data() + kWavHeaderBytes, samples.size() * 2);
  bool counting = true;
  for (std::size_t index = 0; index < samples.size(); ++index) {
    counting = counting && samples[index] == static_cast<std::int16_t>(index);
  }
  EXPECT_TRUE(counting) << "a sample went missing or out of order";

  // The killed process's locks went with it: a new take starts.
  EXPECT_TRUE(recorder.value()->acknowledge(take.id));
  EXPECT_FALSE(fs::exists(wav));
}

}  // namespace
}  // namespace mivora::voice
