/*
 * Tests the voice recorder over a fake audio backend, from sample conversion and the sample ring
 * up to whole takes. Samples the backend delivers reach a CaptureSink that stages them into a
 * SampleRing. write_capture empties the ring into the take's WAV file, counting samples and
 * setting interruptions in a shared TakeState, while a PeriodicFlush runs a flush callback and a
 * PauseQueue carries pause commands. VoiceRecorder ties these to a TakeFolder and a lock: start
 * creates the file and intent, stop finishes the take into a MediaStore, and acknowledge or
 * discard removes the files. Most checks wait with eventually, because the writer runs on its own
 * thread and a file size or a counter is the only sign of its progress.
 */
#include "voice/voice.h"

#include <gtest/gtest.h>
#include <sys/file.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <limits>
#include <mutex>
#include <thread>

#include "media/media.h"
#include "platform/files.h"
#include "native/voice/voice_test_support.h"
#include "fixtures/temp_folder.h"

namespace mivora::voice {
namespace {

namespace fs = std::filesystem;
namespace files = platform::files;
namespace audio = platform::audio_input;
using voice_test::eventually;
using voice_test::FakeBackend;
using voice_test::file_bytes;
using voice_test::write_bytes;

constexpr char kId[] = "3f2a0c1e-9b7d-4c5e-8a6f-0123456789ab";
constexpr char kOtherId[] = "00000000-0000-4000-8000-000000000002";
// This is 1 GiB, far above any take here; only the size-limit test passes a smaller limit.
constexpr std::uint64_t kLargeLimit = std::uint64_t{1} << 30;

// Dereferences unchecked, so callers pass valid id text only.
TakeId take_id(std::string_view text = kId) { return *TakeId::parse(text); }

// Builds consecutive values from first, wrapping through the int16 cast: ramp(3, -1) is -1, 0, 1.
// Each sample differs from its neighbours, so a dropped or reordered sample shows in a comparison.
std::vector<std::int16_t> ramp(std::size_t count, std::int16_t first = 1) {
  std::vector<std::int16_t> samples(count);
  for (std::size_t index = 0; index < count; ++index) samples[index] = static_cast<std::int16_t>(first + index);
  return samples;
}

// Reads the data after the 44-byte header as int16 through memcpy, which needs no alignment; the
// halving leaves out an odd last byte. The input must be at least a header long.
std::vector<std::int16_t> samples_of(const std::vector<std::uint8_t>& wav) {
  std::vector<std::int16_t> samples((wav.size() - kWavHeaderBytes) / 2);
  std::memcpy(samples.data(), wav.data() + kWavHeaderBytes, samples.size() * 2);
  return samples;
}

// Floats and doubles map onto the int16 range, clamping beyond ±1 and turning NaN into 0. Unsigned
// 16-bit values are shifted down by 32,768, so 0 becomes -32,768. 32-bit signed values keep their
// top 16 bits, so -65,536 (hex FFFF0000) becomes -1.
TEST(SampleConversionTest, EveryAcceptedTypeBecomesSigned16Bit) {
  EXPECT_EQ(to_sample(1.0F), 32'767);
  EXPECT_EQ(to_sample(-1.0F), -32'768);
  EXPECT_EQ(to_sample(0.5F), 16'384);
  EXPECT_EQ(to_sample(-0.00002F), 0);
  EXPECT_EQ(to_sample(2.5), 32'767);
  EXPECT_EQ(to_sample(-7.0), -32'768);
  EXPECT_EQ(to_sample(std::numeric_limits<double>::quiet_NaN()), 0);
  EXPECT_EQ(to_sample(std::uint16_t{0}), -32'768);
  EXPECT_EQ(to_sample(std::uint16_t{65'535}), 32'767);
  EXPECT_EQ(to_sample(std::int32_t{-65'536}), -1);
  EXPECT_EQ(to_sample(std::int32_t{0x7fffffff}), 32'767);
  EXPECT_EQ(to_sample(std::int16_t{-5}), -5);
}

// The capacity is five seconds of samples across all channels: 1 × 48,000 × 5 = 240,000 and 32 ×
// 384,000 × 5 = 61,440,000. In a ring of five, staged samples stay unseen until publish. Each
// round publishes three, then pops two, then asks for three and gets the last one. Twelve samples
// through five slots carry the positions past the end twice, and the order holds each time.
TEST(SampleRingTest, HoldsFiveSecondsAndKeepsOrderAcrossTheWrap) {
  EXPECT_EQ(ring_capacity(1, 48'000), 240'000u);
  EXPECT_EQ(ring_capacity(32, 384'000), 61'440'000u);

  SampleRing ring(5);
  std::array<std::int16_t, 5> out{};
  for (int round = 0; round < 4; ++round) {
    ASSERT_EQ(ring.free_slots(), 5u);
    for (std::size_t index = 0; index < 3; ++index) ring.stage(index, static_cast<std::int16_t>(round * 10 + index));
    ring.publish(3);
    EXPECT_EQ(ring.free_slots(), 2u);
    ASSERT_EQ(ring.pop(std::span(out.data(), 2)), 2u);
    ASSERT_EQ(ring.pop(std::span(out.data() + 2, 3)), 1u);
    EXPECT_EQ(out[0], round * 10);
    EXPECT_EQ(out[2], round * 10 + 2);
  }
}

// One producer and one consumer run on separate threads. The producer stages as much as free_slots
// allows and then publishes. Pops of 17, which does not divide 64, straddle the wrap and the
// publish boundaries. The total of 200,000 exceeds the int16 range, so both sides cast the same
// running count and compare wrapped values.
TEST(SampleRingTest, AConsumerOnAnotherThreadSeesEverySampleInOrder) {
  constexpr std::int64_t kTotal = 200'000;
  SampleRing ring(64);
  std::thread producer([&] {
    std::int64_t next = 0;
    while (next < kTotal) {
      const std::size_t room = std::min<std::int64_t>(ring.free_slots(), kTotal - next);
      for (std::size_t index = 0; index < room; ++index) ring.stage(index, static_cast<std::int16_t>(next + index));
      ring.publish(room);
      next += static_cast<std::int64_t>(room);
    }
  });
  std::int64_t seen = 0;
  std::array<std::int16_t, 17> out{};
  bool ordered = true;
  while (seen < kTotal) {
    const std::size_t count = ring.pop(out);
    for (std::size_t index = 0; index < count; ++index) {
      ordered = ordered && out[index] == static_cast<std::int16_t>(seen + index);
    }
    seen += static_cast<std::int64_t>(count);
  }
  producer.join();
  EXPECT_TRUE(ordered);
}

// Every recorder here gets kNeverStalls as its stall limit, so a slow machine cannot turn a gap in
// delivery into an interruption.
class RecorderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    backend_ = std::make_shared<FakeBackend>();
    recorder_ = make_recorder();
    auto media = MediaStore::create(temp_ / "media");
    ASSERT_TRUE(media);
    media_ = media.value();
  }

  // Uses EXPECT rather than ASSERT because it returns a value; a failed create yields nullptr.
  std::shared_ptr<VoiceRecorder> make_recorder() {
    auto created = VoiceRecorder::create(temp_ / "profile" / "voice-capture", temp_ / "voice-input.lock", backend_,
                                         voice_test::kNeverStalls);
    EXPECT_TRUE(created);
    return created ? created.value() : nullptr;
  }

  fs::path wav(std::string_view id = kId) const { return recorder_->folder().wav_path(take_id(id)); }

  // Starts the default device with destination {"board":"b1"} and no autoTranscribe, which the
  // stop tests later see in the intent.
  void start(std::uint64_t limit = kLargeLimit) {
    auto started = recorder_->start(take_id(), std::nullopt, limit, R"({"board":"b1"})");
    ASSERT_TRUE(started) << started.error();
  }

  // Delivers `samples` and waits until the capture thread has written them.
  void record(const std::vector<std::int16_t>& samples) {
    const std::uint64_t before = fs::file_size(wav());
    ASSERT_TRUE(backend_->deliver(samples));
    // The sign that a block has been written is the file growing by two bytes per sample, so a
    // take must already be started.
    ASSERT_TRUE(eventually([&] { return fs::file_size(wav()) >= before + samples.size() * 2; }));
  }

  test::TempFolder temp_;
  std::shared_ptr<FakeBackend> backend_;
  std::shared_ptr<VoiceRecorder> recorder_;
  std::shared_ptr<MediaStore> media_;
};

// 9,600 samples count as 0.1 s, so the default fake source gives 96,000 samples a second. The ramp
// from -100 peaks at 9,499, reported as 9,499 / 32,767, and the next reading is 0 because a
// reading clears the peak. Blocks delivered while paused neither raise the peak nor reach the
// file, as the stored samples are exactly first then second. Stop's true becomes the intent's
// autoTranscribe and the stream closes. The files stay until acknowledge, which also succeeds when
// they are already gone.
TEST_F(RecorderTest, ATakeRecordsPausesStopsAndStaysOnDiskUntilAcknowledged) {
  EXPECT_FALSE(recorder_->is_active());
  EXPECT_FALSE(recorder_->status());
  start();
  EXPECT_TRUE(recorder_->is_active());
  EXPECT_EQ(file_bytes(wav()).size(), kWavHeaderBytes);

  const auto first = ramp(9'600, -100);
  record(first);
  auto status = recorder_->status();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->id, take_id());
  EXPECT_DOUBLE_EQ(status->seconds, 0.1);
  EXPECT_FLOAT_EQ(status->peak, 9'499.0F / 32'767.0F);
  EXPECT_FALSE(status->interruption);
  EXPECT_FALSE(status->paused);
  EXPECT_EQ(recorder_->status()->peak, 0.0F) << "a reading takes the peak";
  // The status JSON writes id, seconds, peak, interruption and paused in that order; seconds
  // prints as 0.1 and the just-cleared peak as 0.0.
  EXPECT_EQ(voice_status_json(*recorder_->status()),
            std::string(R"({"id":")") + kId + R"(","seconds":0.1,"peak":0.0,"interruption":null,"paused":false})");

  ASSERT_TRUE(recorder_->set_paused(take_id(), true));
  ASSERT_TRUE(recorder_->set_paused(take_id(), true)) << "pausing twice is harmless";
  EXPECT_TRUE(recorder_->status()->paused);
  ASSERT_TRUE(backend_->deliver(ramp(20'000, 1'000)));
  EXPECT_EQ(recorder_->status()->peak, 0.0F) << "blocks while paused are ignored";
  ASSERT_TRUE(recorder_->set_paused(take_id(), false));
  const auto second = ramp(4'800, 7);
  record(second);

  auto stopped = recorder_->stop(take_id(), *media_, true);
  ASSERT_TRUE(stopped) << stopped.error();
  EXPECT_FALSE(recorder_->is_active());
  EXPECT_FALSE(stopped.value().interrupted);
  EXPECT_EQ(stopped.value().intent, (Intent{R"({"board":"b1"})", true}));
  const auto stored = file_bytes(media_->root() / stopped.value().hash);
  auto expected = first;
  expected.insert(expected.end(), second.begin(), second.end());
  EXPECT_EQ(samples_of(stored), expected);
  EXPECT_FALSE(backend_->streaming());

  ASSERT_TRUE(fs::exists(wav()));
  ASSERT_TRUE(recorder_->acknowledge(take_id()));
  EXPECT_FALSE(fs::exists(wav()));
  EXPECT_FALSE(fs::exists(recorder_->folder().intent_path(take_id())));
  EXPECT_TRUE(recorder_->acknowledge(take_id())) << "files already gone";
}

// Before any start, pause says the recording has stopped, and stop gets as far as looking for the
// file. During a take, a second start with either id is refused, commands naming another id are
// refused, and acknowledge needs a stop first. None of these changes the file, and discard then
// deletes it.
TEST_F(RecorderTest, CommandsInTheWrongOrderAreRefusedWithoutTouchingTheTake) {
  EXPECT_EQ(recorder_->set_paused(take_id(), true).error(), "This recording has stopped.");
  EXPECT_EQ(recorder_->stop(take_id(), *media_, std::nullopt).error(),
            "Could not recover the recording: No such file or directory");

  start();
  record(ramp(480));
  const auto recorded = file_bytes(wav());
  EXPECT_EQ(recorder_->start(take_id(), std::nullopt, kLargeLimit, "null").error(),
            "Stop and save the current recording first.");
  EXPECT_EQ(recorder_->start(take_id(kOtherId), std::nullopt, kLargeLimit, "null").error(),
            "Stop and save the current recording first.");
  EXPECT_EQ(recorder_->set_paused(take_id(kOtherId), true).error(), "This recording has stopped.");
  EXPECT_EQ(recorder_->stop(take_id(kOtherId), *media_, true).error(), "Another voice note is recording.");
  EXPECT_EQ(recorder_->discard(take_id(kOtherId)).error(), "Another voice note is recording.");
  EXPECT_EQ(recorder_->acknowledge(take_id()).error(), "Stop the recording first.");
  EXPECT_TRUE(recorder_->is_active());
  EXPECT_EQ(file_bytes(wav()), recorded);

  ASSERT_TRUE(recorder_->discard(take_id()));
  EXPECT_FALSE(recorder_->is_active());
  EXPECT_FALSE(fs::exists(wav()));
  EXPECT_EQ(recorder_->set_paused(take_id(), false).error(), "This recording has stopped.");
}

// Existing audio under an id blocks a start on it: the old bytes stay, no intent is written, and
// the locks taken for the attempt are released.
TEST_F(RecorderTest, AnIdWithAudioOnDiskIsNotRecordedOver) {
  const std::vector<std::uint8_t> old = {'o', 'l', 'd'};
  write_bytes(wav(), old);
  auto refused = recorder_->start(take_id(), std::nullopt, kLargeLimit, "null");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "This voice note has recoverable audio. Save it before recording again.");
  EXPECT_EQ(file_bytes(wav()), old);
  EXPECT_FALSE(fs::exists(recorder_->folder().intent_path(take_id())));
  EXPECT_FALSE(recorder_->is_active());
  // The locks were released: another take starts.
  auto other = recorder_->start(take_id(kOtherId), std::nullopt, kLargeLimit, "null");
  EXPECT_TRUE(other) << other.error();
}

// These are eleven ways to fail a start: access denied or unanswered, an unknown device,
// configuration and build failures passed through as given, a channel count of 0 or 33, a rate of
// 7,999 or 384,001 Hz, an unsupported sample type, and a play failure, which is the only one given
// the start prefix. Each leaves no file, no intent, no active take and no stream. The final start
// succeeds, so the locks were freed every time.
TEST_F(RecorderTest, AFailedCaptureStartLeavesNothingAndFreesTheLocks) {
  struct Case {
    std::function<void(FakeBackend&)> setup;
    std::optional<std::string> device;
    std::string text;
  };
  const Case cases[] = {
      {[](FakeBackend& b) { b.access = audio::Access::Denied; }, std::nullopt,
       "Microphone access is denied. Allow Mivora in the system's sound settings."},
      {[](FakeBackend& b) { b.access = audio::Access::NoAnswer; }, std::nullopt, "The sound server did not answer."},
      {[](FakeBackend&) {}, "no-such-device", "The selected microphone is unavailable."},
      {[](FakeBackend& b) { b.config_failure = "Connection refused"; }, std::nullopt, "Connection refused"},
      {[](FakeBackend& b) { b.config.channels = 33; }, std::nullopt, "The microphone format is unsupported."},
      {[](FakeBackend& b) { b.config.channels = 0; }, std::nullopt, "The microphone format is unsupported."},
      {[](FakeBackend& b) { b.config.rate = 7'999; }, std::nullopt, "The microphone format is unsupported."},
      {[](FakeBackend& b) { b.config.rate = 384'001; }, std::nullopt, "The microphone format is unsupported."},
      {[](FakeBackend& b) { b.config.type = audio::SampleType::Unsupported; }, std::nullopt,
       "The microphone sample format is unsupported."},
      {[](FakeBackend& b) { b.build_failure = "Timeout"; }, std::nullopt, "Timeout"},
      {[](FakeBackend& b) { b.play_failure = "Access denied"; }, std::nullopt,
       "Cannot start the recording: Access denied"},
  };
  for (const Case& entry : cases) {
    backend_->reset();
    entry.setup(*backend_);
    auto started = recorder_->start(take_id(), entry.device, kLargeLimit, "null");
    ASSERT_FALSE(started) << entry.text;
    EXPECT_EQ(started.error(), entry.text);
    EXPECT_FALSE(fs::exists(wav())) << entry.text;
    EXPECT_FALSE(fs::exists(recorder_->folder().intent_path(take_id()))) << entry.text;
    EXPECT_FALSE(recorder_->is_active());
    EXPECT_FALSE(backend_->streaming());
  }
  backend_->reset();
  // kDeviceId names the fake backend's own device, so a start on it succeeds once the failures are
  // reset.
  auto started = recorder_->start(take_id(), std::string(voice_test::kDeviceId), kLargeLimit, "null");
  EXPECT_TRUE(started) << started.error();
}

// The copy uses its own capture folder but the same lock file, so while the first take runs its
// start is refused as busy and writes no intent.
TEST_F(RecorderTest, ASecondRecorderOnTheSameMachineIsRefused) {
  start();
  auto elsewhere = VoiceRecorder::create(temp_ / "copy" / "voice-capture", temp_ / "voice-input.lock", backend_);
  ASSERT_TRUE(elsewhere);
  auto refused = elsewhere.value()->start(take_id(kOtherId), std::nullopt, kLargeLimit, "null");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), kRecorderBusyText);
  EXPECT_FALSE(fs::exists(elsewhere.value()->folder().intent_path(take_id(kOtherId))));
}

TEST_F(RecorderTest, TheSizeLimitEndsCaptureOnAWholeFrameAndKeepsTheAudio) {
  // Stereo: (100 − 44) ÷ 4 = 14 frames, so the file ends at 100 bytes.
  start(100);
  ASSERT_TRUE(backend_->deliver(ramp(40)));
  ASSERT_TRUE(eventually([&] { return !backend_->streaming(); }));
  EXPECT_EQ(fs::file_size(wav()), 100u);
  // Fourteen stereo frames are 28 samples, so 28 of the 40 delivered are kept. Capture ends by
  // itself, pause then reports an interruption, and stop marks the take interrupted.
  auto status = recorder_->status();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->interruption, "The recording reached the file size limit.");
  EXPECT_EQ(recorder_->set_paused(take_id(), true).error(), "The microphone was interrupted.");
  auto stopped = recorder_->stop(take_id(), *media_, std::nullopt);
  ASSERT_TRUE(stopped) << stopped.error();
  EXPECT_TRUE(stopped.value().interrupted);
  EXPECT_EQ(samples_of(file_bytes(media_->root() / stopped.value().hash)), ramp(28));
}

TEST_F(RecorderTest, AnOverflowingBlockOrABrokenStreamInterruptsAndKeepsWhatWasWritten) {
  // The source is mono 8 kHz float: 100 samples of 0.5 become 16,384 each, which is 200 bytes.
  backend_->config = {1, 8'000, audio::SampleType::F32};
  start();
  ASSERT_TRUE(backend_->deliver(std::vector<float>(100, 0.5F)));
  ASSERT_TRUE(eventually([&] { return fs::file_size(wav()) == 44u + 200u; }));
  // The ring holds 5 × 8,000 = 40,000 samples, so a 40,001-sample block cannot be taken in.
  // Capture ends as a microphone interruption, and only the first 100 samples are stored.
  ASSERT_TRUE(backend_->deliver(std::vector<float>(40'001, 0.25F)));
  ASSERT_TRUE(eventually([&] { return !backend_->streaming(); }));
  EXPECT_EQ(recorder_->status()->interruption, "Microphone interrupted.");
  auto stopped = recorder_->stop(take_id(), *media_, false);
  ASSERT_TRUE(stopped) << stopped.error();
  EXPECT_TRUE(stopped.value().interrupted);
  EXPECT_EQ(samples_of(file_bytes(media_->root() / stopped.value().hash)), std::vector<std::int16_t>(100, 16'384));

  // Acknowledging frees the id, so a second take can show that a failed stream ends capture the
  // same way.
  ASSERT_TRUE(recorder_->acknowledge(take_id()));
  start();
  record(ramp(10));
  ASSERT_TRUE(backend_->fail_stream());
  ASSERT_TRUE(eventually([&] { return !backend_->streaming(); }));
  EXPECT_EQ(recorder_->status()->interruption, "Microphone interrupted.");
}

// Only the third file sync of this stop fails. The take is no longer active but stays on disk. The
// retry stores all 480 samples and marks the take interrupted. auto_transcribe stays false from
// the first stop even though the retry passes true.
TEST_F(RecorderTest, TheFirstStopThatPassesAutoTranscribeDecidesAndAFailedSaveCanBeRetried) {
  start();
  record(ramp(480));
  int syncs = 0;
  {
    // Flushing the repaired header passes; the media library's copy fails.
    files::ScopedFailureHook hook([&](files::Step at) { return at == files::Step::SyncFile && ++syncs == 3 ? EIO : 0; });
    auto failed = recorder_->stop(take_id(), *media_, false);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().rfind("The take is still on this computer. ", 0), 0u) << failed.error();
  }
  EXPECT_FALSE(recorder_->is_active());
  auto retried = recorder_->stop(take_id(), *media_, true);
  ASSERT_TRUE(retried) << retried.error();
  EXPECT_TRUE(retried.value().interrupted) << "a retried save counts as interrupted";
  EXPECT_EQ(retried.value().intent.auto_transcribe, false);
  EXPECT_EQ(samples_of(file_bytes(media_->root() / retried.value().hash)), ramp(480));
}

// Stop on a take holding nothing but its header fails with the no-audio text and, unlike a refused
// finish_file, deletes both files.
TEST_F(RecorderTest, StoppingATakeWithoutAudioDeletesIt) {
  start();
  auto stopped = recorder_->stop(take_id(), *media_, std::nullopt);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error(), kNoAudioText);
  EXPECT_FALSE(fs::exists(wav()));
  EXPECT_FALSE(fs::exists(recorder_->folder().intent_path(take_id())));
}

TEST_F(RecorderTest, RecoverFinishesLeftOverTakesUnlessATakeHoldsTheFolder) {
  // left holds two mono samples and one stray byte, so 44 + 4 bytes are stored; empty holds only a
  // header.
  auto header = wav_header(1, 8'000, 0);
  std::vector<std::uint8_t> left_over(header.begin(), header.end());
  left_over.insert(left_over.end(), {1, 0, 2, 0, 3});
  const TakeId left = take_id("00000000-0000-4000-8000-00000000000a");
  const TakeId empty = take_id("00000000-0000-4000-8000-00000000000b");
  write_bytes(recorder_->folder().wav_path(left), left_over);
  ASSERT_TRUE(recorder_->folder().save_intent(left, Intent{R"("dest")", std::nullopt}));
  write_bytes(recorder_->folder().wav_path(empty), std::vector<std::uint8_t>(header.begin(), header.end()));

  // While a take runs, recover returns nothing and leaves even the empty take alone. After
  // discard, left is finished as interrupted with its saved destination and kept until
  // acknowledged, while empty is reported and deleted.
  start();
  record(ramp(10));
  auto busy = recorder_->recover(*media_);
  ASSERT_TRUE(busy);
  EXPECT_TRUE(busy.value().takes.empty());
  EXPECT_TRUE(busy.value().empty.empty());
  EXPECT_TRUE(fs::exists(recorder_->folder().wav_path(empty)));
  ASSERT_TRUE(recorder_->discard(take_id()));

  auto recovered = recorder_->recover(*media_);
  ASSERT_TRUE(recovered) << recovered.error();
  ASSERT_EQ(recovered.value().takes.size(), 1u);
  EXPECT_EQ(recovered.value().takes[0].id, left);
  EXPECT_TRUE(recovered.value().takes[0].interrupted);
  EXPECT_EQ(recovered.value().takes[0].intent.destination, R"("dest")");
  EXPECT_EQ(file_bytes(media_->root() / recovered.value().takes[0].hash).size(), 44u + 4u);
  ASSERT_EQ(recovered.value().empty.size(), 1u);
  EXPECT_EQ(recovered.value().empty[0], empty);
  EXPECT_FALSE(fs::exists(recorder_->folder().wav_path(empty)));
  EXPECT_TRUE(fs::exists(recorder_->folder().wav_path(left))) << "kept until acknowledged";
  EXPECT_EQ(recovered_takes_json(RecoveredTakes{{}, {empty}}),
            R"({"takes":[],"empty":["00000000-0000-4000-8000-00000000000b"]})");
}

// The writer of a mono 8 kHz take over a fake stream, driven by the test as
// the capture thread drives it.
class WriteCaptureTest : public ::testing::Test {
 protected:
  // The file is created before the stream, and the stream's sink shares state_ and ring_, so every
  // delivery lands in the ring that write_capture drains.
  void SetUp() override {
    auto created = create_take_audio(path_, 1, 8'000);
    ASSERT_TRUE(created);
    wav_.emplace(std::move(created.value()));
    stream_ = std::move(backend_.build_stream(voice_test::kDeviceId, backend_.config, sink_).value());
  }

  // Starts a PeriodicFlush with the given callback, state_ and interval.
  std::unique_ptr<PeriodicFlush> flushing(FlushFile flush, std::chrono::milliseconds interval) {
    auto started = PeriodicFlush::start(std::move(flush), state_, interval);
    EXPECT_TRUE(started);
    return std::move(started.value());
  }

  // Runs write_capture on the calling thread until capture ends; 1 is the channel count of the
  // mono file. The tests expect stream_ to be empty once capture has ended.
  void write(PeriodicFlush& flush, std::chrono::milliseconds stall_limit = voice_test::kNeverStalls) {
    write_capture(*wav_, ring_, stream_, state_, 1, CaptureLimits{kLargeLimit, stall_limit}, commands_, flush);
  }

  // Delivers `samples` and waits until the writer has taken them in.
  void record(const std::vector<std::int16_t>& samples) {
    // Waits on state_.samples, the writer's count of samples taken in, rather than on the file
    // size.
    const std::uint64_t before = state_.samples.load();
    ASSERT_TRUE(backend_.deliver(samples));
    ASSERT_TRUE(eventually([&] { return state_.samples.load() >= before + samples.size(); }));
  }

  Interruption interruption() const { return static_cast<Interruption>(state_.interruption.load()); }

  // Members are built in declaration order: path_ needs temp_, sink_ refers to state_ and ring_,
  // and stream_ is built on sink_, so stream_ is destroyed before them.
  test::TempFolder temp_;
  fs::path path_ = temp_ / "take.wav";
  std::optional<files::File> wav_;
  FakeBackend backend_;
  TakeState state_;
  // Five seconds of mono 8 kHz is 40,000 samples.
  SampleRing ring_{ring_capacity(1, 8'000)};
  CaptureSink sink_{state_, ring_};
  std::unique_ptr<audio::InputStream> stream_;
  PauseQueue commands_;
};

// A write failing mid-take (a full disk) ends capture at once and keeps every
// byte already written.
TEST_F(WriteCaptureTest, AFullDiskStopsCaptureAndKeepsWhatWasWritten) {
  // The 3,000 samples wait in the ring before the writer starts. The first write takes all of
  // them, since the count stays at 3,000. During that write 500 more arrive, and the second write
  // fails with ENOSPC. Capture ends as Storage, the stream closes and the file holds exactly the
  // first block.
  const auto first = ramp(3'000);
  ASSERT_TRUE(backend_.deliver(first));

  int writes = 0;
  files::ScopedFailureHook hook([&](files::Step at) {
    if (at != files::Step::Write) return 0;
    if (++writes == 1) {
      EXPECT_TRUE(backend_.deliver(ramp(500, 9)));
    }
    return writes == 2 ? ENOSPC : 0;
  });
  auto flush = flushing([] { return true; }, voice_test::kNeverStalls);
  write(*flush);
  EXPECT_EQ(interruption(), Interruption::Storage);
  EXPECT_FALSE(stream_);
  EXPECT_EQ(state_.samples.load(), first.size());
  EXPECT_EQ(samples_of(file_bytes(path_)), first);

  auto [sender, receiver] = Answer<PauseReply>::make();
  // With the writer gone, a pause command cannot be sent, and the wait on its answer returns
  // empty.
  EXPECT_FALSE(commands_.send(Pause{true, std::move(sender)})) << "the thread is gone";
  EXPECT_FALSE(receiver.wait());
}

// A flush that takes its time on a busy disk holds up neither the ring nor
// the take: the writer goes on emptying the ring, past several times its
// capacity, while the flush waits.
TEST_F(WriteCaptureTest, ASlowFlushNeverHoldsUpTheWriter) {
  // The flush blocks until disk_free is set, and interval 0 lets it begin at once; the test waits
  // for that before delivering. Each block of 40,000 / 2 + 1 = 20,001 samples is over half the
  // ring, so two never fit together and the writer must drain one before the next is taken in.
  // Eight rounds move 160,008 samples, four times the ring, while the one flush still waits.
  std::mutex mutex;
  std::condition_variable changed;
  int flushes_begun = 0;
  bool disk_free = false;
  auto flush = flushing(
      [&] {
        std::unique_lock lock(mutex);
        ++flushes_begun;
        changed.notify_all();
        changed.wait(lock, [&] { return disk_free; });
        return true;
      },
      std::chrono::milliseconds(0));
  std::thread writer([&] { write(*flush); });
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, voice_test::kEventDeadline, [&] { return flushes_begun > 0; }));
  }
  std::vector<std::int16_t> expected;
  const std::size_t block = ring_.capacity() / 2 + 1;
  for (int round = 0; round < 8; ++round) {
    const auto samples = ramp(block, static_cast<std::int16_t>(round * 1'000));
    record(samples);
    expected.insert(expected.end(), samples.begin(), samples.end());
  }
  EXPECT_EQ(interruption(), Interruption::None);
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(flushes_begun, 1) << "the one flush is still under way";
    disk_free = true;
  }
  changed.notify_all();
  // Setting stop ends write_capture once the flush has been released.
  state_.stop.store(true);
  writer.join();
  EXPECT_EQ(interruption(), Interruption::None);
  EXPECT_EQ(samples_of(file_bytes(path_)), expected);
}

// A flush that fails ends the take for storage, as a failed write does; the
// audio written so far stays.
TEST_F(WriteCaptureTest, AFailedFlushEndsTheTakeAndKeepsItsAudio) {
  // Interval 0 keeps the flush running. Once it reports failure the take ends as Storage, as a
  // failed write does, and the 800 samples already written stay.
  std::atomic<bool> disk_failing = false;
  auto flush = flushing([&] { return !disk_failing.load(); }, std::chrono::milliseconds(0));
  std::thread writer([&] { write(*flush); });
  const auto samples = ramp(800);
  record(samples);
  disk_failing.store(true);
  EXPECT_TRUE(eventually([&] { return interruption() != Interruption::None; }));
  state_.stop.store(true);
  writer.join();
  EXPECT_EQ(interruption(), Interruption::Storage);
  EXPECT_FALSE(stream_);
  EXPECT_EQ(samples_of(file_bytes(path_)), samples);
}

// A stream that stops delivering without a word, as one from a hung sound
// server does, interrupts the take after the stall limit; the audio that
// came before stays.
TEST_F(WriteCaptureTest, ASourceThatFallsSilentInterruptsTheTakeAndKeepsItsAudio) {
  // The 800 samples are queued before the writer starts. With nothing after them, the 20 ms stall
  // limit passes and the take ends as Microphone. stop is set so that the join cannot wait on a
  // writer that is still running.
  const auto samples = ramp(800);
  ASSERT_TRUE(backend_.deliver(samples));
  auto flush = flushing([] { return true; }, voice_test::kNeverStalls);
  std::thread writer([&] { write(*flush, std::chrono::milliseconds(20)); });
  EXPECT_TRUE(eventually([&] { return interruption() != Interruption::None; }));
  state_.stop.store(true);
  writer.join();
  EXPECT_EQ(interruption(), Interruption::Microphone);
  EXPECT_FALSE(stream_);
  EXPECT_EQ(samples_of(file_bytes(path_)), samples);
}

// A recovered workspace copy runs as a second process on its own profile
// folder: its takes are its own, while the microphone stays one for both.
TEST(RecorderProfiles, ACopyKeepsItsOwnTakesAndSharesTheMicrophone) {
  // Both recorders get app_data as their second argument. Main's folder is under app_data and the
  // copy's under its own profile. While main records, the copy's start is refused as busy, yet it
  // can still recover the left-over take in its own folder, and main's take is left untouched.
  test::TempFolder temp;
  const fs::path app_data = temp / "app-data";
  const fs::path copy_profile = app_data / "recovered" / "copy-1";
  auto backend = std::make_shared<FakeBackend>();
  auto main = VoiceRecorder::for_profile(app_data, app_data, backend);
  auto copy = VoiceRecorder::for_profile(copy_profile, app_data, backend);
  ASSERT_TRUE(main && copy);
  EXPECT_EQ(main.value()->folder().path(), app_data / "voice-capture");
  EXPECT_EQ(copy.value()->folder().path(), copy_profile / "voice-capture");
  auto media = MediaStore::create(temp / "media");
  ASSERT_TRUE(media);

  auto header = wav_header(1, 8'000, 0);
  std::vector<std::uint8_t> left_over(header.begin(), header.end());
  left_over.insert(left_over.end(), {1, 0, 2, 0});
  const TakeId copy_take = take_id(kOtherId);
  write_bytes(copy.value()->folder().wav_path(copy_take), left_over);

  ASSERT_TRUE(main.value()->start(take_id(), std::nullopt, kLargeLimit, "null"));
  auto second = copy.value()->start(take_id("00000000-0000-4000-8000-00000000000c"), std::nullopt, kLargeLimit, "null");
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), kRecorderBusyText);

  // The copy's own folder lock is free while the main workspace records.
  auto recovered = copy.value()->recover(*media.value());
  ASSERT_TRUE(recovered) << recovered.error();
  ASSERT_EQ(recovered.value().takes.size(), 1u);
  EXPECT_EQ(recovered.value().takes[0].id, copy_take);
  EXPECT_TRUE(main.value()->is_active());
  EXPECT_TRUE(fs::exists(main.value()->folder().wav_path(take_id())));
  ASSERT_TRUE(main.value()->discard(take_id()));
}

}  // namespace
}  // namespace mivora::voice
