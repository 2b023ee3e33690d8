// The accessibility record of an audio or video revision: a plain transcript
// and, for video, closed captions in one language.
//
// Contract:
//   - Pure checks of JSON values: they answer, never repair, never fail, and
//     read nothing but their arguments; any thread may call them.
//   - Cue times must be written in JSON integer notation (1000.0 is refused).
//   - Sizes of texts count UTF-8 bytes; a string that is not valid UTF-8 (only
//     possible for values built in code) never passes.
//   - One pass over the cues with early exit; nothing is allocated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "mivora/json_fwd.h"

namespace mivora::media_accessibility {

inline constexpr std::size_t kMaxTranscriptBytes = 262'144;
inline constexpr std::size_t kMaxCues = 3'000;
inline constexpr std::uint64_t kMaxCueEndMs = 3'600'000'000;  // 1,000 hours
inline constexpr std::size_t kMaxCueTextBytes = 262'144;      // all cues together

// True when the revision has no "accessibility", or has one for its "kind":
// an object of audio or video holding "transcript" (a text of at most
// kMaxTranscriptBytes), "captions" or both and nothing else, where captions
// are allowed on video only and are exactly {"language", "cues"}: a valid
// language tag and 1 to kMaxCues cues {"startMs", "endMs", "text"} (nothing
// more), starting in non-decreasing order, each ending after its start and by
// kMaxCueEndMs, each text made of lines split at LF that are neither empty
// nor only spaces and tabs, holding no CR and no NUL, all texts together at
// most kMaxCueTextBytes.
bool valid(const json::Value& revision);

// True for a tag of "-"-separated parts: a first part of 2 to 8 ASCII letters,
// then 0 to 4 parts of 1 to 8 ASCII letters or digits, in any letter case.
bool valid_language(std::string_view text);

}  // namespace mivora::media_accessibility
