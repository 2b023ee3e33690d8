/*
 * Exercises the C media routines through four paths. mivora_video_probe returns heap JSON
 * describing a file, which the caller frees. mivora_video_decode writes one audio track as a
 * 32-bit float WAV on the file's timeline, under a byte budget and a cancel callback. plan_buffer
 * decides how each decoded buffer lands in that WAV, and mivora_video_still writes the frame shown
 * at a given microsecond as PNG or as a fitted JPEG preview. The MediaRoutines fixture resolves
 * the shared media folder once per suite and gives each test a fresh temporary folder and output
 * path. Results are read back with local readers, libpng or TurboJPEG and checked field by field.
 */
#include "platform/media_routines.h"

#include <gtest/gtest.h>
#include <png.h>
#include <stdlib.h>
#include <turbojpeg.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/media_fixtures.h"
#include "fixtures/temp_folder.h"

namespace mivora::platform::media {
namespace {

using test::TempFolder;

namespace fs = std::filesystem;
using nlohmann::json;

// Default decode budget; every decode that expects MIVORA_DECODE_COMPLETE with it stays well
// inside it.
constexpr std::uint64_t kGiB = 1ULL << 30;
// Size of the WAV header that read_float_wav expects: RIFF header, a 16-byte fmt chunk and the
// data chunk's header, so samples start at byte 44.
constexpr std::uint64_t kHeaderBytes = 44;

std::vector<std::uint8_t> read_bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Creates or truncates the file to zero bytes and returns its path, so a decode always finds an
// existing, empty destination.
fs::path new_empty_file(const fs::path& file) {
  std::ofstream(file, std::ios::binary | std::ios::trunc);
  return file;
}

// Returns nullopt when the probe answers null. Otherwise it copies the text, frees it with
// std::free as the caller must, and parses the copy, so a malformed answer throws from
// json::parse.
std::optional<json> probe(const fs::path& file) {
  char* text = mivora_video_probe(file.c_str());
  if (text == nullptr) return std::nullopt;
  const std::string copy(text);
  std::free(text);
  return json::parse(copy);
}

std::uint32_t le32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  // Little-endian read. The top byte is widened to uint32 before the shift by 24, so a byte of
  // 0x80 or more never shifts into the sign bit of an int.
  return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | std::uint32_t{bytes[at + 3]} << 24;
}

std::uint16_t le16(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

struct Wav {
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;
  std::vector<float> samples;  // interleaved

  // Interleaved samples make one frame per group of channels; for example, 96,000 stereo floats
  // are 48,000 frames. Zero channels gives zero frames instead of dividing by zero.
  std::size_t frames() const { return channels == 0 ? 0 : samples.size() / channels; }

  // Root mean square over frames [first_frame, end_frame), counting every channel's sample. An
  // empty range divides by 1 and yields 0.
  double rms(std::size_t first_frame, std::size_t end_frame) const {
    double sum = 0;
    for (std::size_t index = first_frame * channels; index < end_frame * channels; ++index) {
      sum += double{samples[index]} * samples[index];
    }
    return std::sqrt(sum / std::max<std::size_t>(1, (end_frame - first_frame) * channels));
  }
};

// Reads a WAV exactly as the decoder promises to write it, failing the test
// on any field that differs.
Wav read_float_wav(const fs::path& file) {
  const std::vector<std::uint8_t> bytes = read_bytes(file);
  Wav wav;
  // A short file fails the test and returns an empty Wav, so no header field is read past the end.
  EXPECT_GE(bytes.size(), kHeaderBytes);
  if (bytes.size() < kHeaderBytes) return wav;
  const std::uint32_t data_bytes = le32(bytes, 40);
  wav.channels = le16(bytes, 22);
  wav.sample_rate = le32(bytes, 24);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
  // The RIFF size counts everything after its own 8 bytes: 36 header bytes plus the data.
  EXPECT_EQ(le32(bytes, 4), data_bytes + 36);
  EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(le32(bytes, 16), 16u);
  // Format tag 3 is IEEE float in the WAV format.
  EXPECT_EQ(le16(bytes, 20), 3u);
  // Byte rate and block align follow from 4-byte samples: 48,000 Hz stereo gives 384,000 bytes a
  // second and 8 bytes a frame.
  EXPECT_EQ(le32(bytes, 28), wav.sample_rate * wav.channels * 4);
  EXPECT_EQ(le16(bytes, 32), wav.channels * 4);
  EXPECT_EQ(le16(bytes, 34), 32u);
  EXPECT_EQ(std::string(bytes.begin() + 36, bytes.begin() + 40), "data");
  EXPECT_EQ(bytes.size(), kHeaderBytes + data_bytes);
  // The sample count comes from the bytes actually present, not from the declared data size, so a
  // mismatch reported above cannot make the copy run past the buffer.
  wav.samples.resize((bytes.size() - kHeaderBytes) / sizeof(float));
  std::memcpy(wav.samples.data(), bytes.data() + kHeaderBytes, wav.samples.size() * sizeof(float));
  return wav;
}

class MediaRoutines : public ::testing::Test {
 protected:
  // Runs once for the suite and keeps either the fixture folder or its error text. SetUp then
  // fails each test with that text instead of letting fixture() build paths on an empty folder.
  static void SetUpTestSuite() {
    auto folder = test_fixtures::media_folder();
    if (folder) {
      fixtures_ = folder.value();
    } else {
      fixture_error_ = folder.error();
    }
  }

  void SetUp() override { ASSERT_TRUE(fixture_error_.empty()) << fixture_error_; }

  static fs::path fixture(const std::string& name) { return fixtures_ / name; }

  // Decodes a fixture track into output_, which is emptied first, and returns the routine's
  // MIVORA_DECODE_* result. The defaults give a 1 GiB budget and no cancel callback.
  std::int32_t decode(const std::string& name, std::int32_t track, std::uint64_t budget = kGiB,
                      mivora_cancel_callback should_stop = nullptr, void* context = nullptr) {
    return mivora_video_decode(fixture(name).c_str(), track, new_empty_file(output_).c_str(), budget, should_stop,
                               context);
  }

  TempFolder temp_;
  // Declared after temp_, so the temporary folder exists before this path is built from it.
  const fs::path output_ = temp_ / "decoded.wav";

 private:
  static inline fs::path fixtures_;
  static inline std::string fixture_error_;
};

// ---- Probe -------------------------------------------------------------------

json track(int id, const std::string& language, int channels, const std::string& codec, int start_ms,
           bool default_track) {
  // Builds the probe's expected JSON for one audio track. Every track built here is marked
  // decodable.
  return {{"id", id},          {"language", language}, {"channels", channels},         {"codec", codec},
          {"decodable", true}, {"startMs", start_ms},  {"defaultTrack", default_track}};
}

TEST_F(MediaRoutines, ProbeDescribesDurationVideoAndAudioTracksOfEveryKindOfFile) {
  struct Case {
    std::string file;
    int duration_ms;
    bool video;
    json audio;
  };
  const std::vector<Case> cases = {
      {"speech.wav", 3103, false, {track(1, "", 1, "lpcm", 0, true)}},
      // Microsoft's IMA ADPCM id is not four letters, so no codec text.
      {"speech_adpcm.wav", 3147, false, {track(1, "", 1, "", 0, true)}},
      {"tone_48000.wav", 1000, false, {track(1, "", 2, "lpcm", 0, true)}},
      {"tone_48000.mov", 1000, false, {track(1, "", 2, "lpcm", 0, true)}},
      {"tone.mp3", 1045, false, {track(1, "", 2, ".mp3", 25, true)}},
      {"tone.flac", 1000, false, {track(1, "", 2, "flac", 0, true)}},
      {"tone.aac", 1045, false, {track(1, "", 2, "aac", 0, true)}},
      {"ima4.mov", 1002, false, {track(1, "", 1, "ima4", 0, true)}},
      {"delayed.mov", 2500, false, {track(1, "", 1, "lpcm", 1500, true)}},
      {"two_tracks.m4a", 2000, false, {track(1, "eng", 1, "aac", 0, true), track(2, "deu", 1, "aac", 0, false)}},
      {"second_enabled.m4a", 2000, false, {track(1, "eng", 1, "aac", 0, false), track(2, "deu", 1, "aac", 0, true)}},
      {"video_aac.mp4", 3000, true, {track(2, "und", 2, "aac", 0, true)}},
      {"video_pcm.mov", 2000, true, {track(2, "", 1, "lpcm", 0, true)}},
      {"corner.mp4", 1000, true, json::array()},
      {"corner_rotated.mp4", 1000, true, json::array()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const auto described = probe(fixture(c.file));
    ASSERT_TRUE(described.has_value());
    // The whole description must match exactly, including track order, ids and the empty audio
    // array of a video without sound.
    EXPECT_EQ(*described, (json{{"durationMs", c.duration_ms}, {"video", c.video}, {"audio", c.audio}}));
  }
}

TEST_F(MediaRoutines, ProbeWritesCompactJsonThatTheCallerFrees) {
  char* text = mivora_video_probe(fixture("corner.mp4").c_str());
  ASSERT_NE(text, nullptr);
  // Keys appear in the order durationMs, video, audio, with no spaces.
  EXPECT_STREQ(text, R"({"durationMs":1000,"video":true,"audio":[]})");
  std::free(text);
}

TEST_F(MediaRoutines, ProbeAnswersNullForFilesThatDoNotOpenAsMedia) {
  // Text playlists that name a real fixture; the probe must answer null for them rather than
  // describe the file they point to.
  std::ofstream(temp_ / "list.m3u8") << "#EXTM3U\n#EXTINF:1,\n" << fixture("tone_48000.wav").string() << "\n";
  std::ofstream(temp_ / "list.ffconcat") << "ffconcat version 1.0\nfile '" << fixture("tone_48000.wav").string()
                                         << "'\n";
  new_empty_file(temp_ / "empty.mp4");
  for (const fs::path& file : {fixture("corrupt/garbage.mp4"), fixture("corrupt/truncated_tone_48000.mov"),
                               fixture("corrupt/truncated_two_tracks.m4a"), fixture("corrupt/truncated_video_pcm.mov"),
                               fixture("corrupt/truncated_tone.flac"), temp_ / "missing.mp4", temp_ / "empty.mp4",
                               // Playlists and lists of other files are never followed.
                               temp_ / "list.m3u8", temp_ / "list.ffconcat"}) {
    SCOPED_TRACE(file.string());
    EXPECT_EQ(mivora_video_probe(file.c_str()), nullptr);
  }
  // A null path is refused as well.
  EXPECT_EQ(mivora_video_probe(nullptr), nullptr);
}

// ---- Decode ------------------------------------------------------------------

TEST_F(MediaRoutines, DecodeWritesEachTrackAsFloatWavOnTheFilesTimeline) {
  struct Case {
    std::string file;
    std::int32_t track;
    std::uint32_t sample_rate;
    std::uint16_t channels;
    std::size_t frames;     // the source's length, start included
    std::size_t tolerance;  // lossy codecs pad to whole codec frames
  };
  constexpr std::size_t kCodecPadding = 2'048;
  const std::vector<Case> cases = {
      {"speech.wav", 1, 22'050, 1, 68'420, 0},
      {"speech_adpcm.wav", 1, 22'050, 1, 68'420, kCodecPadding},
      {"tone_48000.wav", 1, 48'000, 2, 48'000, 0},
      {"tone_48000.mov", 1, 48'000, 2, 48'000, 0},
      {"tone.flac", 1, 48'000, 2, 48'000, 0},
      {"tone.mp3", 1, 44'100, 2, 44'100 + 1'105, kCodecPadding},
      {"tone.aac", 1, 44'100, 2, 44'100, kCodecPadding},
      {"ima4.mov", 1, 44'100, 1, 44'100, kCodecPadding},
      {"two_tracks.m4a", 1, 44'100, 1, 88'200, kCodecPadding},
      {"two_tracks.m4a", 2, 44'100, 1, 88'200, kCodecPadding},
      {"video_aac.mp4", 2, 44'100, 2, 132'300, kCodecPadding},
      {"video_pcm.mov", 2, 48'000, 1, 96'000, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file + " track " + std::to_string(c.track));
    // ASSERT ends the whole test on a failed decode, so no stale output is read back.
    ASSERT_EQ(decode(c.file, c.track), MIVORA_DECODE_COMPLETE);
    const Wav wav = read_float_wav(output_);
    EXPECT_EQ(wav.sample_rate, c.sample_rate);
    EXPECT_EQ(wav.channels, c.channels);
    // The frame count may differ from the expected length by up to the tolerance: tone.aac may
    // give 44,100 ± 2,048 frames, while uncompressed sources must match exactly.
    EXPECT_NEAR(static_cast<double>(wav.frames()), static_cast<double>(c.frames), static_cast<double>(c.tolerance));
    // An RMS above 0.05 rules out a track decoded as silence.
    EXPECT_GT(wav.rms(0, wav.frames()), 0.05) << "the decoded track should carry its sound";
  }
}

TEST_F(MediaRoutines, DecodeFillsALateStartWithSilence) {
  // The track starts 1.5 s into the file at 48,000 frames a second.
  constexpr std::size_t kSilentFrames = 72'000;
  ASSERT_EQ(decode("delayed.mov", 1), MIVORA_DECODE_COMPLETE);
  const Wav wav = read_float_wav(output_);
  // Silence and sound together: 72,000 + 48,000 = 120,000 mono frames.
  ASSERT_EQ(wav.frames(), kSilentFrames + 48'000);
  // The padding is exact zeros, and sound is present within the first 1,000 frames after it.
  EXPECT_EQ(wav.rms(0, kSilentFrames), 0.0);
  EXPECT_GT(wav.rms(kSilentFrames, kSilentFrames + 1'000), 0.05);
}

TEST_F(MediaRoutines, DecodeRefusesTracksItCannotDecode) {
  EXPECT_EQ(decode("tone_48000.mov", 7), MIVORA_DECODE_UNDECODABLE) << "no such track";
  EXPECT_EQ(decode("video_aac.mp4", 1), MIVORA_DECODE_UNDECODABLE) << "a video track";
  // Track ids start at 1, so 0 and negative ids name no track.
  EXPECT_EQ(decode("tone_48000.mov", 0), MIVORA_DECODE_UNDECODABLE);
  EXPECT_EQ(decode("tone_48000.mov", -1), MIVORA_DECODE_UNDECODABLE);
}

TEST_F(MediaRoutines, DecodeNeedsAnExistingDestinationAndChecksTheTrackFirst) {
  const fs::path missing = temp_ / "no-folder" / "out.wav";
  const fs::path source = fixture("tone_48000.mov");
  // A destination inside a folder that does not exist cannot be written.
  EXPECT_EQ(mivora_video_decode(source.c_str(), 1, missing.c_str(), kGiB, nullptr, nullptr), MIVORA_DECODE_UNWRITABLE);
  const fs::path not_made = temp_ / "not-made.wav";
  // A destination that does not exist yet is refused too, and the call must not create it.
  EXPECT_EQ(mivora_video_decode(source.c_str(), 1, not_made.c_str(), kGiB, nullptr, nullptr), MIVORA_DECODE_UNWRITABLE);
  EXPECT_FALSE(fs::exists(not_made)) << "the destination is never created";
  // With an absent track and an unwritable destination, the track error is reported, so the track
  // is checked first.
  EXPECT_EQ(mivora_video_decode(source.c_str(), 9, missing.c_str(), kGiB, nullptr, nullptr), MIVORA_DECODE_UNDECODABLE);
}

TEST_F(MediaRoutines, DecodeRefusesDamagedFiles) {
  struct Case {
    std::string file;
    std::int32_t track;
  };
  const std::vector<Case> cases = {
      {"corrupt/garbage.mp4", 1},
      {"corrupt/truncated_speech.wav", 1},
      {"corrupt/truncated_speech_adpcm.wav", 1},
      {"corrupt/truncated_tone.aac", 1},
      {"corrupt/truncated_tone.flac", 1},
      {"corrupt/truncated_tone_48000.mov", 1},
      {"corrupt/truncated_two_tracks.m4a", 1},
      {"corrupt/truncated_video_aac.mp4", 2},
      {"corrupt/truncated_video_pcm.mov", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // Cut or garbled sources are refused rather than decoded in part.
    EXPECT_EQ(decode(c.file, c.track), MIVORA_DECODE_UNDECODABLE);
  }
}

// A raw MP3 stream has no index to tell a cut from an end: the frames before
// the cut decode and the rest is simply not there.
TEST_F(MediaRoutines, DecodeOfACutMp3KeepsTheWholeFramesBeforeTheCut) {
  ASSERT_EQ(decode("corrupt/truncated_tone.mp3", 1), MIVORA_DECODE_COMPLETE);
  const Wav wav = read_float_wav(output_);
  EXPECT_GT(wav.frames(), 0u);
  // Less than half a second of the 44,100 Hz tone survives the cut.
  EXPECT_LT(wav.frames(), 44'100u / 2);
}

TEST_F(MediaRoutines, DecodeStaysWithinTheByteBudget) {
  // 48,000 stereo frames: 44 + 48,000 x 8 bytes.
  constexpr std::uint64_t kWholeTrackBytes = kHeaderBytes + 48'000 * 8;
  // A budget of exactly 44 + 48,000 × 8 = 384,044 bytes is enough, and the file fills it to the
  // byte.
  ASSERT_EQ(decode("tone_48000.mov", 1, kWholeTrackBytes), MIVORA_DECODE_COMPLETE);
  EXPECT_EQ(fs::file_size(output_), kWholeTrackBytes);

  // Each budget below the whole track's size, down to zero, must stop the decode as over budget.
  for (const std::uint64_t budget :
       {kWholeTrackBytes - 1, kWholeTrackBytes / 2, kHeaderBytes + 8, kHeaderBytes, std::uint64_t{0}}) {
    SCOPED_TRACE(budget);
    EXPECT_EQ(decode("tone_48000.mov", 1, budget), MIVORA_DECODE_OVER_BUDGET);
    // Even a budget below the header may leave the 44-byte header behind, but never more than that
    // or the budget.
    EXPECT_LE(fs::file_size(output_), std::max(budget, kHeaderBytes));
  }
  // The silence of a late start counts too.
  EXPECT_EQ(decode("delayed.mov", 1, kHeaderBytes + 72'000 * 4), MIVORA_DECODE_OVER_BUDGET);
}

// Cancel-callback state. calls_left is how many asks answer false before the first true, calls
// counts every ask, and caller records the thread that asked last.
struct StopAfter {
  int calls_left;
  int calls = 0;
  std::thread::id caller;
};

bool stop_after(void* context) {
  auto* stop = static_cast<StopAfter*>(context);
  ++stop->calls;
  stop->caller = std::this_thread::get_id();
  // The comparison happens before the decrement. With calls_left 0 the first ask stops; with 2,
  // the third ask does (2, 1, then 0).
  return stop->calls_left-- <= 0;
}

TEST_F(MediaRoutines, DecodeStopsWhenTheCallbackAsks) {
  for (const int allowed_calls : {0, 1, 5}) {
    SCOPED_TRACE(allowed_calls);
    StopAfter stop{allowed_calls};
    EXPECT_EQ(decode("tone_48000.mov", 1, kGiB, stop_after, &stop), MIVORA_DECODE_CANCELED);
    // The callback runs on the thread that called decode.
    EXPECT_EQ(stop.caller, std::this_thread::get_id());
    // A canceled decode leaves less than the whole 384,044-byte track.
    EXPECT_LT(fs::file_size(output_), kHeaderBytes + 48'000 * 8);
  }
}

TEST_F(MediaRoutines, DecodeStopsInsideALongSilence) {
  // The 72,000 silent frames are written in 8,192-byte chunks, each after
  // asking the callback; stopping on the third ask ends the silence there.
  constexpr std::uint64_t kChunkBytes = 8'192;
  StopAfter stop{2};
  EXPECT_EQ(decode("delayed.mov", 1, kGiB, stop_after, &stop), MIVORA_DECODE_CANCELED);
  // At most two chunks of silence are written before the third ask stops the decode: 44 + 2 ×
  // 8,192 = 16,428 bytes.
  EXPECT_LE(fs::file_size(output_), kHeaderBytes + 2 * kChunkBytes);
}

TEST(MediaBufferPlan, PlacesEachBufferOnTheTimeline) {
  struct Case {
    const char* name;
    std::uint64_t written;
    std::int64_t start;
    std::uint64_t count;
    std::uint32_t frame_bytes;
    std::uint64_t budget;
    BufferPlan expected;
  };
  // A budget so large that only the cases with their own small budget can go over.
  constexpr std::uint64_t kRoomy = kGiB;
  const std::vector<Case> cases = {
      {"first buffer at 1.5 s, 48 kHz mono", 0, 72'000, 1'024, 4, kRoomy, {false, 72'000, 0, 1'024}},
      {"next buffer follows on", 1'024, 1'024, 1'024, 4, kRoomy, {false, 0, 0, 1'024}},
      {"a hole is filled", 1'024, 2'000, 10, 4, kRoomy, {false, 976, 0, 10}},
      {"overlap keeps only the later frames", 1'024, 1'000, 100, 4, kRoomy, {false, 0, 24, 76}},
      {"a repeated time adds nothing", 1'024, 0, 1'024, 4, kRoomy, {false, 0, 1'024, 0}},
      {"frames before time zero are dropped", 0, -500, 1'024, 8, kRoomy, {false, 0, 500, 524}},
      {"a buffer wholly before zero adds nothing", 0, -2'000, 1'024, 8, kRoomy, {false, 0, 1'024, 0}},
      {"exactly fits the budget", 0, 0, 10, 8, 44 + 80, {false, 0, 0, 10}},
      {"one frame over the budget", 0, 0, 11, 8, 44 + 80, {true}},
      {"silence counts against the budget", 0, 5, 6, 8, 44 + 80, {true}},
      {"start beyond the budget's frames", 0, 1'000, 1, 8, 44 + 80, {true}},
      {"buffer longer than the budget's frames", 0, 0, 20, 8, 100, {true}},
      {"huge start does not wrap", 0, INT64_MAX, 1, 4, UINT64_MAX, {true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Arguments are frames written so far, the buffer's start frame on the timeline, its frame
    // count, bytes per frame and the byte budget. In the overlap case, 1,024 frames are written
    // and the buffer starts at 1,000, so 24 frames are skipped and 76 added. A budget of 44 + 10 ×
    // 8 = 124 bytes holds 10 frames, so 11 frames, or 5 of silence plus 6, go over.
    const BufferPlan plan = plan_buffer(c.written, c.start, c.count, c.frame_bytes, c.budget);
    EXPECT_EQ(plan.over_budget, c.expected.over_budget);
    // The other fields of an over-budget plan are not checked.
    if (c.expected.over_budget) continue;
    EXPECT_EQ(plan.silence_frames, c.expected.silence_frames);
    EXPECT_EQ(plan.skip_frames, c.expected.skip_frames);
    EXPECT_EQ(plan.new_frames, c.expected.new_frames);
  }
}

// ---- Stills ------------------------------------------------------------------

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;

  // Pixels are packed 3 bytes each, row after row. The offset is computed in size_t so large
  // pictures cannot overflow int.
  const std::uint8_t* at(int x, int y) const { return rgb.data() + (static_cast<std::size_t>(y) * width + x) * 3; }
  // The loose thresholds let colours shifted by JPEG compression still count as red or blue.
  bool red_at(int x, int y) const { return at(x, y)[0] > 200 && at(x, y)[1] < 60 && at(x, y)[2] < 60; }
  bool blue_at(int x, int y) const { return at(x, y)[0] < 60 && at(x, y)[1] < 60 && at(x, y)[2] > 200; }
};

std::optional<Picture> read_png(const fs::path& file) {
  const std::vector<std::uint8_t> bytes = read_bytes(file);
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  // The simplified libpng API reads the header first and decodes only after the format is set,
  // converting any PNG to 8-bit RGB.
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return std::nullopt;
  image.format = PNG_FORMAT_RGB;
  Picture picture{static_cast<int>(image.width), static_cast<int>(image.height), {}};
  picture.rgb.resize(PNG_IMAGE_SIZE(image));
  // A row stride of 0 means tightly packed rows, matching Picture::at.
  if (!png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr)) return std::nullopt;
  return picture;
}

std::optional<Picture> read_jpeg(const fs::path& file) {
  const std::vector<std::uint8_t> bytes = read_bytes(file);
  tjhandle decompressor = tjInitDecompress();
  Picture picture;
  int subsampling = 0;
  int colorspace = 0;
  // The header gives the size used to allocate the buffer. In the decompress call below, a pitch
  // of 0 likewise means width × 3 bytes a row.
  bool decoded = tjDecompressHeader3(decompressor, bytes.data(), bytes.size(), &picture.width, &picture.height,
                                     &subsampling, &colorspace) == 0;
  if (decoded) {
    picture.rgb.resize(static_cast<std::size_t>(picture.width) * picture.height * 3);
    decoded = tjDecompress2(decompressor, bytes.data(), bytes.size(), picture.rgb.data(), picture.width, 0,
                            picture.height, TJPF_RGB, 0) == 0;
  }
  // The handle is released whether or not decoding succeeded.
  tjDestroy(decompressor);
  return decoded ? std::optional(picture) : std::nullopt;
}

TEST_F(MediaRoutines, StillWritesTheFullFrameAsPngAndReportsItsOwnTime) {
  const fs::path png = temp_ / "frame.png";
  // Frames are 40 ms apart: the one on screen at 1.234567 s started at 1.2 s.
  EXPECT_EQ(mivora_video_still(fixture("video_aac.mp4").c_str(), 1'234'567, png.c_str(), false), 1'200);
  // The time goes in as microseconds and comes back as the frame's start in milliseconds:
  // 1,234,567 µs falls in the frame running from 1,200 to 1,240 ms.
  const auto picture = read_png(png);
  ASSERT_TRUE(picture.has_value());
  EXPECT_EQ(picture->width, 640);
  EXPECT_EQ(picture->height, 360);
}

TEST_F(MediaRoutines, StillPreviewIsAJpegFittedWithin448By256) {
  const fs::path jpeg = temp_ / "poster.jpg";
  EXPECT_EQ(mivora_video_still(fixture("video_aac.mp4").c_str(), 1'000'000, jpeg.c_str(), true), 1'000);
  const auto picture = read_jpeg(jpeg);
  ASSERT_TRUE(picture.has_value());
  EXPECT_EQ(picture->width, 448);
  // 640 × 360 scaled by min(448/640, 256/360) = 0.7 gives 448 × 252, keeping the aspect ratio.
  EXPECT_EQ(picture->height, 252);
  // A picture already smaller than the box is not enlarged.
  EXPECT_EQ(mivora_video_still(fixture("video_pcm.mov").c_str(), 0, jpeg.c_str(), true), 0);
  const auto small = read_jpeg(jpeg);
  ASSERT_TRUE(small.has_value());
  // 320 × 240 already fits within 448 × 256, so it keeps its size.
  EXPECT_EQ(small->width, 320);
  EXPECT_EQ(small->height, 240);
}

TEST_F(MediaRoutines, StillTurnsARotatedVideoUpright) {
  // Stored 320 x 240 with a red block at its top left; the rotation
  // metadata turns it a quarter counter-clockwise, bringing the block to the
  // bottom left of a 240 x 320 picture.
  const fs::path png = temp_ / "upright.png";
  EXPECT_EQ(mivora_video_still(fixture("corner_rotated.mp4").c_str(), 500'000, png.c_str(), false), 480);
  const auto upright = read_png(png);
  ASSERT_TRUE(upright.has_value());
  ASSERT_EQ(upright->width, 240);
  ASSERT_EQ(upright->height, 320);
  // Red near the bottom left, blue in the other three corners.
  EXPECT_TRUE(upright->red_at(10, 310));
  EXPECT_TRUE(upright->blue_at(10, 10));
  EXPECT_TRUE(upright->blue_at(230, 10));
  EXPECT_TRUE(upright->blue_at(230, 310));

  const fs::path jpeg = temp_ / "upright.jpg";
  EXPECT_EQ(mivora_video_still(fixture("corner_rotated.mp4").c_str(), 500'000, jpeg.c_str(), true), 480);
  const auto preview = read_jpeg(jpeg);
  ASSERT_TRUE(preview.has_value());
  EXPECT_EQ(preview->width, 192);
  // The upright 240 × 320 scaled by min(448/240, 256/320) = 0.8 gives 192 × 256.
  EXPECT_EQ(preview->height, 256);
  EXPECT_TRUE(preview->red_at(8, 248));

  const fs::path unrotated = temp_ / "unrotated.png";
  EXPECT_EQ(mivora_video_still(fixture("corner.mp4").c_str(), 500'000, unrotated.c_str(), false), 480);
  const auto stored = read_png(unrotated);
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->width, 320);
  // Without rotation metadata the block stays at the top left.
  EXPECT_TRUE(stored->red_at(10, 10));
}

TEST_F(MediaRoutines, StillFindsTheFrameShownAtTheEdgesOfTheVideo) {
  const fs::path png = temp_ / "edge.png";
  const std::string video = fixture("video_aac.mp4").string();
  struct Case {
    std::int64_t time_us;
    std::int64_t expected_ms;
  };
  // The last frame starts at 2.96 s and lasts 40 ms, to the end at 3 s.
  for (const Case& c : {Case{0, 0}, Case{39'999, 0}, Case{40'000, 40}, Case{2'999'999, 2'960}, Case{3'000'000, -1},
                        Case{100'000'000, -1}, Case{INT64_MAX, -1}}) {
    SCOPED_TRACE(c.time_us);
    // The file is removed first, so the existence check reflects only this call.
    fs::remove(png);
    // Times are in µs: 39,999 is still the frame at 0, and 40,000 starts the frame at 40.
    // 3,000,000, the end, lies past the last frame, as do the two larger times, INT64_MAX
    // included.
    EXPECT_EQ(mivora_video_still(video.c_str(), c.time_us, png.c_str(), false), c.expected_ms);
    EXPECT_EQ(fs::exists(png), c.expected_ms >= 0) << "a failed still writes nothing";
  }
}

TEST_F(MediaRoutines, StillReplacesWhatTheDestinationHeld) {
  const fs::path png = temp_ / "replaced.png";
  // The destination starts as 100,000 bytes of text, and afterwards it must read back as a PNG.
  std::ofstream(png) << std::string(100'000, 'x');
  EXPECT_EQ(mivora_video_still(fixture("video_pcm.mov").c_str(), 0, png.c_str(), false), 0);
  EXPECT_TRUE(read_png(png).has_value());
}

TEST_F(MediaRoutines, StillFailsWithoutAPictureOrADestination) {
  const fs::path out = temp_ / "out.png";
  for (const char* file : {"tone_48000.mov", "tone.mp3", "corrupt/garbage.mp4", "corrupt/truncated_video_pcm.mov"}) {
    SCOPED_TRACE(file);
    // Audio-only, garbled and cut files give no frame and return -1.
    EXPECT_EQ(mivora_video_still(fixture(file).c_str(), 0, out.c_str(), false), -1);
  }
  // The cut copy keeps its index but lost the frames after the first third.
  EXPECT_EQ(mivora_video_still(fixture("corrupt/truncated_video_aac.mp4").c_str(), 2'500'000, out.c_str(), false), -1);
  // None of these failures created the destination.
  EXPECT_FALSE(fs::exists(out));
  const fs::path unwritable = temp_ / "no-folder" / "out.png";
  EXPECT_EQ(mivora_video_still(fixture("video_pcm.mov").c_str(), 0, unwritable.c_str(), false), -1);
  // A missing folder and a null destination also give -1.
  EXPECT_EQ(mivora_video_still(fixture("video_pcm.mov").c_str(), 0, nullptr, false), -1);
}

}  // namespace
}  // namespace mivora::platform::media
