/*
 * Tests the media evidence checks of a revision: valid(revision, map) over its transcripts, media
 * captures and derived audio, and valid_locator over a single locator. Shared vector files drive
 * most cases. The remaining tests build revisions from audio_revision() with small builders
 * (segment, transcript, moment_capture), setting each count, text-length, id and nesting limit at
 * its boundary and one step past it. The map passed to valid holds other revisions keyed "source/"
 * plus their id, and only the derived-audio test fills it.
 */
#include "mivora/media_evidence.h"

#include <gtest/gtest.h>

#include <string>

#include "evidence_vectors.h"
#include "mivora/json.h"

namespace mivora::media_evidence {
namespace {

using test::audio_revision;
using test::expected_validity;
using test::vector_cases;

// Map for revisions that refer to no other revision, so any lookup into it finds nothing.
const EntityMap kNoRevisions;
constexpr std::string_view kSegmentEmoji = "\xF0\x9F\x98\x80";  // U+1F600, two UTF-16 units
// Every built segment lasts this long, and segments() places them back to back on this step.
constexpr std::uint64_t kSegmentLengthMs = 10;

// The segment ends kSegmentLengthMs after start_ms: a start of 30 gives 30 to 40.
json::Value segment(const std::string& id, std::uint64_t start_ms,
                    const std::string& text = "Words") {
  return {
      {"id", id}, {"startMs", start_ms}, {"endMs", start_ms + kSegmentLengthMs}, {"text", text}};
}

json::Value transcript(const std::string& id, json::Value raw = json::Value::array()) {
  // One step longer than the segments cover. With three segments ending at 10, 20 and 30 the
  // duration is 40 ms, so every segment ends inside it, and an empty transcript still lasts 10 ms.
  const std::uint64_t duration_ms = (raw.size() + 1) * kSegmentLengthMs;
  return {{"id", id},
          {"model", "base.en"},
          {"createdAt", "2024-05-01T10:00:00.000Z"},
          {"durationMs", duration_ms},
          {"raw", std::move(raw)}};
}

// `count` segments one after the other.
json::Value segments(std::size_t count) {
  json::Value raw = json::Value::array();
  for (std::size_t index = 0; index < count; ++index) {
    // Segment index starts at index*10 and ends where the next begins, with ids s0, s1 and so on.
    raw.push_back(segment("s" + std::to_string(index), index * kSegmentLengthMs));
  }
  return raw;
}

json::Value with_transcripts(json::Value transcripts) {
  // The array becomes the "transcripts" field of the default audio revision.
  return audio_revision({{"transcripts", std::move(transcripts)}});
}

json::Value moment_capture(const std::string& id) {
  // The locator names the media hash of the default audio revision from time 0, so it refers to
  // the same media as a revision built by audio_revision() without a mediaHash override.
  const json::Value locator = {
      {"kind", "media"}, {"assetHash", audio_revision()["mediaHash"]}, {"startMs", 0}};
  return {{"id", id}, {"label", "Chorus"}, {"locator", locator}};
}

EntityMap revisions_map(const json::Value& source_revisions) {
  EntityMap map;
  // Each source revision is keyed "source/" plus its id, so id r1 becomes "source/r1".
  for (const auto& [id, revision] : source_revisions.items()) map["source/" + id] = revision;
  return map;
}

TEST(MediaEvidence, SharedVectors) {
  for (const auto& vector_case :
       vector_cases("transcripts/media_evidence.json", "media_evidence::valid")) {
    const json::Value& input = vector_case.input;
    EXPECT_EQ(valid(input["revision"], revisions_map(input["sourceRevisions"])),
              expected_validity(vector_case))
        << vector_case.name;
  }
}

TEST(MediaEvidence, TranscriptSharedVectors) {
  for (const auto& vector_case : vector_cases("transcripts/transcript.json", "transcript")) {
    // Each transcript vector is checked as the only transcript of the default audio revision.
    const json::Value revision = with_transcripts(json::Value::array({vector_case.input}));
    EXPECT_EQ(valid(revision, kNoRevisions), expected_validity(vector_case)) << vector_case.name;
  }
}

TEST(MediaEvidence, CaptureSharedVectors) {
  for (const auto& vector_case : vector_cases("transcripts/media_capture.json", "media_capture")) {
    json::Value revision = vector_case.input["revision"];
    // The case's capture replaces whatever captures its revision held, so it is checked alone.
    revision["mediaCaptures"] = json::Value::array({vector_case.input["capture"]});
    EXPECT_EQ(valid(revision, kNoRevisions), expected_validity(vector_case)) << vector_case.name;
  }
}

TEST(MediaEvidence, LocatorSharedVectors) {
  for (const auto& vector_case :
       vector_cases("transcripts/media_locator.json", "media_evidence::valid_locator")) {
    const json::Value& input = vector_case.input;
    EXPECT_EQ(valid_locator(input["revision"], input["locator"]), expected_validity(vector_case))
        << vector_case.name;
  }
}

TEST(MediaEvidence, HoldsUpTo32Transcripts) {
  json::Value transcripts = json::Value::array();
  // Fills exactly kMaxTranscripts, and one more turns valid to false.
  for (std::size_t index = 0; index < kMaxTranscripts; ++index) {
    transcripts.push_back(transcript("t" + std::to_string(index)));
  }
  EXPECT_TRUE(valid(with_transcripts(transcripts), kNoRevisions));
  transcripts.push_back(transcript("extra"));
  EXPECT_FALSE(valid(with_transcripts(transcripts), kNoRevisions));
}

TEST(MediaEvidence, HoldsUpTo24000Segments) {
  json::Value raw = segments(kMaxSegments);
  EXPECT_TRUE(valid(with_transcripts(json::Value::array({transcript("t1", raw)})), kNoRevisions));
  // The extra segment starts where the last one ends, and transcript() recomputes the duration
  // from the new size, so neither overlap nor duration changes and the count is what crosses the
  // limit.
  raw.push_back(segment("extra", kMaxSegments * kSegmentLengthMs));
  EXPECT_FALSE(valid(with_transcripts(json::Value::array({transcript("t1", raw)})), kNoRevisions));
}

TEST(MediaEvidence, HoldsUpTo2000Captures) {
  json::Value captures = json::Value::array();
  for (std::size_t index = 0; index < kMaxCaptures; ++index) {
    captures.push_back(moment_capture("c" + std::to_string(index)));
  }
  EXPECT_TRUE(valid(audio_revision({{"mediaCaptures", captures}}), kNoRevisions));
  captures.push_back(moment_capture("extra"));
  EXPECT_FALSE(valid(audio_revision({{"mediaCaptures", captures}}), kNoRevisions));
}

TEST(MediaEvidence, TextLimitsCountUtf16Units) {
  const auto with_segment_text = [](const std::string& text) {
    return with_transcripts(
        json::Value::array({transcript("t1", json::Value::array({segment("s1", 0, text)}))}));
  };
  // Text of exactly kMaxSegmentTextUnits ASCII characters, one unit each, passes.
  EXPECT_TRUE(valid(with_segment_text(std::string(kMaxSegmentTextUnits, 'x')), kNoRevisions));
  // kMaxSegmentTextUnits - 1 ASCII units plus a two-unit character add up to one unit over the
  // limit.
  const std::string pair_past_limit =
      std::string(kMaxSegmentTextUnits - 1, 'x') + std::string(kSegmentEmoji);
  EXPECT_FALSE(valid(with_segment_text(pair_past_limit), kNoRevisions));
  EXPECT_FALSE(valid(with_segment_text("Words \xC3\x28"), kNoRevisions));

  json::Value created = transcript("t1");
  // A createdAt of kMaxCreatedAtUnits digits passes and one more digit fails, so its length is
  // checked.
  created["createdAt"] = std::string(kMaxCreatedAtUnits, '1');
  EXPECT_TRUE(valid(with_transcripts(json::Value::array({created})), kNoRevisions));
  created["createdAt"] = std::string(kMaxCreatedAtUnits + 1, '1');
  EXPECT_FALSE(valid(with_transcripts(json::Value::array({created})), kNoRevisions));
}

TEST(MediaEvidence, DerivedAudioIdsReachOnlyRevisionsOfTheMap) {
  // Evidence ids may be longer than document ids, but such an id names no revision.
  const std::string long_id(kMaxEvidenceIdLength, 'v');
  const json::Value video = {{"kind", "video"},
                             {"mediaHash", std::string(media::kMediaHashLength, 'b')}};
  // The derived audio names the video revision by long_id and points at that revision's media
  // hash, track 1.
  const json::Value derived = {
      {"revisionId", long_id}, {"track", 1}, {"assetHash", video["mediaHash"]}};
  const json::Value revision = audio_revision({{"derivedAudio", derived}});
  // With no map entry the id is refused, under "source/" it is accepted, and under "object/" it is
  // refused, so the id resolves only through the "source/" prefix.
  EXPECT_FALSE(valid(revision, kNoRevisions));
  EXPECT_TRUE(valid(revision, EntityMap{{"source/" + long_id, video}}));
  EXPECT_FALSE(valid(revision, EntityMap{{"object/" + long_id, video}}));
}

TEST(MediaEvidence, DeeplyNestedQuoteIsRefused) {
  // The chain of quote objects alone stays four levels below json::kMaxJsonDepth, and
  // valid_locator must still refuse it once it is nested in the locator.
  constexpr std::size_t kNestingDepth = json::kMaxJsonDepth - 4;
  json::Value nested = json::Value::object();
  for (std::size_t depth = 0; depth < kNestingDepth; ++depth) nested = {{"quote", nested}};
  json::Value locator = moment_capture("c1")["locator"];
  // The locator gets an end 10 ms after its start of 0.
  locator["endMs"] = kSegmentLengthMs;
  locator["quote"] = nested;
  EXPECT_FALSE(valid_locator(audio_revision(), locator));
}

}  // namespace
}  // namespace mivora::media_evidence
