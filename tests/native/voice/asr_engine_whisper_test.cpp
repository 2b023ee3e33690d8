// The engine through whisper.cpp on real audio, with a tiny speech model of
// random weights written by the test: its words are noise, so these tests
// check structure (order, bounds, valid UTF-8), load, abort and failure, not
// what was said.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include <mivora/text.h>

#include "asr/tiny_whisper_model.h"
#include "fixtures/media_fixtures.h"
#include "fixtures/temp_folder.h"
#include "voice/asr_engine.h"
#include "platform/speech_recognizer.h"

namespace mivora::asr::engine {
namespace {

constexpr char kRealModelVariable[] = "MIVORA_TEST_SPEECH_MODEL";

// Checks a transcript's structure, not its words. Ids run "s1", "s2", … by position. Segments must
// not overlap: each starts at or after the previous end. Each must have positive length and end
// within duration_ms. Text must be non-empty and valid UTF-8, which counts as valid when
// utf16_length returns a value. A transcript with no segments passes. Example: a segment starting
// at 1200 ms after one ending at 1500 ms fails the order check.
void expect_well_formed(const Transcript& transcript, const std::string& what) {
  std::uint64_t previous_end = 0;
  for (std::size_t index = 0; index < transcript.segments.size(); ++index) {
    const Segment& segment = transcript.segments[index];
    EXPECT_EQ(segment.id, "s" + std::to_string(index + 1)) << what;
    EXPECT_LE(previous_end, segment.start_ms) << what << " " << segment.id;
    EXPECT_LT(segment.start_ms, segment.end_ms) << what << " " << segment.id;
    EXPECT_LE(segment.end_ms, transcript.duration_ms) << what << " " << segment.id;
    EXPECT_FALSE(segment.text.empty()) << what << " " << segment.id;
    EXPECT_TRUE(text::utf16_length(segment.text).has_value()) << what << " " << segment.id << " is not UTF-8";
    previous_end = segment.end_ms;
  }
}

// Each test gets a fresh temporary folder with the tiny model written into it, plus the shared
// media folder. cancel_ stays false, so no recognition is cancelled unless a test sets it.
class AsrEngineWhisperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // An ASSERT in SetUp ends the test before its body runs, so every test can rely on the model
    // and media being present.
    ASSERT_FALSE(folder_.path().empty());
    ASSERT_TRUE(test::write_tiny_whisper_model(model_));
    auto media = test_fixtures::media_folder();
    ASSERT_TRUE(media) << media.error();
    media_ = media.value();
  }

  test::TempFolder folder_;
  // This initializer reads folder_, which works only because members are built in declaration
  // order and folder_ is declared first.
  std::filesystem::path model_ = folder_ / "model.bin";
  std::filesystem::path media_;
  std::shared_ptr<std::atomic<bool>> cancel_ = std::make_shared<std::atomic<bool>>(false);
};

TEST_F(AsrEngineWhisperTest, SpeechAndToneRunThroughTheModel) {
  // The same engine call must accept both WAV and MP3 files and produce a positive duration and a
  // well-formed transcript for each.
  for (const char* name : {"speech.wav", "tone_48000.wav", "tone.mp3"}) {
    auto result = recognize(model_, media_ / name, cancel_, {});
    ASSERT_TRUE(result) << name << ": " << result.error();
    EXPECT_GT(result.value().duration_ms, 0U) << name;
    expect_well_formed(result.value(), name);
  }
}

TEST_F(AsrEngineWhisperTest, AudioLongerThanAChunkRunsEveryChunkWithOneModel) {
  // 60 s of a tone: three chunks, two progress reports.
  const auto long_tone = folder_ / "long.wav";
  // Creates the input with the sox command-line tool, which must be on PATH: 60 s of a 300 Hz
  // sine, 16 kHz, mono, 16-bit. A non-zero exit status fails the test before the engine runs.
  ASSERT_EQ(std::system(("sox -n -r 16000 -c 1 -b 16 " + long_tone.string() + " synth 60 sine 300 gain -12").c_str()),
            0);
  std::vector<std::uint64_t> progress;
  auto result = recognize(model_, long_tone, cancel_, [&](std::uint64_t ms) { progress.push_back(ms); });
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result.value().duration_ms, 60'000U);
  // The reports fall at chunk ends 26 s and 52 s apart. The last chunk, 52–60 s, ends the run
  // without a report.
  EXPECT_EQ(progress, (std::vector<std::uint64_t>{26'000, 52'000}));
  expect_well_formed(result.value(), "60 s tone");
}

TEST_F(AsrEngineWhisperTest, SilenceNeverLoadsTheModel) {
  // A model path that cannot load: silence must not need it.
  const auto silence = folder_ / "silence.wav";
  // Null input trimmed to 0–2 s gives 2 s of silence, so the expected duration is 2'000 ms.
  ASSERT_EQ(std::system(("sox -n -r 16000 -c 1 -b 16 " + silence.string() + " trim 0 2").c_str()), 0);
  auto result = recognize(folder_ / "no-model.bin", silence, cancel_, {});
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(result.value().segments.empty());
  // The duration still comes from the audio even though no model was loaded.
  EXPECT_EQ(result.value().duration_ms, 2'000U);
}

TEST_F(AsrEngineWhisperTest, ADamagedModelCannotStart) {
  // Reads the valid tiny model once so each case can damage its own copy.
  std::ifstream in(model_, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  struct Case {
    const char* what;
    std::string content;
  };
  std::string wrong_magic = bytes;
  wrong_magic[0] = 'x';
  std::string wrong_shape = bytes;
  // 4 + 4 * 5 = 24: the first byte of the sixth 4-byte field after the 4-byte magic.
  wrong_shape[4 + 4 * 5] = 65;  // the text context, which the decoder's positions then do not match
  const std::vector<Case> cases = {
      {"cut in half", bytes.substr(0, bytes.size() / 2)},
      {"wrong magic", wrong_magic},
      {"wrong text context", wrong_shape},
      {"empty", ""},
  };
  for (const Case& test_case : cases) {
    const auto damaged = folder_ / "damaged.bin";
    // The same path is rewritten with trunc for each case, so a shorter content never keeps the
    // tail of a longer earlier one.
    std::ofstream(damaged, std::ios::binary | std::ios::trunc) << test_case.content;
    auto result = recognize(damaged, media_ / "speech.wav", cancel_, {});
    ASSERT_FALSE(result) << test_case.what;
    // Every kind of damage gives this one message; the engine does not say which check failed.
    EXPECT_EQ(result.error(), "The verified model could not start.") << test_case.what;
  }
}

TEST_F(AsrEngineWhisperTest, TheRecognizerRunsAbortsAndFrees) {
  // Exercises the recognizer interface directly, below recognize(), with one loaded model reused
  // across runs.
  auto recognizer = platform::speech::whisper_recognizer();
  auto model = recognizer->load(model_);
  ASSERT_NE(model, nullptr);
  // 3 s at 16000 samples/s is 48'000 floats. index / 40 flips parity every 40 samples, giving a
  // ±0.2 square wave with an 80-sample period (200 Hz at 16 kHz).
  std::vector<float> window(16'000 * 3);
  for (std::size_t index = 0; index < window.size(); ++index) window[index] = (index / 40) % 2 ? 0.2F : -0.2F;

  // The flag passed to run asks for an abort when true. false lets the run finish; true makes it
  // fail.
  const std::atomic<bool> go_on{false};
  auto ran = model->run(window, go_on);
  ASSERT_TRUE(ran);
  // Segment text is optional here; every segment of a finished run must carry one.
  for (const auto& segment : ran.value()) EXPECT_TRUE(segment.text.has_value());

  const std::atomic<bool> stop{true};
  auto aborted = model->run(window, stop);
  ASSERT_FALSE(aborted);
  // An aborted run reports RunFailure::Compute rather than a separate cancel value.
  EXPECT_EQ(aborted.error(), platform::speech::RunFailure::Compute);

  // The same model still runs after an aborted window.
  EXPECT_TRUE(model->run(window, go_on));
  // The model is released before the next load. Loading a missing file returns nullptr instead of
  // a model or an exception.
  model.reset();
  EXPECT_EQ(recognizer->load(folder_ / "missing.bin"), nullptr);
}

TEST_F(AsrEngineWhisperTest, ARealModelHearsTheSpokenSentence) {
  const char* real_model = std::getenv(kRealModelVariable);
  // Both an unset and an empty variable skip, so recognize() is never called with an empty model
  // path.
  if (real_model == nullptr || *real_model == '\0') {
    GTEST_SKIP() << kRealModelVariable << " does not name a speech model file, so real recognition is not checked";
  }
  auto result = recognize(real_model, media_ / "speech.wav", cancel_, {});
  ASSERT_TRUE(result) << result.error();
  expect_well_formed(result.value(), "speech");
  std::string heard;
  for (const Segment& segment : result.value().segments) heard += segment.text + " ";
  // Segments are joined with spaces before searching, so the word may sit in any segment.
  EXPECT_NE(heard.find("sentence"), std::string::npos) << heard;
}

}  // namespace
}  // namespace mivora::asr::engine
