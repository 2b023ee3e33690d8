/*
 * Turns workspace materials into searchable text and queries into lowercase terms. indexed_text
 * gathers string values of a material and its revision, in a fixed order, as borrowed pieces
 * joined by newlines, then appends the body or the rich text's plain text. terms and words both
 * use for_each_run to split text into maximal runs of alphabetic or numeric code points, and
 * lowercase each run with ICU's root-locale mapping. terms also enforces length and count limits
 * and drops repeats, while words keeps every run.
 */
#include "mivora/search.h"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <limits>

#include "mivora/json_lookup.h"
#include "mivora/rich_text.h"
#include "mivora/text.h"

namespace mivora::search {
namespace {

using json_lookup::member;

// The root locale: no language tailoring, so a Turkish or Lithuanian
// default locale of the process never changes what a query matches.
constexpr const char* kRootLocale = "";
constexpr std::uint32_t kNoCaseMapOptions = 0;
// A newline is not alphanumeric, so no word spans two pieces.
constexpr char kPieceSeparator = '\n';

// ---- Terms ----------------------------------------------------------------

bool is_alphanumeric(char32_t code_point) {
  const auto value = static_cast<UChar32>(code_point);
  // A code point counts when ICU gives it the Alphabetic property or any Number category, so a
  // superscript two joins a run just as a digit does.
  return u_hasBinaryProperty(value, UCHAR_ALPHABETIC) || (U_GET_GC_MASK(value) & U_GC_N_MASK) != 0;
}

bool is_continuation_byte(char byte) {
  constexpr auto kContinuationMask = 0xC0;
  constexpr auto kContinuationTag = 0x80;
  return (static_cast<unsigned char>(byte) & kContinuationMask) == kContinuationTag;
}

// Code points of text known to be valid UTF-8.
std::size_t code_points_of_valid(std::string_view utf8) {
  // Counts one per non-continuation byte, so the two bytes of é count once; only valid UTF-8 gives
  // a true count.
  return static_cast<std::size_t>(std::count_if(
      utf8.begin(), utf8.end(), [](char byte) { return !is_continuation_byte(byte); }));
}

std::optional<std::size_t> code_points_of(std::string_view utf8) {
  std::size_t count = 0;
  // The first byte that starts no valid sequence, including one cut short at the end, refuses the
  // whole text; empty text has zero code points.
  while (!utf8.empty()) {
    const std::optional<text::CodePoint> code_point = text::decode_first(utf8);
    if (!code_point) return std::nullopt;
    ++count;
    utf8.remove_prefix(code_point->byte_length);
  }
  return count;
}

// Unicode's default full lowercase mapping of one run, taken as a whole so
// that the final-sigma rule sees the run's own end. ICU fails here only when
// it cannot allocate or the run exceeds its 2 GiB length limit.
std::optional<std::string> lowercase(std::string_view run) {
  // ICU takes int32_t lengths, so a longer run is refused before the casts below could wrap.
  if (run.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max()))
    return std::nullopt;
  std::string lowered;
  icu::StringByteSink<std::string> sink(&lowered, static_cast<int32_t>(run.size()));
  UErrorCode status = U_ZERO_ERROR;
  icu::CaseMap::utf8ToLower(kRootLocale, kNoCaseMapOptions,
                            icu::StringPiece(run.data(), static_cast<int32_t>(run.size())), sink,
                            nullptr, status);
  if (U_FAILURE(status)) return std::nullopt;
  return lowered;
}

// Calls `on_run` with each maximal run of alphanumeric code points, in
// order, until it answers false. A byte that starts no valid UTF-8 sequence
// ends a run like any separator.
template <class OnRun>
void for_each_run(std::string_view text, OnRun on_run) {
  std::size_t run_start = 0;
  std::size_t offset = 0;
  bool in_run = false;
  // Example: "ab, c" hands over "ab" when the comma is reached, then "c" from offset 4, which goes
  // out after the loop.
  while (offset < text.size()) {
    const std::optional<text::CodePoint> code_point = text::decode_first(text.substr(offset));
    const bool alphanumeric = code_point && is_alphanumeric(code_point->value);
    if (alphanumeric && !in_run) run_start = offset;
    // A run is handed over at the first non-alphanumeric code point after it; a false answer stops
    // the walk there.
    if (!alphanumeric && in_run && !on_run(text.substr(run_start, offset - run_start))) return;
    in_run = alphanumeric;
    // An undecodable byte advances the walk by one byte, so the loop never stalls on malformed
    // input.
    offset += code_point ? code_point->byte_length : 1;
  }
  if (in_run) on_run(text.substr(run_start));
}

// ---- Indexed text ---------------------------------------------------------

using Path = std::initializer_list<std::string_view>;

// A null start or any missing step gives nullptr; an empty path gives value back.
const json::Value* value_at(const json::Value* value, Path path) {
  for (const std::string_view name : path) {
    if (value == nullptr) return nullptr;
    value = member(*value, name);
  }
  return value;
}

const json::Value* array_at(const json::Value* value, Path path) {
  const json::Value* found = value_at(value, path);
  return found != nullptr && found->is_array() ? found : nullptr;
}

// Holds views into the JSON strings it is given, so those values must outlive every call to
// joined.
class Pieces {
 public:
  void take(const json::Value* value) {
    if (value != nullptr && value->is_string()) {
      pieces_.emplace_back(value->get_ref<const std::string&>());
    }
  }

  void take_each(const json::Value* from, Path array_path, std::string_view name) {
    const json::Value* entries = array_at(from, array_path);
    if (entries == nullptr) return;
    for (const json::Value& entry : *entries) take(member(entry, name));
  }

  bool empty() const { return pieces_.empty(); }

  std::string joined() const {
    // Reserves the exact length: the piece bytes plus one separator per gap, so "ab" and "c"
    // reserve 2 + 1 + 1 = 4 bytes for "ab\nc".
    std::size_t size = pieces_.empty() ? 0 : pieces_.size() - 1;
    for (const std::string_view piece : pieces_) size += piece.size();
    std::string text;
    text.reserve(size);
    for (std::size_t index = 0; index < pieces_.size(); ++index) {
      if (index > 0) text += kPieceSeparator;
      text += pieces_[index];
    }
    return text;
  }

 private:
  std::vector<std::string_view> pieces_;
};

// A member of a material or revision, or a member of that member.
struct Field {
  std::string_view outer;
  std::string_view inner = {};
};

const json::Value* value_at(const json::Value* value, Field field) {
  if (field.inner.empty()) return value_at(value, {field.outer});
  return value_at(value, {field.outer, field.inner});
}

// Table order is the order in which values appear in the indexed text; non-string values are
// skipped.
constexpr Field kMaterialFields[] = {
    {"role"},
    {"researchRole"},
    {"locator"},
    {"url"},
    {"filename"},
    {"color"},
    {"linkPreview", "site"},
    {"linkPreview", "description"},
    {"origin", "imageUrl"},
    {"origin", "pageUrl"},
    {"origin", "attribution"},
    {"sourceMetadata", "author"},
    {"sourceMetadata", "publisher"},
    {"sourceMetadata", "published"},
    {"credit", "author"},
    {"evidence", "selectedText"},
    {"evidence", "interpretation"},
};

constexpr Field kRevisionFields[] = {
    {"title"},
    {"text"},
    {"accessibility", "transcript"},
    {"originalUrl"},
    {"filename"},
    {"metadata", "author"},
    {"metadata", "publisher"},
    {"metadata", "published"},
};

// A transcript is active when any entry of active_transcripts equals its id under json::equal; a
// transcript with no id is inactive.
bool is_active_transcript(const json::Value& transcript, const json::Value& active_transcripts) {
  const json::Value* id = member(transcript, "id");
  if (id == nullptr) return false;
  return std::any_of(active_transcripts.begin(), active_transcripts.end(),
                     [id](const json::Value& active_id) { return json::equal(active_id, *id); });
}

// What a segment shows: the transcript's edit for it when that is a string,
// else its own text.
const json::Value* segment_text(const json::Value& transcript, const json::Value& segment) {
  const json::Value* id = member(segment, "id");
  if (id != nullptr && id->is_string()) {
    // The segment id names a member of the transcript's edits object; an edit that is absent or
    // not a string falls back to the segment's own text.
    const json::Value* edit = value_at(&transcript, {"edits", id->get_ref<const std::string&>()});
    if (edit != nullptr && edit->is_string()) return edit;
  }
  return member(segment, "text");
}

void take_active_transcripts(const json::Value* revision, Pieces& pieces) {
  const json::Value* active_transcripts = value_at(revision, {"activeTranscripts"});
  const json::Value* transcripts = array_at(revision, {"transcripts"});
  // Unless the activeTranscripts object and the transcripts array are both present, no transcript
  // text is indexed.
  if (active_transcripts == nullptr || !active_transcripts->is_object() || transcripts == nullptr) {
    return;
  }
  for (const json::Value& transcript : *transcripts) {
    if (!is_active_transcript(transcript, *active_transcripts)) continue;
    const json::Value* segments = array_at(&transcript, {"raw"});
    if (segments == nullptr) continue;
    for (const json::Value& segment : *segments) pieces.take(segment_text(transcript, segment));
  }
}

}  // namespace

std::string serialize(const Hit& hit) {
  return "{\"id\":" + json::serialize(hit.id) + ",\"title\":" + json::serialize(hit.title) +
         ",\"kind\":" + json::serialize(hit.kind) + ",\"snippet\":" + json::serialize(hit.snippet) +
         "}";
}

void to_json(json::Value& value, const Hit& hit) {
  value = json::Value{
      {"id", hit.id}, {"title", hit.title}, {"kind", hit.kind}, {"snippet", hit.snippet}};
}

// revision may be null; every lookup through it then yields nothing.
std::string indexed_text(const json::Value& material, const json::Value* revision) {
  Pieces pieces;
  for (const Field& field : kMaterialFields) pieces.take(value_at(&material, field));
  for (const Field& field : kRevisionFields) pieces.take(value_at(revision, field));
  pieces.take_each(revision, {"accessibility", "captions", "cues"}, "text");
  pieces.take_each(&material, {"items"}, "text");
  take_active_transcripts(revision, pieces);
  pieces.take_each(revision, {"pdfHighlights"}, "text");

  const json::Value* rich_text = member(material, "richText");
  // Valid rich text replaces body; body is read only when richText is absent or fails
  // rich_text::valid.
  if (rich_text == nullptr || !rich_text::valid(*rich_text)) {
    pieces.take(member(material, "body"));
    return pieces.joined();
  }
  // The rich text's plain text is the only piece not borrowed: it is
  // written straight after the others instead of into a text of its own.
  std::string text = pieces.joined();
  // Pieces "A" and "B" with plain text "P" give "A\nB\nP"; with no pieces the text is just "P".
  if (!pieces.empty()) text += kPieceSeparator;
  rich_text::plain_text::append(rich_text->at("doc"), text);
  return text;
}

std::optional<std::vector<std::string>> terms(std::string_view query) {
  // Byte length, UTF-8 validity and code point count are all checked before any case mapping;
  // invalid UTF-8 refuses the query rather than being split on.
  if (query.size() > kMaxQueryBytes) return std::nullopt;
  const std::optional<std::size_t> query_code_points = code_points_of(query);
  if (!query_code_points || *query_code_points > kMaxQueryCodePoints) return std::nullopt;

  std::vector<std::string> found;
  bool refused = false;
  for_each_run(query, [&](std::string_view run) {
    std::optional<std::string> term = lowercase(run);
    // The term is measured after mapping, since lowercasing can change its length.
    if (!term || code_points_of_valid(*term) > kMaxTermCodePoints) {
      refused = true;
      return false;
    }
    // A repeated term is kept once, in first-seen order, so "Cat CAT dog" gives "cat" and "dog",
    // and only distinct terms count toward kMaxTerms.
    if (std::find(found.begin(), found.end(), *term) == found.end())
      found.push_back(std::move(*term));
    // One term too many already decides the refusal; the rest need no walk.
    refused = found.size() > kMaxTerms;
    return !refused;
  });
  if (refused) return std::nullopt;
  return found;
}

// Keeps every run in order, repeats included, with no limits; a run that ICU cannot lowercase is
// silently dropped.
std::vector<std::string> words(std::string_view text) {
  std::vector<std::string> found;
  for_each_run(text, [&](std::string_view run) {
    std::optional<std::string> word = lowercase(run);
    if (word) found.push_back(std::move(*word));
    return true;
  });
  return found;
}

}  // namespace mivora::search
