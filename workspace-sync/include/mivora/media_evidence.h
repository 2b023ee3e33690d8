// The timed evidence of an audio or video revision: its transcripts with
// timed segments and corrections, the active transcript of each audio track,
// its media captures (moments, spans, still frames and quoted transcript
// passages) and, for audio extracted from a video, the link back to that
// video's revision.
//
// Contract:
//   - Pure checks of JSON values: they answer, never repair, never fail, and
//     read nothing but their arguments; any thread may call them.
//   - Times, durations, track numbers and quote offsets must be written in JSON
//     integer notation (1000.0 and 1e3 are refused) within 0 to 2^53 - 1.
//   - Ids inside this evidence are 1 to kMaxEvidenceIdLength characters of
//     A-Z, a-z, 0-9, "_" and "-"; unlike document ids they may be
//     "__proto__", "constructor" or "prototype".
//   - Lengths count UTF-16 code units. A text is blank when it holds only
//     characters of the Unicode White_Space property (U+0085 counts, U+FEFF
//     does not). A string that is not valid UTF-8 (only possible for values
//     built in code) never passes.
//   - One pass per member with early exit; the only memory used is the set of
//     ids seen (transcripts, the segments of one transcript, captures).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "mivora/entity_map.h"
#include "mivora/json_fwd.h"

namespace mivora::media_evidence {

inline constexpr std::size_t kMaxEvidenceIdLength = 200;
inline constexpr std::uint64_t kMaxTrackNumber = 2'147'483'647;
// The track key of a transcript without "track"; others use their number.
inline constexpr std::string_view kPrimaryTrackKey = "primary";
inline constexpr std::size_t kMaxTranscripts = 32;
inline constexpr std::size_t kMaxSegments = 24'000;
inline constexpr std::size_t kMaxModelUnits = 100;
inline constexpr std::size_t kMaxCreatedAtUnits = 60;
inline constexpr std::size_t kMaxSegmentTextUnits = 12'000;
inline constexpr std::size_t kMaxCaptures = 2'000;
inline constexpr std::size_t kMaxCaptureLabelUnits = 240;
inline constexpr std::size_t kMaxQuotedTextUnits = 12'000;
inline constexpr std::uint64_t kMaxQuoteOffset = 12'000;

// True when the revision has none of "transcripts", "activeTranscripts",
// "mediaCaptures" and "derivedAudio", or is an audio or video revision whose
// members present are valid:
//   - "transcripts": at most kMaxTranscripts transcripts with distinct ids;
//     each has a "model" and a "createdAt" that are not blank (at most
//     kMaxModelUnits and kMaxCreatedAtUnits long), a "durationMs", an optional
//     "track", and a "raw" array of at most kMaxSegments segments in time
//     order that do not overlap, end by "durationMs", have distinct ids and a
//     text that is not blank; its optional "edits" correct segments it has;
//   - "activeTranscripts": an object naming, under each track key ("primary"
//     or the track number in decimal), a transcript of that track;
//   - "mediaCaptures": at most kMaxCaptures captures with distinct ids, each
//     with a label that is not blank, a locator valid for the revision (see
//     valid_locator), and a "text" exactly when the locator quotes;
//   - "derivedAudio", on audio only: a "track", and the "revisionId" and
//     "assetHash" of a "video" revision of `map` (its "source/<id>" entry)
//     whose "mediaHash" is that hash.
bool valid(const json::Value& revision, const EntityMap& map);

// True when the revision is audio or video and the locator is a "media"
// locator of the revision's "mediaHash" with a "startMs", an optional later
// "endMs" and an optional "track", and either a still frame of a video
// ("frameHash", with neither "endMs" nor "quote"), no quote at all, or a
// "quote" of a span that the revision's transcript of the locator's track
// holds: from the segment "startId", which starts at "startMs", to the
// segment "endId", which ends at "endMs", with offsets up to kMaxQuoteOffset
// (start before end within one segment).
bool valid_locator(const json::Value& revision, const json::Value& locator);

}  // namespace mivora::media_evidence
