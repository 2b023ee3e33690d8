/*
 * Validates the media-evidence members of an audio or video revision. These are transcripts with
 * timed segments and edits, the active transcript for each track, media captures with their
 * locators, and derived audio tied to a video revision in the entity map. valid() runs the checks
 * in a fixed order, and later ones lean on earlier ones. Active transcripts are matched against
 * transcripts already validated, and a capture's quote locator is resolved against those
 * transcripts' segments. valid_locator() is also public and checks one locator against its
 * revision.
 */
#include "mivora/media_evidence.h"

#include <optional>
#include <string>
#include <unordered_set>

#include "evidence_values.h"
#include "mivora/json_lookup.h"
#include "mivora/media.h"

namespace mivora::media_evidence {
namespace {

using json_lookup::member;
using json_lookup::string_of;

using IdSet = std::unordered_set<std::string_view>;

constexpr std::string_view kRevisionKeyPrefix = "source/";

bool present(const json::Value& record, std::string_view name) {
  return member(record, name) != nullptr;
}

std::optional<std::string_view> evidence_id(const json::Value* value) {
  const std::optional<std::string_view> text = string_of(value);
  if (!text || !evidence_values::id_characters(*text, kMaxEvidenceIdLength)) return std::nullopt;
  return text;
}

std::optional<std::uint64_t> time_of(const json::Value* value) {
  if (value == nullptr) return std::nullopt;
  return evidence_values::safe_integer(*value);
}

// Track numbers run from 1 to kMaxTrackNumber, so 0 fails.
std::optional<std::uint64_t> track_number(const json::Value* value) {
  const std::optional<std::uint64_t> number = time_of(value);
  if (!number || *number < 1 || *number > kMaxTrackNumber) return std::nullopt;
  return number;
}

// An absent "track" is the primary track; a present one must be a number.
bool absent_or_track(const json::Value& record) {
  const json::Value* track = member(record, "track");
  return track == nullptr || track_number(track).has_value();
}

bool media_hash(const json::Value* value) {
  const std::optional<std::string_view> text = string_of(value);
  return text && media::valid_hash(*text);
}

// Text must be non-blank by Unicode white space and at most max_units UTF-16 units long.
bool nonblank_text(const json::Value* value, std::size_t max_units) {
  const std::optional<std::string_view> text = string_of(value);
  return text && evidence_values::nonblank(*text, evidence_values::WhiteSpace::kUnicode) &&
         evidence_values::within_utf16(*text, max_units);
}

bool audio_or_video(const json::Value& revision) {
  const json::Value* kind = member(revision, "kind");
  return json_lookup::is_string(kind, "audio") || json_lookup::is_string(kind, "video");
}

// Segments in time order, not overlapping, each ending by the duration; their
// ids are collected into `segment_ids` for the edits.
bool valid_segments(const json::Value& raw, std::uint64_t duration_ms, IdSet& segment_ids) {
  // A segment may start exactly where the previous one ended: after [0,1000], a segment
  // [1000,2500] passes but [900,2500] fails. Ids must be unique within this transcript, and an
  // empty raw array passes.
  std::uint64_t previous_end = 0;
  for (const json::Value& segment : raw) {
    const std::optional<std::string_view> id = evidence_id(member(segment, "id"));
    if (!id || !segment_ids.insert(*id).second) return false;
    const std::optional<std::uint64_t> start = time_of(member(segment, "startMs"));
    const std::optional<std::uint64_t> end = time_of(member(segment, "endMs"));
    if (!start || !end || *start < previous_end || *end <= *start || *end > duration_ms) {
      return false;
    }
    if (!nonblank_text(member(segment, "text"), kMaxSegmentTextUnits)) return false;
    previous_end = *end;
  }
  return true;
}

// Corrections may be empty or blank, but only for segments the transcript has.
bool valid_edits(const json::Value& transcript, const IdSet& segment_ids) {
  const json::Value* edits = member(transcript, "edits");
  if (edits == nullptr) return true;
  if (!edits->is_object()) return false;
  for (const auto& [segment_id, correction] : edits->items()) {
    if (!segment_ids.contains(segment_id)) return false;
    const std::optional<std::string_view> text = string_of(&correction);
    if (!text || !evidence_values::within_utf16(*text, kMaxSegmentTextUnits)) return false;
  }
  return true;
}

bool valid_transcript(const json::Value& transcript) {
  const std::optional<std::uint64_t> duration_ms = time_of(member(transcript, "durationMs"));
  const json::Value* raw = member(transcript, "raw");
  if (!evidence_id(member(transcript, "id")) || !duration_ms || raw == nullptr ||
      !raw->is_array() || raw->size() > kMaxSegments) {
    return false;
  }
  if (!nonblank_text(member(transcript, "model"), kMaxModelUnits) ||
      !nonblank_text(member(transcript, "createdAt"), kMaxCreatedAtUnits) ||
      !absent_or_track(transcript)) {
    return false;
  }
  IdSet segment_ids;
  // Segments run first because they fill segment_ids, which the edits need to check their keys.
  return valid_segments(*raw, *duration_ms, segment_ids) && valid_edits(transcript, segment_ids);
}

bool valid_transcripts(const json::Value& revision) {
  const json::Value* transcripts = member(revision, "transcripts");
  if (transcripts == nullptr) return true;
  if (!transcripts->is_array() || transcripts->size() > kMaxTranscripts) return false;
  IdSet ids_seen;
  for (const json::Value& transcript : *transcripts) {
    if (!valid_transcript(transcript)) return false;
    // valid_transcript() has already proved the id is a string, so the optional holds a value
    // here. Ids must also be unique across all transcripts of the revision.
    if (!ids_seen.insert(*string_of(member(transcript, "id"))).second) return false;
  }
  return true;
}

// The key under which "activeTranscripts" names a valid transcript.
std::string track_key(const json::Value& transcript) {
  // A transcript with track 2 is keyed "2", and one without a track is keyed kPrimaryTrackKey.
  const std::optional<std::uint64_t> track = track_number(member(transcript, "track"));
  return track ? std::to_string(*track) : std::string(kPrimaryTrackKey);
}

bool names_transcript_of_track(const json::Value* transcripts, std::string_view key,
                               const json::Value& transcript_id) {
  // For {"2": "t1"} there must be a transcript with id t1 on track 2. Ids are unique, so at most
  // one transcript matches the id. A non-string value or absent transcripts fails.
  if (transcripts == nullptr || !transcript_id.is_string()) return false;
  for (const json::Value& transcript : *transcripts) {
    if (json_lookup::is_string(member(transcript, "id"),
                               transcript_id.get_ref<const std::string&>()) &&
        track_key(transcript) == key) {
      return true;
    }
  }
  return false;
}

// Runs after valid_transcripts(), so "transcripts" is absent or a valid array.
bool valid_active_transcripts(const json::Value& revision) {
  const json::Value* active = member(revision, "activeTranscripts");
  if (active == nullptr) return true;
  if (!active->is_object()) return false;
  const json::Value* transcripts = member(revision, "transcripts");
  for (const auto& [key, transcript_id] : active->items()) {
    if (!names_transcript_of_track(transcripts, key, transcript_id)) return false;
  }
  return true;
}

bool valid_capture(const json::Value& revision, const json::Value& capture) {
  const json::Value* locator = member(capture, "locator");
  if (!evidence_id(member(capture, "id")) ||
      !nonblank_text(member(capture, "label"), kMaxCaptureLabelUnits) || locator == nullptr ||
      !valid_locator(revision, *locator)) {
    return false;
  }
  // A quoted capture must carry non-blank text of at most kMaxQuotedTextUnits; any other capture
  // must carry no text at all.
  if (present(*locator, "quote")) {
    return nonblank_text(member(capture, "text"), kMaxQuotedTextUnits);
  }
  return !present(capture, "text");
}

bool valid_captures(const json::Value& revision) {
  const json::Value* captures = member(revision, "mediaCaptures");
  if (captures == nullptr) return true;
  if (!captures->is_array() || captures->size() > kMaxCaptures) return false;
  IdSet ids_seen;
  for (const json::Value& capture : *captures) {
    if (!valid_capture(revision, capture)) return false;
    // valid_capture() has checked the id, so the optional holds a value. Capture ids must be
    // unique.
    if (!ids_seen.insert(*string_of(member(capture, "id"))).second) return false;
  }
  return true;
}

bool valid_derived_audio(const json::Value& revision, const EntityMap& map) {
  const json::Value* derived = member(revision, "derivedAudio");
  if (derived == nullptr) return true;
  // Derived audio belongs only on audio revisions, and names its source video revision by id.
  if (!json_lookup::is_string(member(revision, "kind"), "audio") ||
      !track_number(member(*derived, "track")) || !media_hash(member(*derived, "assetHash"))) {
    return false;
  }
  const std::optional<std::string_view> revision_id = evidence_id(member(*derived, "revisionId"));
  if (!revision_id) return false;
  // The source is looked up under "source/" plus the id, so revisionId r1 finds key "source/r1".
  // That entry must be a video whose mediaHash equals this assetHash.
  const auto video = map.find(std::string(kRevisionKeyPrefix) + std::string(*revision_id));
  if (video == map.end()) return false;
  const std::optional<std::string_view> video_hash = string_of(member(video->second, "mediaHash"));
  return json_lookup::is_string(member(video->second, "kind"), "video") && video_hash &&
         *video_hash == *string_of(member(*derived, "assetHash"));
}

// Both absent, or both the same track number.
bool same_track(const json::Value& transcript, const json::Value& locator) {
  const json::Value* transcript_track = member(transcript, "track");
  const json::Value* locator_track = member(locator, "track");
  // When both are absent, the two null pointers compare equal and the check passes; when only one
  // is absent, it fails.
  if (transcript_track == nullptr || locator_track == nullptr) {
    return transcript_track == locator_track;
  }
  const std::optional<std::uint64_t> number = track_number(transcript_track);
  // An invalid transcript track fails even if the locator's is the same, because the empty
  // optional is rejected before the comparison.
  return number && number == track_number(locator_track);
}

const json::Value* quoted_transcript(const json::Value& revision, const json::Value& locator,
                                     std::string_view transcript_id) {
  const json::Value* transcripts = member(revision, "transcripts");
  if (transcripts == nullptr || !transcripts->is_array()) return nullptr;
  for (const json::Value& transcript : *transcripts) {
    // Takes the first transcript with this id on the locator's track.
    if (json_lookup::is_string(member(transcript, "id"), transcript_id) &&
        same_track(transcript, locator)) {
      return &transcript;
    }
  }
  return nullptr;
}

// The index in "raw" of the first segment with the id.
std::optional<std::size_t> segment_index(const json::Value& raw, std::string_view segment_id) {
  for (std::size_t index = 0; index < raw.size(); ++index) {
    if (json_lookup::is_string(member(raw[index], "id"), segment_id)) return index;
  }
  return std::nullopt;
}

// The quoted span runs from the start of segment startId to the end of
// segment endId of the transcript it names; offsets inside the segment texts
// are not measured against them.
bool quote_resolves(const json::Value& revision, const json::Value& locator,
                    const json::Value& quote) {
  // valid_quote() runs before this in valid_locator(), so transcriptId, startId and endId are
  // strings here.
  const json::Value* transcript =
      quoted_transcript(revision, locator, *string_of(member(quote, "transcriptId")));
  const json::Value* raw = transcript == nullptr ? nullptr : member(*transcript, "raw");
  if (raw == nullptr || !raw->is_array()) return false;
  const std::optional<std::size_t> first =
      segment_index(*raw, *string_of(member(quote, "startId")));
  const std::optional<std::size_t> last = segment_index(*raw, *string_of(member(quote, "endId")));
  // The end segment may be the start segment but may not come earlier in raw.
  if (!first || !last || *last < *first) return false;
  const std::optional<std::uint64_t> span_start = time_of(member(locator, "startMs"));
  const std::optional<std::uint64_t> span_end = time_of(member(locator, "endMs"));
  // Only segment times are compared. With segments a [0,1000] and b [1000,2500], a quote from a to
  // b needs the locator at startMs 0 and endMs 2500, whatever the offsets are.
  return time_of(member((*raw)[*first], "startMs")) == span_start &&
         time_of(member((*raw)[*last], "endMs")) == span_end;
}

std::optional<std::uint64_t> quote_offset(const json::Value& quote, std::string_view name) {
  const std::optional<std::uint64_t> offset = time_of(member(quote, name));
  if (!offset || *offset > kMaxQuoteOffset) return std::nullopt;
  return offset;
}

bool valid_quote(const json::Value& quote) {
  const std::optional<std::string_view> start_id = evidence_id(member(quote, "startId"));
  const std::optional<std::string_view> end_id = evidence_id(member(quote, "endId"));
  const std::optional<std::uint64_t> start_offset = quote_offset(quote, "startOffset");
  const std::optional<std::uint64_t> end_offset = quote_offset(quote, "endOffset");
  if (!evidence_id(member(quote, "transcriptId")) || !start_id || !end_id || !start_offset ||
      !end_offset) {
    return false;
  }
  // Within one segment the offsets must strictly increase, so 5 to 5 fails. Across different
  // segments any pair of offsets passes.
  return *start_id != *end_id || *start_offset < *end_offset;
}

// Steps up to the frame and quote: kind, asset, span and track.
bool valid_span(const json::Value& revision, const json::Value& locator) {
  if (!audio_or_video(revision) || !json_lookup::is_string(member(locator, "kind"), "media")) {
    return false;
  }
  const json::Value* asset_hash = member(locator, "assetHash");
  const std::optional<std::string_view> revision_hash = string_of(member(revision, "mediaHash"));
  // The locator must point at this revision's own media: its assetHash must be a valid hash equal
  // to the revision's mediaHash.
  if (!media_hash(asset_hash) || !revision_hash || *string_of(asset_hash) != *revision_hash) {
    return false;
  }
  const std::optional<std::uint64_t> start = time_of(member(locator, "startMs"));
  if (!start) return false;
  // endMs is optional here; when present it must exceed startMs.
  if (const json::Value* end = member(locator, "endMs")) {
    const std::optional<std::uint64_t> end_ms = time_of(end);
    if (!end_ms || *end_ms <= *start) return false;
  }
  return absent_or_track(locator);
}

}  // namespace

bool valid(const json::Value& revision, const EntityMap& map) {
  // A revision with none of the four members passes whatever its kind. With any of them, the
  // revision must be audio or video.
  if (!present(revision, "transcripts") && !present(revision, "activeTranscripts") &&
      !present(revision, "mediaCaptures") && !present(revision, "derivedAudio")) {
    return true;
  }
  // Checks stop at the first failure. valid_captures() resolves quotes against transcripts that
  // valid_transcripts() has already accepted.
  return audio_or_video(revision) && valid_transcripts(revision) &&
         valid_active_transcripts(revision) && valid_captures(revision) &&
         valid_derived_audio(revision, map);
}

bool valid_locator(const json::Value& revision, const json::Value& locator) {
  if (!valid_span(revision, locator)) return false;
  const json::Value* quote = member(locator, "quote");
  // A frameHash marks a single video frame, so it is allowed only on video revisions, with no
  // endMs and no quote.
  if (const json::Value* frame_hash = member(locator, "frameHash")) {
    return media_hash(frame_hash) && json_lookup::is_string(member(revision, "kind"), "video") &&
           !present(locator, "endMs") && quote == nullptr;
  }
  if (quote == nullptr) return true;
  // A quote needs a span with endMs, and its shape is checked before quote_resolves() dereferences
  // its ids.
  return present(locator, "endMs") && valid_quote(*quote) &&
         quote_resolves(revision, locator, *quote);
}

}  // namespace mivora::media_evidence
