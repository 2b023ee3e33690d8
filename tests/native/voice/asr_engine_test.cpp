// The engine's arithmetic (mixing, resampling, chunking, the silence test and
// the joining of windows) driven by a scripted recogniser over WAV files
// written by the test, and bad input through the real audio decoder.
#include "voice/asr_engine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <optional>

#include "fixtures/media_fixtures.h"
#include "fixtures/temp_folder.h"
#include "voice/asr_engine_recognizer.h"

namespace mivora::asr::engine {
namespace {

namespace speech = platform::speech;

// Samples per recognition chunk at 16 kHz: 448,000 samples are 28 s, as the 28,000 ms duration of
// a one-chunk file shows.
constexpr std::size_t kChunk = 448'000;
// Chunk starts lie 416,000 samples (26 s) apart, so neighbouring chunks share 32,000 samples (2
// s). A file of exactly kChunk samples therefore gets a second, last chunk holding just that
// overlap.
constexpr std::size_t kStride = 416'000;
// A constant level far above the silence threshold, so every window counts as sound.
constexpr float kLoud = 0.25F;

// Appends value little-endian, low byte first, as WAV headers store it.
void put_u32(std::string& bytes, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) bytes += static_cast<char>(value >> shift);
}

void put_u16(std::string& bytes, std::uint16_t value) {
  bytes += static_cast<char>(value);
  bytes += static_cast<char>(value >> 8);
}

// A WAV of interleaved 32-bit float samples.
std::string float_wav(std::uint32_t rate, std::uint16_t channels, const std::vector<float>& samples) {
  // Builds the 44-byte canonical header, then the raw samples. Format tag 3 marks IEEE float, the
  // byte rate is rate*channels*4 and the block align is channels*4. For 1,000 mono samples the
  // data is 4,000 bytes and the RIFF size is 4,036.
  const auto data_bytes = static_cast<std::uint32_t>(samples.size() * sizeof(float));
  std::string bytes = "RIFF";
  // The RIFF size counts everything after its own field: the 36 remaining header bytes plus the
  // data.
  put_u32(bytes, 36 + data_bytes);
  bytes += "WAVEfmt ";
  put_u32(bytes, 16);
  put_u16(bytes, 3);
  put_u16(bytes, channels);
  put_u32(bytes, rate);
  put_u32(bytes, rate * channels * 4);
  put_u16(bytes, static_cast<std::uint16_t>(channels * 4));
  put_u16(bytes, 32);
  bytes += "data";
  put_u32(bytes, data_bytes);
  const std::size_t start = bytes.size();
  bytes.resize(start + data_bytes);
  // Copies the floats as the host stores them in memory.
  std::memcpy(bytes.data() + start, samples.data(), data_bytes);
  return bytes;
}

// What one model run was given, kept so tests can check chunk sizes and resampled values.
struct Run {
  std::vector<float> samples;
};

// Answers each window with the next scripted reply and records what it was
// given. A reply may also act (set the cancel flag, as a user would).
class ScriptedRecognizer final : public speech::Recognizer {
 public:
  using Reply = Result<std::vector<speech::WindowSegment>, speech::RunFailure>;

  // Reply i answers run i; any run beyond the script gets an empty list.
  std::vector<Reply> replies;
  // Called with the run index before the reply is chosen, so a test can set the cancel flag in the
  // middle of a run.
  std::function<void(std::size_t run)> during_run;
  bool load_fails = false;
  int loads = 0;
  std::vector<Run> runs;

  // Counts loads even when loading fails; returning a null model is how load_fails makes loading
  // fail. The path is ignored.
  std::unique_ptr<speech::Model> load(const std::filesystem::path&) override {
    ++loads;
    if (load_fails) return nullptr;
    return std::make_unique<ScriptedModel>(*this);
  }

 private:
  class ScriptedModel final : public speech::Model {
   public:
    explicit ScriptedModel(ScriptedRecognizer& owner) : owner_(owner) {}
    // The cancel flag is ignored here; a cancelled run is produced by during_run together with a
    // scripted failure.
    Reply run(std::span<const float> samples, const std::atomic<bool>&) override {
      const std::size_t index = owner_.runs.size();
      owner_.runs.push_back(Run{std::vector<float>(samples.begin(), samples.end())});
      if (owner_.during_run) owner_.during_run(index);
      if (index < owner_.replies.size()) return owner_.replies[index];
      return ok(std::vector<speech::WindowSegment>{});
    }

   private:
    ScriptedRecognizer& owner_;
  };
};

// Model times are in units of 10 ms within a chunk, so said(100, 200, ...) in the first chunk
// becomes 1,000 to 2,000 ms.
speech::WindowSegment said(std::int64_t t0, std::int64_t t1, std::string text) { return {t0, t1, std::move(text)}; }

class AsrEngineTest : public ::testing::Test {
 protected:
  std::filesystem::path write(const std::string& name, const std::string& bytes) {
    const auto path = folder_ / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  std::filesystem::path mono_16k(const std::vector<float>& samples) {
    return write("audio.wav", float_wav(16'000, 1, samples));
  }

  // Opens the file without following links and runs recognize_with with this fixture's recognizer
  // and cancel flag. model.bin need not exist, because the scripted recognizer ignores the path.
  // Every progress value is recorded.
  Result<Transcript, std::string> recognize(const std::filesystem::path& audio) {
    auto file = platform::files::File::open_read_nofollow(audio);
    if (!file) return err(std::string("test could not open ") + audio.string());
    return recognize_with(recognizer_, folder_ / "model.bin", file.value(), cancel_,
                          [this](std::uint64_t ms) { progress_.push_back(ms); });
  }

  test::TempFolder folder_;
  ScriptedRecognizer recognizer_;
  // Shared so that a test can swap in a fresh flag; recognize reads the current pointer at each
  // call.
  std::shared_ptr<std::atomic<bool>> cancel_ = std::make_shared<std::atomic<bool>>(false);
  std::vector<std::uint64_t> progress_;
};

// 28 s of sound: the first chunk runs all 448,000 samples, then the last chunk is the
// 32,000-sample overlap from 26 s. One progress value, 26,000 ms, is reported for the chunk before
// the last, and the model is loaded once for both runs.
TEST_F(AsrEngineTest, AFullChunkIsFollowedByItsOverlapAsTheLastChunk) {
  auto result = recognize(mono_16k(std::vector<float>(kChunk, kLoud)));
  ASSERT_TRUE(result) << result.error();
  ASSERT_EQ(recognizer_.runs.size(), 2U);
  EXPECT_EQ(recognizer_.runs[0].samples.size(), kChunk);
  EXPECT_EQ(recognizer_.runs[1].samples.size(), kChunk - kStride);
  EXPECT_EQ(recognizer_.loads, 1);
  EXPECT_EQ(result.value().duration_ms, 28'000U);
  EXPECT_EQ(progress_, std::vector<std::uint64_t>{26'000});
}

TEST_F(AsrEngineTest, OverlapsAreSplitAtTheirMiddleAndSegmentsNeverOverlap) {
  // 60 s: chunks at 0 s and 26 s that are not last, then a last chunk of 8 s
  // at 52 s. Model times are in units of 10 ms within each chunk.
  recognizer_.replies = {
      ok(std::vector{said(0, 100, "first second of the first chunk"), said(2500, 2699, "before the middle"),
                     said(2600, 2800, "after 27 s of a chunk that is not last")}),
      ok(std::vector{said(0, 99, "first second of a later chunk"), said(50, 200, "overlaps the kept one"),
                     said(2700, 2900, "runs past the chunk")}),
      ok(std::vector{said(0, 50, "first second again"), said(700, 900, "end of the audio")}),
  };
  // 960,000 samples are 60 s, so the last chunk holds the 128,000 samples (8 s) from 52 s on.
  auto result = recognize(mono_16k(std::vector<float>(960'000, kLoud)));
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(progress_, (std::vector<std::uint64_t>{26'000, 52'000}));
  ASSERT_EQ(recognizer_.runs.size(), 3U);
  EXPECT_EQ(recognizer_.runs[2].samples.size(), 128'000U);
  EXPECT_EQ(result.value().duration_ms, 60'000U);
  const std::vector<Segment> expected = {
      {"s1", 0, 1'000, "first second of the first chunk"},
      {"s2", 25'000, 26'990, "before the middle"},
      {"s3", 26'990, 28'000, "overlaps the kept one"},
      {"s4", 59'000, 60'000, "end of the audio"},
  };
  EXPECT_EQ(result.value().segments, expected);
}

TEST_F(AsrEngineTest, TheLastChunkKeepsSegmentsAfter27Seconds) {
  // One sample short of a full chunk, the file has a single chunk, which is also the last. So
  // 2750–2799 becomes 27,500–27,990 and is kept, and no progress is reported.
  recognizer_.replies = {ok(std::vector{said(2750, 2799, "late but last")})};
  auto result = recognize(mono_16k(std::vector<float>(kChunk - 1, kLoud)));
  ASSERT_TRUE(result) << result.error();
  ASSERT_EQ(result.value().segments.size(), 1U);
  EXPECT_EQ(result.value().segments[0], (Segment{"s1", 27'500, 27'990, "late but last"}));
  EXPECT_TRUE(progress_.empty());
}

TEST_F(AsrEngineTest, TimesAreClampedToTheSoundAndTextIsCleaned) {
  // One second of digital silence, then sound: no segment starts before it.
  std::vector<float> samples(64'000, kLoud);
  std::fill_n(samples.begin(), 16'000, 0.0F);
  // The file lasts 4 s and its first second is silent. -200–1,500 ms is moved to start at 1,000
  // ms, where sound begins, and its blanks are trimmed. The blank-only text, the segment that ends
  // before it starts and the one starting at the largest int64 are dropped. 3,000 ms to int64 max
  // ends at 4,000. Malformed bytes come out replaced, as expected shows.
  recognizer_.replies = {ok(std::vector{
      said(-20, 150, "\xE3\x80\x80\xC2\xA0 starts in the silence \t\n"),
      said(150, 170, " \xE2\x80\x83 "),
      said(170, 120, "ends before it starts"),
      said(200, 250, "bad \xC3 byte \xFF\xFE end"),
      said(300, std::numeric_limits<std::int64_t>::max(), "runs past the audio"),
      said(std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::max(), "after the end"),
  })};
  auto result = recognize(mono_16k(samples));
  ASSERT_TRUE(result) << result.error();
  const std::vector<Segment> expected = {
      {"s1", 1'000, 1'500, "starts in the silence"},
      {"s2", 2'000, 2'500, "bad \xEF\xBF\xBD byte \xEF\xBF\xBD\xEF\xBF\xBD end"},
      {"s3", 3'000, 4'000, "runs past the audio"},
  };
  EXPECT_EQ(result.value().segments, expected);
}

TEST_F(AsrEngineTest, SilentChunksAreNotRunAndSilenceNeverLoadsTheModel) {
  // Three chunks; the middle one's new audio and both overlaps are silent.
  std::vector<float> samples(960'000, 0.0F);
  // Sound covers samples 0–100,000 and 900,000 onwards. The middle chunk, 416,000–864,000, is
  // silent and is skipped. The last chunk, 832,000–960,000, reaches the sound at 900,000, so it
  // runs with 128,000 samples.
  std::fill_n(samples.begin(), 100'000, kLoud);
  std::fill(samples.begin() + 900'000, samples.end(), kLoud);
  auto result = recognize(mono_16k(samples));
  ASSERT_TRUE(result) << result.error();
  ASSERT_EQ(recognizer_.runs.size(), 2U);
  EXPECT_EQ(recognizer_.runs[1].samples.size(), 128'000U);

  // A fresh recognizer resets the counters. 50,000 silent samples last 3,125 ms, and with no chunk
  // to run the model is never loaded.
  recognizer_ = ScriptedRecognizer();
  auto silent = recognize(mono_16k(std::vector<float>(50'000, 0.0F)));
  ASSERT_TRUE(silent) << silent.error();
  EXPECT_TRUE(silent.value().segments.empty());
  EXPECT_EQ(silent.value().duration_ms, 3'125U);
  EXPECT_EQ(recognizer_.loads, 0);
}

TEST_F(AsrEngineTest, SoundIsAMeanSquareAboveTheThresholdInAnyWindow) {
  struct Case {
    const char* what;
    std::vector<float> samples;
    bool runs;
  };
  // Each 800-sample window is judged against a mean square of 1e-7: 3.2e-4 squared is 1.024e-7,
  // above it, and 3.1e-4 squared is 9.61e-8, below it. 801 samples leave a final window of one
  // sample.
  std::vector<float> last_window_only(801, 0.0F);
  last_window_only.back() = 0.001F;  // a window of 1 sample: 1e-6 > 1e-7
  std::vector<float> quiet_everywhere(1'600, 0.0F);
  quiet_everywhere[0] = 0.0001F;  // 1e-8 over 800 samples
  const std::vector<Case> cases = {
      {"just above", std::vector<float>(1'600, 3.2e-4F), true},
      {"just below", std::vector<float>(1'600, 3.1e-4F), false},
      {"sound only in a short last window", last_window_only, true},
      {"one faint sample", quiet_everywhere, false},
  };
  for (const Case& test_case : cases) {
    recognizer_ = ScriptedRecognizer();
    auto result = recognize(mono_16k(test_case.samples));
    ASSERT_TRUE(result) << test_case.what << ": " << result.error();
    EXPECT_EQ(recognizer_.runs.size(), test_case.runs ? 1U : 0U) << test_case.what;
  }
}

TEST_F(AsrEngineTest, ChannelsAreMixedAndRatesConvertedTo16kHz) {
  // Stereo whose channels cancel: silent after mixing.
  std::vector<float> opposed;
  for (int frame = 0; frame < 16'000; ++frame) {
    opposed.push_back(kLoud);
    opposed.push_back(-kLoud);
  }
  auto cancelled = recognize(write("opposed.wav", float_wav(16'000, 2, opposed)));
  ASSERT_TRUE(cancelled) << cancelled.error();
  EXPECT_EQ(recognizer_.loads, 0);
  EXPECT_EQ(cancelled.value().duration_ms, 1'000U);

  // Frame i holds i/1000 (mono), or i/1000 and 3i/1000 (stereo, mean 2i/1000).
  auto ramp = [](std::uint32_t frames, std::uint16_t channels) {
    std::vector<float> samples;
    for (std::uint32_t frame = 0; frame < frames; ++frame) {
      samples.push_back(static_cast<float>(frame) / 1000.0F);
      if (channels == 2) samples.push_back(3.0F * static_cast<float>(frame) / 1000.0F);
    }
    return samples;
  };
  struct Case {
    std::uint32_t rate;
    std::uint16_t channels;
    std::size_t outputs;
    std::vector<float> first;  // the first output samples, times 1000
  };
  // Each case is one second of input, giving 16,000 outputs. At 48 kHz output k is the mean of
  // frames 3k to 3k+2, so (0+1+2)/3 gives 1 and (3+4+5)/3 gives 4. At 8 kHz each frame appears
  // twice. In stereo, frame i mixes to 2i/1000, so the first two outputs are 2 and 8.
  const std::vector<Case> cases = {
      {48'000, 1, 16'000, {1.0F, 4.0F, 7.0F}},       // mean of three frames
      {8'000, 1, 16'000, {0.0F, 0.0F, 1.0F, 1.0F}},  // each frame twice
      {44'100, 1, 16'000, {1.0F, 4.0F}},             // frames 0-2, then 3-5 (the accumulator is 7,800 after frame 5)
      {48'000, 2, 16'000, {2.0F, 8.0F}},             // mixed first, then averaged
  };
  for (const Case& test_case : cases) {
    recognizer_ = ScriptedRecognizer();
    const std::uint32_t frames = test_case.rate;  // one second
    auto result =
        recognize(write("ramp.wav", float_wav(test_case.rate, test_case.channels, ramp(frames, test_case.channels))));
    ASSERT_TRUE(result) << test_case.rate << ": " << result.error();
    EXPECT_EQ(result.value().duration_ms, 1'000U) << test_case.rate;
    ASSERT_EQ(recognizer_.runs.size(), 1U) << test_case.rate;
    const std::vector<float>& output = recognizer_.runs[0].samples;
    ASSERT_EQ(output.size(), test_case.outputs) << test_case.rate;
    for (std::size_t index = 0; index < test_case.first.size(); ++index) {
      // Values are compared after scaling by 1,000, within 0.001.
      EXPECT_NEAR(output[index] * 1000.0F, test_case.first[index], 1e-3) << test_case.rate << " output " << index;
    }
  }
}

TEST_F(AsrEngineTest, IdsRunOverTheWholeJobWithoutGaps) {
  // 548,000 samples give chunks at 0 and 26 s, and the second is the last. The blank segment is
  // dropped, and so is 26,500–27,400, which lies in the second chunk's first second; the ids still
  // run s1, s2, s3. three starts at 26,000 + 2,000 = 28,000 ms.
  recognizer_.replies = {
      ok(std::vector{said(100, 200, "one"), said(200, 300, "   "), said(300, 400, "two")}),
      ok(std::vector{said(50, 140, "dropped in the first second"), said(200, 300, "three")}),
  };
  auto result = recognize(mono_16k(std::vector<float>(kChunk + 100'000, kLoud)));
  ASSERT_TRUE(result) << result.error();
  std::vector<std::string> ids;
  for (const Segment& segment : result.value().segments) ids.push_back(segment.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"s1", "s2", "s3"}));
  EXPECT_EQ(result.value().segments[2].start_ms, 28'000U);
}

TEST_F(AsrEngineTest, FailuresOfTheModelAreTheirTexts) {
  const auto audio = mono_16k(std::vector<float>(kChunk + 100'000, kLoud));
  struct Case {
    const char* expected;
    bool load_fails;
    std::optional<speech::RunFailure> second_run;
    bool unreadable_text;
  };
  const std::vector<Case> cases = {
      {"The verified model could not start.", true, std::nullopt, false},
      {"The local decoder could not start.", false, speech::RunFailure::NoState, false},
      {"The local model could not transcribe this audio.", false, speech::RunFailure::Compute, false},
      {"The model returned invalid text.", false, std::nullopt, true},
  };
  for (const Case& test_case : cases) {
    recognizer_ = ScriptedRecognizer();
    recognizer_.load_fails = test_case.load_fails;
    // The first chunk's segment succeeds, yet each case must still fail as a whole, with the later
    // failure's text.
    recognizer_.replies.push_back(ok(std::vector{said(100, 200, "kept until the failure")}));
    if (test_case.second_run) {
      recognizer_.replies.push_back(err(*test_case.second_run));
    } else if (test_case.unreadable_text) {
      // A segment whose text is absent is reported as invalid text.
      recognizer_.replies.push_back(ok(std::vector{speech::WindowSegment{100, 200, std::nullopt}}));
    }
    auto result = recognize(audio);
    ASSERT_FALSE(result) << test_case.expected;
    EXPECT_EQ(result.error(), test_case.expected);
  }
}

TEST_F(AsrEngineTest, CancelStopsBeforeDecodingBetweenChunksAndInsideTheModel) {
  // Three full chunks (84 s), so a cancel after the first chunk leaves later chunks unrun.
  const auto audio = mono_16k(std::vector<float>(3 * kChunk, kLoud));

  // Set before the call, the flag makes it fail before the model is loaded.
  cancel_->store(true);
  auto before = recognize(audio);
  ASSERT_FALSE(before);
  EXPECT_EQ(before.error(), "Transcription canceled.");
  EXPECT_EQ(recognizer_.loads, 0);

  // Set from the progress report of the first chunk: the next packet ends
  // the call before any other chunk runs.
  cancel_ = std::make_shared<std::atomic<bool>>(false);
  recognizer_ = ScriptedRecognizer();
  auto file = platform::files::File::open_read_nofollow(audio);
  ASSERT_TRUE(file);
  auto between = recognize_with(recognizer_, folder_ / "model.bin", file.value(), cancel_,
                                [this](std::uint64_t) { cancel_->store(true); });
  ASSERT_FALSE(between);
  EXPECT_EQ(between.error(), "Transcription canceled.");
  EXPECT_EQ(recognizer_.runs.size(), 1U);

  // Set while the model computes: the library's abort makes the run fail.
  cancel_ = std::make_shared<std::atomic<bool>>(false);
  recognizer_ = ScriptedRecognizer();
  // The flag is set during the second run, whose scripted reply is a compute failure, so the
  // model's failure text wins over the cancel text.
  recognizer_.during_run = [this](std::size_t run) {
    if (run == 1) cancel_->store(true);
  };
  recognizer_.replies = {ok(std::vector<speech::WindowSegment>{}), err(speech::RunFailure::Compute)};
  auto inside = recognize(audio);
  ASSERT_FALSE(inside);
  EXPECT_EQ(inside.error(), "The local model could not transcribe this audio.");
  EXPECT_EQ(recognizer_.runs.size(), 2U);
}

TEST_F(AsrEngineTest, BadAudioFailsWithItsTextAndNeverRunsTheModel) {
  auto media = test_fixtures::media_folder();
  ASSERT_TRUE(media) << media.error();
  // An empty sample list gives a header with zero data bytes.
  std::string no_samples = float_wav(16'000, 1, {});
  std::string no_channels = float_wav(16'000, 1, std::vector<float>(1'000, kLoud));
  // Byte 22 is the low byte of the channel count: 4 (RIFF) + 4 (size) + 4 (WAVE) + 4 (fmt) + 4
  // (format size) + 2 (format tag). The one channel is stored little-endian, so this makes the
  // count zero.
  no_channels[22] = 0;  // the channel count
  struct Case {
    std::string what;
    std::filesystem::path file;
    std::vector<std::string> allowed;
    // A cut file may still decode up to the cut: then it must simply work.
    bool may_succeed;
  };
  const std::string undecodable = "The original audio could not be decoded.";
  const std::string unopenable = "The audio format could not be opened.";
  const std::string empty = "The original has no decoded audio samples.";
  const std::vector<std::string> any_decoding_failure = {unopenable, undecodable, empty};
  // Each case lists the texts it may fail with; a cut file may instead decode what comes before
  // the cut.
  const std::vector<Case> cases = {
      {"an empty file", write("empty.wav", ""), {unopenable}, false},
      {"bytes that are no media", media.value() / "corrupt/garbage.mp4", {unopenable}, false},
      {"a video without sound", media.value() / "corner.mp4", {"This source has no supported audio."}, false},
      {"a WAV without samples", write("no_samples.wav", no_samples), {empty}, false},
      {"a WAV of zero channels",
       write("no_channels.wav", no_channels),
       {unopenable, undecodable, empty, "This source has no supported audio."},
       false},
      {"a cut WAV", media.value() / "corrupt/truncated_speech.wav", any_decoding_failure, true},
      {"a cut MP4", media.value() / "corrupt/truncated_video_aac.mp4", any_decoding_failure, true},
      {"a cut MP3", media.value() / "corrupt/truncated_tone.mp3", any_decoding_failure, true},
      {"a cut FLAC", media.value() / "corrupt/truncated_tone.flac", any_decoding_failure, true},
      {"a cut ADTS", media.value() / "corrupt/truncated_tone.aac", any_decoding_failure, true},
      {"a cut M4A", media.value() / "corrupt/truncated_two_tracks.m4a", any_decoding_failure, true},
  };
  for (const Case& test_case : cases) {
    recognizer_ = ScriptedRecognizer();
    auto result = recognize(test_case.file);
    // A success is accepted only where may_succeed is set, and it must report some duration.
    if (result) {
      EXPECT_TRUE(test_case.may_succeed) << test_case.what;
      EXPECT_GT(result.value().duration_ms, 0U) << test_case.what;
      continue;
    }
    EXPECT_NE(std::find(test_case.allowed.begin(), test_case.allowed.end(), result.error()), test_case.allowed.end())
        << test_case.what << ": " << result.error();
    // Bad audio must fail before any model load.
    EXPECT_EQ(recognizer_.loads, 0) << test_case.what;
  }
}

TEST_F(AsrEngineTest, AnUnopenablePathIsAnOpeningFailure) {
  // This variant opens the file itself. A missing file fails at opening, and an empty progress
  // callback is accepted.
  auto result = engine::recognize(folder_ / "model.bin", folder_ / "missing.wav", cancel_, {});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "The audio format could not be opened.");
}

}  // namespace
}  // namespace mivora::asr::engine
