/*
 * Checks the optional "accessibility" record of a media revision: a transcript string and, for
 * video only, a captions object holding a language tag and a list of timed cues. valid() is the
 * entry point and hands captions to valid_captions(). valid_captions() walks the cues through
 * valid_cue(), carrying the previous start and a running byte total between calls. Each cue's text
 * must pass valid_cue_text(). valid_language() is public and also checks the captions language.
 */
#include "mivora/media_accessibility.h"

#include <algorithm>
#include <initializer_list>
#include <optional>

#include "evidence_values.h"
#include "mivora/json_lookup.h"
#include "mivora/text.h"

namespace mivora::media_accessibility {
namespace {

using json_lookup::member;
using json_lookup::string_of;

constexpr std::size_t kMinPrimaryTagLength = 2;
constexpr std::size_t kMaxTagPartLength = 8;
constexpr std::size_t kMaxFurtherTagParts = 4;
constexpr std::size_t kCaptionsKeyCount = 2;
constexpr std::size_t kCueKeyCount = 3;

bool ascii_letter(char character) {
  return (character >= 'A' && character <= 'Z') || (character >= 'a' && character <= 'z');
}

bool ascii_letter_or_digit(char character) {
  return ascii_letter(character) || (character >= '0' && character <= '9');
}

bool valid_utf8(std::string_view text) { return text::utf16_length(text).has_value(); }

// Every key must be one of names, but names may be missing, so an empty object passes here and
// callers test emptiness or size themselves.
bool only_keys(const json::Value& record, std::initializer_list<std::string_view> names) {
  for (const auto& entry : record.items()) {
    if (std::ranges::find(names, std::string_view(entry.key())) == names.end()) return false;
  }
  return true;
}

// Each line between LFs holds something besides spaces and tabs.
bool valid_cue_lines(std::string_view text) {
  // Lines are split on LF only. An empty text, a trailing LF (its last line is empty) or a line of
  // only spaces and tabs fails, so "a\n" and "a\n \nb" are refused while "a\n b" passes.
  while (true) {
    const std::size_t line_end = text.find('\n');
    const std::string_view line = text.substr(0, line_end);
    if (line.find_first_not_of(" \t") == std::string_view::npos) return false;
    if (line_end == std::string_view::npos) return true;
    text.remove_prefix(line_end + 1);
  }
}

bool valid_cue_text(std::string_view text) {
  return text.find('\r') == std::string_view::npos && text.find('\0') == std::string_view::npos &&
         valid_cue_lines(text) && valid_utf8(text);
}

// The cue's start when the cue is valid after a cue that started at
// `previous_start`, adding its text's bytes to `text_bytes`.
std::optional<std::uint64_t> valid_cue(const json::Value& cue, std::uint64_t previous_start,
                                       std::size_t& text_bytes) {
  // Exactly three members are allowed, and all three names are required below, so no other member
  // can be present.
  if (!cue.is_object() || cue.size() != kCueKeyCount) return std::nullopt;
  const json::Value* start = member(cue, "startMs");
  const json::Value* end = member(cue, "endMs");
  const std::optional<std::string_view> text = string_of(member(cue, "text"));
  if (start == nullptr || end == nullptr || !text) return std::nullopt;
  const std::optional<std::uint64_t> start_ms = json_lookup::non_negative_integer(*start);
  const std::optional<std::uint64_t> end_ms = json_lookup::non_negative_integer(*end);
  // Starts may repeat but never go back, and cues may overlap: after a cue at 500, a cue at 500
  // passes and one at 400 fails. The end must exceed the start, so a zero-length cue fails.
  if (!start_ms || !end_ms || *start_ms < previous_start || *end_ms <= *start_ms ||
      *end_ms > kMaxCueEndMs || !valid_cue_text(*text)) {
    return std::nullopt;
  }
  text_bytes += text->size();
  return start_ms;
}

bool valid_captions(const json::Value& captions) {
  if (!captions.is_object() || captions.size() != kCaptionsKeyCount) return false;
  const std::optional<std::string_view> language = string_of(member(captions, "language"));
  const json::Value* cues = member(captions, "cues");
  if (!language || !valid_language(*language) || cues == nullptr || !cues->is_array() ||
      cues->empty() || cues->size() > kMaxCues) {
    return false;
  }
  std::uint64_t previous_start = 0;
  std::size_t text_bytes = 0;
  for (const json::Value& cue : *cues) {
    const std::optional<std::uint64_t> start = valid_cue(cue, previous_start, text_bytes);
    // The byte total grows across cues and is compared after each one, so the limit covers all cue
    // text together.
    if (!start || text_bytes > kMaxCueTextBytes) return false;
    previous_start = *start;
  }
  return true;
}

}  // namespace

bool valid(const json::Value& revision) {
  const json::Value* record = member(revision, "accessibility");
  if (record == nullptr) return true;
  const json::Value* kind = member(revision, "kind");
  const bool video = json_lookup::is_string(kind, "video");
  if (!record->is_object() || record->empty() || !only_keys(*record, {"transcript", "captions"}) ||
      !(video || json_lookup::is_string(kind, "audio"))) {
    return false;
  }
  if (const json::Value* transcript = member(*record, "transcript")) {
    if (!transcript->is_string()) return false;
    const auto& text = transcript->get_ref<const std::string&>();
    if (text.size() > kMaxTranscriptBytes || !valid_utf8(text)) return false;
  }
  const json::Value* captions = member(*record, "captions");
  // Captions are allowed only on video revisions; an audio revision carrying captions fails.
  return captions == nullptr || (video && valid_captions(*captions));
}

bool valid_language(std::string_view text) {
  // Parts are split on '-'. The first must be 2 to 8 ASCII letters, and each later part 1 to 8
  // letters or digits. "en-US" passes; "e", "en-" and "" fail.
  std::size_t part_index = 0;
  while (true) {
    const std::size_t part_end = text.find('-');
    const std::string_view part = text.substr(0, part_end);
    const bool primary = part_index == 0;
    const std::size_t min_length = primary ? kMinPrimaryTagLength : 1;
    if (part.size() < min_length || part.size() > kMaxTagPartLength ||
        !std::ranges::all_of(part, primary ? ascii_letter : ascii_letter_or_digit)) {
      return false;
    }
    if (part_end == std::string_view::npos) return true;
    // The count rises before each further part is read, so "en-a-b-c-d" (four further parts)
    // passes and a fifth part fails.
    if (++part_index > kMaxFurtherTagParts) return false;
    text.remove_prefix(part_end + 1);
  }
}

}  // namespace mivora::media_accessibility
