// The recorder over a real sound server: a private PulseAudio daemon with a
// null sink, whose monitor is the default source, records what paplay plays
// into the sink. Stopping the daemon (SIGSTOP) stands in for a hung server.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "media/media.h"
#include "platform/audio_input.h"
#include "voice/voice.h"
#include "native/voice/voice_test_support.h"
#include "fixtures/temp_folder.h"

namespace mivora::voice {
namespace {

namespace fs = std::filesystem;
namespace audio = platform::audio_input;
using voice_test::eventually;
using voice_test::file_bytes;

// Parsed and dereferenced in each test, so it must stay a well-formed id; the first test uses it
// both for the refused start and for the real one.
constexpr char kPulseTakeId[] = "3f2a0c1e-9b7d-4c5e-8a6f-0123456789ab";
// A different id for the start after the hung-server stop, so that refusal cannot come from audio
// left on disk under the first id.
constexpr char kNextId[] = "00000000-0000-4000-8000-000000000002";
// SetUp loads a null sink named vsink, and its monitor is the source the first test expects as the
// only microphone and the default one.
constexpr char kMonitor[] = "vsink.monitor";
// The text every call is expected to return while the daemon is frozen, whether the backend or the
// recorder produces it.
constexpr char kNoAnswer[] = "The sound server did not answer.";

class PulseRecorderTest : public ::testing::Test {
 protected:
  // The environment is set before the fork, so the daemon inherits it and this process's backend
  // looks for the server under the same fresh folder rather than the user's session server. An
  // ASSERT failing here returns from SetUp, and gtest then skips the test body.
  void SetUp() override {
    ::setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
    ::setenv("HOME", runtime_.path().c_str(), 1);
    daemon_ = ::fork();
    ASSERT_NE(daemon_, -1);
    // In the child, output goes to /dev/null so the daemon's log does not mix into the test's.
    // --daemonize=no keeps the server in this very process, so its pid can be stopped, continued
    // and reaped. _exit(127) ends a child whose exec failed without running the test process's
    // exit handlers.
    if (daemon_ == 0) {
      std::freopen("/dev/null", "w", stdout);
      std::freopen("/dev/null", "w", stderr);
      ::execlp("pulseaudio", "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit",
               "--load=module-native-protocol-unix", "--load=module-null-sink sink_name=vsink",
               static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // Nothing signals that the daemon is ready, so the backend is polled until it finds a default
    // device; a daemon that never came up makes this assertion fail.
    backend_ = audio::pulse_backend();
    ASSERT_TRUE(eventually([&] { return backend_->find_device(std::nullopt).has_value(); }))
        << "the private sound server did not come up";
    // The lock file sits in the fixture's own temporary folder, so separate tests never share a
    // lock.
    auto recorder = VoiceRecorder::create(temp_ / "voice-capture", temp_ / "voice-input.lock", backend_);
    ASSERT_TRUE(recorder);
    recorder_ = recorder.value();
    auto media = MediaStore::create(temp_ / "media");
    ASSERT_TRUE(media);
    media_ = media.value();
  }

  // The recorder is dropped while the server still runs. A test may leave the daemon stopped, so
  // it is continued, then killed and reaped. The daemon_ > 0 check also keeps kill from receiving
  // -1, which would signal every process the user may signal.
  void TearDown() override {
    recorder_.reset();
    if (daemon_ > 0) {
      ::kill(daemon_, SIGCONT);
      ::kill(daemon_, SIGKILL);
      ::waitpid(daemon_, nullptr, 0);
    }
  }

  // Half a second of a loud tone into the sink, so its monitor delivers.
  void play_tone() {
    // sox writes half a second of a 440 Hz sine at half volume; paplay returns once it has played
    // it into vsink, whose monitor the recorder captures.
    const fs::path tone = temp_ / "tone.wav";
    ASSERT_EQ(std::system(("sox -n -r 44100 -c 2 " + tone.string() + " synth 0.5 sine 440 vol 0.5").c_str()), 0);
    ASSERT_EQ(std::system(("paplay -d vsink " + tone.string()).c_str()), 0);
  }

  test::TempFolder runtime_;
  test::TempFolder temp_;
  pid_t daemon_ = -1;
  std::shared_ptr<audio::AudioBackend> backend_;
  std::shared_ptr<VoiceRecorder> recorder_;
  std::shared_ptr<MediaStore> media_;
};

TEST_F(PulseRecorderTest, RecordsWhatIsPlayedIntoTheDefaultSource) {
  EXPECT_EQ(backend_->microphone_access(), audio::Access::Allowed);
  const auto listed = backend_->microphones();
  ASSERT_TRUE(listed) << listed.error();
  const auto& microphones = listed.value();
  ASSERT_EQ(microphones.size(), 1u);
  EXPECT_EQ(microphones[0].id, kMonitor);
  EXPECT_TRUE(microphones[0].is_default);
  EXPECT_FALSE(microphones[0].name.empty());

  // An unknown device is refused. The later start with the same id succeeds, so this refusal left
  // no audio on disk under that id.
  auto unknown = recorder_->start(*TakeId::parse(kPulseTakeId), std::string("no-such-source"), 1 << 30, "null");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "The selected microphone is unavailable.");

  const TakeId id = *TakeId::parse(kPulseTakeId);
  auto started = recorder_->start(id, std::string(kMonitor), std::uint64_t{1} << 30, "null");
  ASSERT_TRUE(started) << started.error();
  play_tone();
  // Each status() reading hands back the peak and clears it, so the poll keeps the largest value
  // seen; 0.3 sits below the tone's half-scale volume.
  float loudest = 0;
  ASSERT_TRUE(eventually([&] {
    auto status = recorder_->status();
    if (status) loudest = std::max(loudest, status->peak);
    return loudest > 0.3F;
  })) << "the tone never reached the take";

  auto stopped = recorder_->stop(id, *media_, std::nullopt);
  ASSERT_TRUE(stopped) << stopped.error();
  EXPECT_FALSE(stopped.value().interrupted);
  const auto stored = file_bytes(media_->root() / stopped.value().hash);
  // Bytes 22 and 24–25 of the standard 44-byte WAV header hold the channel count and the low half
  // of the sample rate. The take is stored as two channels at 44,100 Hz, which fits in those two
  // bytes.
  ASSERT_GT(stored.size(), kWavHeaderBytes);
  EXPECT_EQ(stored[22], 2);
  EXPECT_EQ(stored[24] | (stored[25] << 8), 44'100);
}

TEST_F(PulseRecorderTest, AHungServerTurnsIntoFailuresInsteadOfWedgingTheRecorder) {
  const TakeId id = *TakeId::parse(kPulseTakeId);
  auto started = recorder_->start(id, std::nullopt, std::uint64_t{1} << 30, "null");
  ASSERT_TRUE(started) << started.error();
  // SIGSTOP freezes the daemon with its socket still open, so requests get no reply instead of a
  // closed connection, which is the hung server this test is about.
  ASSERT_EQ(::kill(daemon_, SIGSTOP), 0);

  // set_paused must come back with an error rather than wait on the frozen server; a call that
  // blocked would hang the test here.
  auto paused = recorder_->set_paused(id, true);
  ASSERT_FALSE(paused);
  EXPECT_EQ(paused.error(), kNoAnswer);
  // A server that does not answer is no denied microphone.
  const auto listed = backend_->microphones();
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error(), kNoAnswer);
  // NoAnswer is kept apart from Denied, so a frozen server is not reported as a refused
  // microphone.
  EXPECT_EQ(backend_->microphone_access(), audio::Access::NoAnswer);
  EXPECT_FALSE(backend_->find_device(std::nullopt));

  // Stopping does not wait on the server; the take keeps what it recorded.
  auto stopped = recorder_->stop(id, *media_, std::nullopt);
  // Whether any audio reached the file before the freeze varies, so stop may fail with the
  // no-audio text. Either way it returns, and the recorder is no longer active.
  if (!stopped) {
    EXPECT_EQ(stopped.error(), kNoAudioText);
  }
  EXPECT_FALSE(recorder_->is_active());
  const TakeId next = *TakeId::parse(kNextId);
  // With the server still frozen, a new take is refused with the server's text rather than the
  // busy text.
  auto refused = recorder_->start(next, std::nullopt, std::uint64_t{1} << 30, "null");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), kNoAnswer);
  ::kill(daemon_, SIGCONT);
}

// A server that stops answering mid-take sends no word of it; the take then
// counts as interrupted once the stall limit has passed, with its audio.
TEST_F(PulseRecorderTest, AServerThatStopsAnsweringMidTakeInterruptsItAndKeepsItsAudio) {
  // A second recorder on its own capture folder shares the lock path with the idle fixture
  // recorder and has a two-second stall limit. After the freeze the stream reports no error, only
  // silence, and this limit is what turns that silence into an interruption.
  auto stalling = VoiceRecorder::create(temp_ / "stalling" / "voice-capture", temp_ / "voice-input.lock", backend_,
                                        std::chrono::milliseconds(2'000));
  ASSERT_TRUE(stalling);
  auto& recorder = *stalling.value();
  const TakeId id = *TakeId::parse(kPulseTakeId);
  auto started = recorder.start(id, std::nullopt, std::uint64_t{1} << 30, "null");
  ASSERT_TRUE(started) << started.error();
  play_tone();
  // Waiting for more than 0.1 s of audio makes sure the take holds data before the freeze, so the
  // stored file is longer than its header.
  ASSERT_TRUE(eventually([&] {
    auto status = recorder.status();
    return status && status->seconds > 0.1;
  })) << "no audio arrived";
  ASSERT_EQ(::kill(daemon_, SIGSTOP), 0);
  std::optional<VoiceStatus> interrupted;
  ASSERT_TRUE(eventually([&] {
    interrupted = recorder.status();
    return interrupted && interrupted->interruption;
  })) << "the take never noticed the silent server";
  EXPECT_EQ(*interrupted->interruption, "Microphone interrupted.");

  // Stop completes with the server still frozen and marks the take interrupted.
  auto stopped = recorder.stop(id, *media_, std::nullopt);
  ASSERT_TRUE(stopped) << stopped.error();
  EXPECT_TRUE(stopped.value().interrupted);
  EXPECT_GT(file_bytes(media_->root() / stopped.value().hash).size(), kWavHeaderBytes);
  ::kill(daemon_, SIGCONT);
}

}  // namespace
}  // namespace mivora::voice
