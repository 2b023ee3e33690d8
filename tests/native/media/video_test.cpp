/*
 * Tests the video helpers against a media store. parse_probe must accept a probe answer only when
 * every field has the exact JSON type and range. probe, capture_still and decode must return
 * specific user-facing errors for a missing original, an unsupported MIME type and undecodable
 * bytes. The VideoTest fixture builds a fresh MediaStore in a temporary folder named by process
 * and test before each test, and deletes it afterwards. Extractions is checked to allow one
 * extraction per hash and track at a time, and to answer true when cancelling a track that is not
 * running.
 */
#include "media/video.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace mivora {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Error text when the hash names no stored original, shared by the probe and extraction checks.
constexpr std::string_view kMissingText = "the original file is missing or invalid";
constexpr std::string_view kUnsupportedMimeText = "Track inspection is available for supported MP4 and MOV sources.";

TEST(VideoProbeTest, ReadsTheNativeAnswerOnlyWhenEveryValueFitsItsType) {
  const std::string track =
      R"({"id":2,"language":"en","channels":2,"codec":"aac","decodable":true,"startMs":-20,"defaultTrack":true})";
  // The unknown key "extra" is tolerated, and a track's startMs may be negative (-20), unlike
  // durationMs.
  auto info = video::parse_probe(R"({"durationMs":1500,"video":true,"extra":1,"audio":[)" + track + "]}");
  ASSERT_TRUE(info);
  EXPECT_EQ(info->duration_ms, 1500u);
  ASSERT_EQ(info->audio.size(), 1u);
  EXPECT_EQ(info->audio[0], (AudioTrack{2, "en", 2, "aac", true, -20, true}));
  // An empty audio list, no video and zero duration still make a valid answer.
  EXPECT_TRUE(video::parse_probe(R"({"audio":[],"video":false,"durationMs":0})"));

  // Each refused text breaks one rule: a fractional or negative duration, a non-boolean or absent
  // video flag, audio given as an object, an id of 2147483648 that does not fit a signed 32-bit
  // value, negative channels, a track without defaultTrack, and text that is not JSON.
  const std::vector<std::string> refused = {
      R"({"durationMs":1.5,"video":true,"audio":[]})",
      R"({"durationMs":-1,"video":true,"audio":[]})",
      R"({"durationMs":1,"video":1,"audio":[]})",
      R"({"durationMs":1,"audio":[]})",
      R"({"durationMs":1,"video":true,"audio":{}})",
      R"({"durationMs":1,"video":true,"audio":[{"id":2147483648,"language":"","channels":0,"codec":"","decodable":false,"startMs":0,"defaultTrack":false}]})",
      R"({"durationMs":1,"video":true,"audio":[{"id":1,"language":"","channels":-1,"codec":"","decodable":false,"startMs":0,"defaultTrack":false}]})",
      R"({"durationMs":1,"video":true,"audio":[{"id":1,"language":"","channels":1,"codec":"","decodable":false,"startMs":0}]})",
      "not json",
  };
  for (const std::string& text : refused) EXPECT_FALSE(video::parse_probe(text)) << text;
}

class VideoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // The process id and test name keep the folders of concurrent runs and of different tests
    // apart; remove_all clears anything left by an aborted earlier run.
    folder_ = fs::temp_directory_path() / ("mivora-video-" + std::to_string(::getpid()) + "-" + test->name());
    fs::remove_all(folder_);
    auto created = MediaStore::create(folder_ / "media");
    ASSERT_TRUE(created);
    media_ = std::move(created).value();
  }
  void TearDown() override { fs::remove_all(folder_); }

  std::set<std::string> entries() const {
    std::set<std::string> names;
    // Lists the names directly under the store root, so a test can show that no staging file
    // outlived a failed call.
    for (const auto& entry : fs::directory_iterator(media_->root())) names.insert(entry.path().filename());
    return names;
  }

  fs::path folder_;
  std::shared_ptr<MediaStore> media_;
};

TEST_F(VideoTest, StagingProvesTheOriginalFirstAndLeavesNothingBehind) {
  // A RIFF/WAVE header with a few data bytes: enough to store and hash, but every probe, capture
  // and decode below fails on it.
  const Bytes wav = {'R', 'I', 'F', 'F', 0x24, 0, 0, 0, 'W', 'A', 'V', 'E', 1, 2, 3, 4};
  auto stored = media_->put_bytes(wav);
  ASSERT_TRUE(stored);
  const std::string& hash = stored.value().hash;

  // A missing original wins even with an unsupported MIME type, so existence is checked before the
  // type.
  EXPECT_EQ(video::probe(*media_, std::string(64, 'a'), "audio/wav").error(), kMissingText);
  EXPECT_EQ(video::probe(*media_, hash, "audio/wav").error(), kUnsupportedMimeText);
  // With a supported type the bytes are actually tried, and the failure gives the generic probe
  // text.
  EXPECT_EQ(video::probe(*media_, hash, "video/quicktime").error(), "This source could not be probed.");
  // These two positions straddle the limit: the first passes the range check and fails while
  // decoding, and the next one up is refused as unavailable.
  EXPECT_EQ(video::capture_still(*media_, hash, "video/mp4", 604'800'000'000, false).error(),
            "An exact frame could not be decoded at the source position. Seek and try again.");
  EXPECT_EQ(video::capture_still(*media_, hash, "video/mp4", 604'800'000'001, false).error(),
            "The source position is unavailable.");
  // A cancel flag that is never raised, so this failure comes from the bytes and not from
  // cancelling.
  const std::atomic<bool> never{false};
  EXPECT_EQ(video::decode(*media_, hash, "audio/mp4", 1, 1024, never).error(),
            "The selected audio track could not be decoded.");
  // After every failed call, the store root holds only the original itself.
  EXPECT_EQ(entries(), std::set<std::string>{hash});
}

TEST_F(VideoTest, OneExtractionPerTrackAtATimeAndCancellingIsHarmlessWhenNoneRuns) {
  Extractions extractions;
  // Cancelling a hash and track that have no running extraction still returns true.
  EXPECT_TRUE(extractions.cancel(std::string(64, 'b'), 3));

  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> registered;
  const std::string hash(64, 'c');
  // The first extraction's callback signals and then blocks until released, so the slot for this
  // hash and track 2 stays taken.
  std::thread first([&] {
    auto outcome = extractions.extract(*media_, hash, "video/mp4", 2, [&]() -> Result<bool, std::string> {
      registered.set_value();
      released.wait();
      return ok(false);
    });
    EXPECT_EQ(outcome.error(), kMissingText);
  });
  // Waiting here ensures the slot is taken before the competing calls below.
  registered.get_future().wait();
  auto local = [] { return Result<bool, std::string>(ok(false)); };
  // The same hash and track are refused as busy while the first runs, before the missing-original
  // check is reached.
  EXPECT_EQ(extractions.extract(*media_, hash, "video/mp4", 2, local).error(), "This track is already extracting.");
  // Another track of the same original is its own extraction.
  EXPECT_EQ(extractions.extract(*media_, hash, "video/mp4", -2, local).error(), kMissingText);
  // Cancelling a running track returns true; once released, the first thread still ends with the
  // missing-original error.
  EXPECT_TRUE(extractions.cancel(hash, 2));
  release.set_value();
  first.join();
  // Once the first has finished the slot is free again, and the same track reaches the
  // missing-original check.
  EXPECT_EQ(extractions.extract(*media_, hash, "video/mp4", 2, local).error(), kMissingText);
}

}  // namespace
}  // namespace mivora
