/*
 * media_accessibility::valid and valid_language are run over the shared evidence vectors. They are
 * then probed at their limits on a video revision built here: the cue count, one byte budget
 * shared by all cue texts, the transcript's byte budget, UTF-8 validity of texts and integer cue
 * times. Small builders make the cues, placed back to back.
 */
#include "mivora/media_accessibility.h"

#include <gtest/gtest.h>

#include <string>

#include "evidence_vectors.h"
#include "mivora/json.h"

namespace mivora::media_accessibility {
namespace {

using test::expected_validity;
using test::vector_cases;

constexpr std::uint64_t kCueLengthMs = 1'000;
constexpr std::string_view kTwoByteLetter = "\xC3\xA9";  // é

json::Value video_with(json::Value accessibility) {
  return {{"kind", "video"}, {"accessibility", std::move(accessibility)}};
}

json::Value cue(std::uint64_t start_ms, const std::string& text = "Hello") {
  // The end is start + 1000, and cues() starts cue n at n × 1000, so cue 2 spans 2000 to 3000 and
  // each cue begins where the one before ended.
  return {{"startMs", start_ms}, {"endMs", start_ms + kCueLengthMs}, {"text", text}};
}

json::Value captions_of(json::Value cues) {
  return {{"captions", {{"language", "en"}, {"cues", std::move(cues)}}}};
}

// `count` cues, one after the other, whose texts are `text`.
json::Value cues(std::size_t count, const std::string& text = "Hello") {
  json::Value list = json::Value::array();
  for (std::size_t index = 0; index < count; ++index)
    list.push_back(cue(index * kCueLengthMs, text));
  return list;
}

TEST(MediaAccessibility, SharedVectors) {
  for (const auto& vector_case :
       vector_cases("evidence/media_accessibility.json", "media_accessibility::valid")) {
    // expected_validity takes the native side of a case whose expectation splits native from
    // front-end.
    EXPECT_EQ(valid(vector_case.input), expected_validity(vector_case)) << vector_case.name;
  }
}

TEST(MediaAccessibility, LanguageSharedVectors) {
  for (const auto& vector_case :
       vector_cases("evidence/valid_language.json", "media_accessibility::valid_language")) {
    // The input must be a JSON string; get<std::string> throws otherwise.
    EXPECT_EQ(valid_language(vector_case.input.get<std::string>()), expected_validity(vector_case))
        << vector_case.name;
  }
}

TEST(MediaAccessibility, HoldsUpTo3000Cues) {
  EXPECT_TRUE(valid(video_with(captions_of(cues(kMaxCues)))));
  EXPECT_FALSE(valid(video_with(captions_of(cues(kMaxCues + 1)))));
}

TEST(MediaAccessibility, CueTextsShareOneByteBudget) {
  constexpr std::size_t kCueCount = 4;
  // Four texts of a quarter of kMaxCueTextBytes each; the copy below makes only the last one byte
  // longer.
  const std::string quarter(kMaxCueTextBytes / kCueCount, 'x');
  json::Value at_limit = cues(kCueCount, quarter);
  EXPECT_TRUE(valid(video_with(captions_of(at_limit))));

  json::Value one_byte_over = at_limit;
  // No single text comes near the budget, so the refusal can only come from the combined total.
  one_byte_over[kCueCount - 1]["text"] = quarter + "x";
  EXPECT_FALSE(valid(video_with(captions_of(one_byte_over))));
}

TEST(MediaAccessibility, TranscriptLimitCountsUtf8Bytes) {
  const std::string at_limit(kMaxTranscriptBytes, 'x');
  EXPECT_TRUE(valid(video_with({{"transcript", at_limit}})));
  EXPECT_FALSE(valid(video_with({{"transcript", at_limit + "x"}})));

  // Half as many two-byte letters fill the same budget.
  std::string letters;
  // kMaxTranscriptBytes / 2 letters of two bytes each; counted in code points this would be half
  // the budget and would still pass with the extra "x", so the refusal shows bytes are counted.
  for (std::size_t index = 0; index < kMaxTranscriptBytes / kTwoByteLetter.size(); ++index) {
    letters += kTwoByteLetter;
  }
  EXPECT_TRUE(valid(video_with({{"transcript", letters}})));
  EXPECT_FALSE(valid(video_with({{"transcript", letters + "x"}})));
}

TEST(MediaAccessibility, TextsThatAreNotUtf8AreRefused) {
  const std::string invalid = "Hi \xC3\x28";
  // The same text must be refused both as a transcript and as a cue's text.
  EXPECT_FALSE(valid(video_with({{"transcript", invalid}})));
  EXPECT_FALSE(valid(video_with(captions_of(json::Value::array({cue(0, invalid)})))));
}

TEST(MediaAccessibility, CueTimesMustBeIntegers) {
  json::Value float_end = cue(0);
  // 1000.0 has the same value as the integer end the cue already held; only the number's kind
  // changes.
  float_end["endMs"] = 1000.0;
  EXPECT_FALSE(valid(video_with(captions_of(json::Value::array({float_end})))));
}

}  // namespace
}  // namespace mivora::media_accessibility
