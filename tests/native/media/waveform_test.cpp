/*
 * Tests waveform decoding of stored WAV originals and the Waveforms cache. Helpers build
 * little-endian 32-bit float WAV files in memory. The fixture stores each one in a fresh
 * MediaStore, reopens it, and hands the file to waveform::decode. The checks cover how frames are
 * grouped into peak buckets and that each peak is the loudest channel's magnitude capped at 1.
 * They also cover how PeakBuckets widens buckets when no length is declared, how the cache evicts
 * audio entries while keeping extracted video tracks, and which inputs are refused.
 */
#include "media/waveform.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "media/media.h"

namespace mivora {
namespace {

namespace fs = std::filesystem;
namespace files = platform::files;
using Bytes = std::vector<std::uint8_t>;

// Sample rate written into every generated header; expected durations are frames divided by this.
constexpr int kRate = 8000;
constexpr std::string_view kUnsupportedText = "Waveform unavailable for this audio format.";

// Writes the value lowest byte first, the little-endian order RIFF headers use.
void put_u32(Bytes& bytes, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<std::uint8_t>(value >> shift));
}
void put_u16(Bytes& bytes, std::uint16_t value) {
  bytes.push_back(static_cast<std::uint8_t>(value));
  bytes.push_back(static_cast<std::uint8_t>(value >> 8));
}

// A WAV of 32-bit float samples, interleaved; its data chunk declares the
// frame count.
Bytes float_wav(int channels, const std::vector<float>& samples) {
  Bytes bytes;
  const auto data_bytes = static_cast<std::uint32_t>(samples.size() * sizeof(float));
  for (char c : std::string_view("RIFF")) bytes.push_back(static_cast<std::uint8_t>(c));
  // The RIFF size counts everything after this field: 4 bytes of "WAVE", 24 of the fmt chunk and 8
  // of the data chunk header make 36, plus the sample bytes.
  put_u32(bytes, 36 + data_bytes);
  for (char c : std::string_view("WAVEfmt ")) bytes.push_back(static_cast<std::uint8_t>(c));
  put_u32(bytes, 16);
  // Format code 3 marks IEEE float samples in a WAVE fmt chunk.
  put_u16(bytes, 3);
  put_u16(bytes, static_cast<std::uint16_t>(channels));
  put_u32(bytes, kRate);
  // Byte rate is rate × channels × 4, e.g. 8000 × 2 × 4 = 64000 for stereo.
  put_u32(bytes, static_cast<std::uint32_t>(kRate * channels * sizeof(float)));
  put_u16(bytes, static_cast<std::uint16_t>(channels * sizeof(float)));
  put_u16(bytes, 32);
  for (char c : std::string_view("data")) bytes.push_back(static_cast<std::uint8_t>(c));
  put_u32(bytes, data_bytes);
  const std::size_t start = bytes.size();
  bytes.resize(start + data_bytes);
  std::memcpy(bytes.data() + start, samples.data(), data_bytes);
  return bytes;
}

// Frame i of a mono ramp holds (i % 100) / 100, so each bucket's peak is known.
std::vector<float> ramp(std::size_t frames) {
  std::vector<float> samples(frames);
  for (std::size_t index = 0; index < frames; ++index) samples[index] = static_cast<float>(index % 100) / 100.0F;
  return samples;
}

class WaveformTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    folder_ = fs::temp_directory_path() / ("mivora-waveform-" + std::to_string(::getpid()) + "-" + test->name());
    fs::remove_all(folder_);
    auto created = MediaStore::create(folder_ / "media");
    ASSERT_TRUE(created);
    media_ = std::move(created).value();
  }
  void TearDown() override { fs::remove_all(folder_); }

  std::string store(const Bytes& bytes) {
    auto stored = media_->put_bytes(bytes);
    // On failure the store's debug text is reported, and an empty hash is returned so the next
    // step fails visibly.
    EXPECT_TRUE(stored) << (stored ? "" : stored.error().debug_text());
    return stored ? stored.value().hash : std::string();
  }

  Result<Waveform, waveform::DecodeFailure> decode(const Bytes& bytes) {
    // Decodes the file as the store reopens it, so the stored copy is what gets read.
    auto original = media_->open(store(bytes));
    EXPECT_TRUE(original);
    return waveform::decode(original.value().file);
  }

  fs::path folder_;
  std::shared_ptr<MediaStore> media_;
};

TEST_F(WaveformTest, OneBucketPerFrameUpToTheLimitThenBucketsThatHoldTheDeclaredLength) {
  struct Case {
    std::size_t frames;
    std::size_t peaks;
  };
  // Up to 1024 frames, each frame gets its own bucket; 1025 frames are paired into buckets two
  // wide, giving ceil(1025 / 2) = 513 buckets.
  for (const Case& item : {Case{1000, 1000}, Case{1024, 1024}, Case{1025, 513}}) {
    auto decoded = decode(float_wav(1, ramp(item.frames)));
    ASSERT_TRUE(decoded) << item.frames;
    const Waveform& waveform = decoded.value();
    ASSERT_EQ(waveform.peaks.size(), item.peaks) << item.frames;
    // Duration is frames over the rate, e.g. 1025 / 8000 = 0.128125 seconds.
    EXPECT_DOUBLE_EQ(waveform.seconds, static_cast<double>(item.frames) / kRate);
    const std::size_t width = item.frames > 1024 ? 2 : 1;
    for (std::size_t bucket = 0; bucket < waveform.peaks.size(); ++bucket) {
      float expected = 0.0F;
      // The min trims the last bucket to frames that exist: bucket 512 of 1025 frames covers only
      // frame 1024.
      for (std::size_t frame = bucket * width; frame < std::min(item.frames, bucket * width + width); ++frame) {
        expected = std::max(expected, static_cast<float>(frame % 100) / 100.0F);
      }
      ASSERT_FLOAT_EQ(waveform.peaks[bucket], expected) << item.frames << " bucket " << bucket;
    }
  }
}

TEST_F(WaveformTest, PeaksAreTheLoudestChannelLimitedToOne) {
  // -1.5 tests both the absolute value and the cap: a magnitude of 1.5 is reported as 1.
  std::vector<float> loud(200, -1.5F);
  auto clipped = decode(float_wav(1, loud));
  ASSERT_TRUE(clipped);
  EXPECT_EQ(clipped.value().peaks, std::vector<float>(200, 1.0F));

  auto silent = decode(float_wav(1, std::vector<float>(50, 0.0F)));
  ASSERT_TRUE(silent);
  EXPECT_EQ(silent.value().peaks, std::vector<float>(50, 0.0F));

  std::vector<float> right_only;
  // The left channel is silent and the right alternates ±0.5, so every peak is 0.5 only if
  // channels are compared by magnitude and the louder one wins.
  for (int frame = 0; frame < 300; ++frame) {
    right_only.push_back(0.0F);
    right_only.push_back(frame % 2 ? 0.5F : -0.5F);
  }
  auto stereo = decode(float_wav(2, right_only));
  ASSERT_TRUE(stereo);
  EXPECT_EQ(stereo.value().peaks, std::vector<float>(300, 0.5F));
  // Duration counts frames, not samples: 600 samples over 2 channels are 300 frames.
  EXPECT_DOUBLE_EQ(stereo.value().seconds, 300.0 / kRate);
}

TEST(PeakBucketsTest, AnUndeclaredLengthDoublesTheBucketsAsTheyFill) {
  // A declared length of 0 leaves the total unknown, so bucket width has to grow while frames
  // arrive.
  waveform::PeakBuckets buckets(0);
  for (std::size_t frame = 0; frame < 3000; ++frame) {
    const float sample = static_cast<float>(frame % 7) / 7.0F;
    buckets.add_frame(std::span(&sample, 1));
  }
  std::vector<float> peaks = buckets.peaks();
  // With at most 1024 buckets, widths double from 1 to 2 to 4; 3000 frames lie between 2048 and
  // 4096, so they end in width 4 and 750 buckets.
  ASSERT_EQ(peaks.size(), 750u);
  for (std::size_t bucket = 0; bucket < peaks.size(); ++bucket) {
    float expected = 0.0F;
    for (std::size_t frame = bucket * 4; frame < bucket * 4 + 4; ++frame) {
      expected = std::max(expected, static_cast<float>(frame % 7) / 7.0F);
    }
    ASSERT_FLOAT_EQ(peaks[bucket], expected) << bucket;
  }
}

TEST_F(WaveformTest, CachesEachOriginalUntilTheCacheFillsAndKeepsTracksApart) {
  // Counts the extraction callback's calls; the final check shows the track was extracted only
  // once.
  int extractions = 0;
  const Bytes track_wav = float_wav(1, ramp(100));
  const fs::path track_path = folder_ / "track.wav";
  // The callback rewrites a 100-frame ramp WAV to track.wav and returns it opened without
  // following links; the cache decodes that file as the track's audio.
  Waveforms cache([&](const MediaStore&, const std::string&, const std::string&, std::int32_t)
                      -> Result<files::File, std::string> {
    ++extractions;
    {
      std::ofstream out(track_path, std::ios::binary);
      out.write(reinterpret_cast<const char*>(track_wav.data()), static_cast<std::streamsize>(track_wav.size()));
    }
    auto file = files::File::open_read_nofollow(track_path);
    if (!file) return err(std::string("no track"));
    return ok(std::move(file).value());
  });

  std::vector<std::string> hashes;
  // kCacheEntries + 1 originals of lengths 10, 11, and so on, so each gets its own hash.
  for (std::size_t index = 0; index < waveform::kCacheEntries + 1; ++index) {
    hashes.push_back(store(float_wav(1, ramp(10 + index))));
  }
  // The first hash is also loaded as a video whose track 1 comes through the extraction callback.
  const std::string video = hashes.front();
  auto first = cache.load(*media_, hashes[0], std::nullopt, std::nullopt);
  ASSERT_TRUE(first);
  ASSERT_TRUE(cache.load(*media_, video, 1, std::string("video/mp4")));

  // Cached: the original is no longer needed.
  fs::rename(media_->root() / hashes[0], folder_ / "moved");
  EXPECT_EQ(cache.load(*media_, hashes[0], std::nullopt, std::nullopt).value(), first.value());
  // A track request without a MIME type is refused even though that track was just cached.
  EXPECT_EQ(cache.load(*media_, video, 1, std::nullopt).error(), "The video format is missing.");

  for (std::size_t index = 1; index <= waveform::kCacheEntries; ++index) {
    ASSERT_TRUE(cache.load(*media_, hashes[index], std::nullopt, std::nullopt)) << index;
  }
  // The 49th emptied the audio map: the first is computed again, and is gone.
  EXPECT_EQ(cache.load(*media_, hashes[0], std::nullopt, std::nullopt).error(), "The original file is missing.");
  // The track entry survives the audio cache being emptied, and the count staying at 1 shows it
  // was not extracted again.
  ASSERT_TRUE(cache.load(*media_, video, 1, std::string("video/mp4")));
  EXPECT_EQ(extractions, 1);
}

TEST_F(WaveformTest, RefusesWhatHoldsNoDecodableAudio) {
  Bytes damaged = float_wav(1, ramp(4000));
  // A header that names no format the decoder knows.
  damaged[20] = 0x77;
  // An empty data chunk gets the same refusal as an unknown format, rather than an empty waveform.
  const std::vector<Bytes> refused = {
      float_wav(1, {}),
      damaged,
  };
  // Every load below passes no track, so this callback is never reached.
  Waveforms cache([](const MediaStore&, const std::string&, const std::string&, std::int32_t)
                      -> Result<files::File, std::string> { return err(std::string("unused")); });
  for (const Bytes& bytes : refused) {
    EXPECT_EQ(cache.load(*media_, store(bytes), std::nullopt, std::nullopt).error(), kUnsupportedText);
  }
  // A file that is not audio gets the same text as the damaged WAVs.
  const Bytes pdf = {'%', 'P', 'D', 'F', '-', '1', '.', '7', '\n', '%', '%', 'E', 'O', 'F', '\n'};
  EXPECT_EQ(cache.load(*media_, store(pdf), std::nullopt, std::nullopt).error(), kUnsupportedText);
  // An unknown hash gets the missing-original text instead.
  EXPECT_EQ(cache.load(*media_, std::string(64, 'a'), std::nullopt, std::nullopt).error(),
            "The original file is missing.");
}

}  // namespace
}  // namespace mivora
