/*
 * Turns a Job into the text of its file and back, and writes that text to disk. job_json builds
 * the string by hand so the keys keep a fixed order, and uses the JSON library only to quote
 * strings; to_json reparses that text. parse_job reads the six required keys, maps the state name
 * through the same table that state_name uses, then read_optional_fields fills the rest and
 * refuses any key of the wrong type. canonical_uuid checks ids, and write_job writes through a
 * synced temporary file that is renamed to <id>.json.
 */
#include "voice/transcription_job_file.h"

#include <array>
#include <limits>
#include <span>
#include <utility>

#include <mivora/json.h>

namespace mivora::asr {

namespace files = platform::files;

namespace {

// Eight, four, four, four and twelve hex digits make 32, plus four hyphens.
constexpr std::size_t kUuidTextLength = 36;

// One table serves both directions, so a name written by state_name always parses back to the same
// state.
constexpr std::array<std::pair<JobState, std::string_view>, 7> kStateNames{{
    {JobState::Queued, "queued"},
    {JobState::Preparing, "preparing"},
    {JobState::Running, "running"},
    {JobState::Finished, "finished"},
    {JobState::Failed, "failed"},
    {JobState::Canceled, "canceled"},
    {JobState::Interrupted, "interrupted"},
}};

std::optional<JobState> state_named(std::string_view name) {
  for (const auto& [state, text] : kStateNames) {
    if (text == name) return state;
  }
  return std::nullopt;
}

// Hyphen offsets in the 36-character form, after the groups of 8, 4, 4 and 4 digits.
bool is_hyphen_position(std::size_t index) { return index == 8 || index == 13 || index == 18 || index == 23; }

// Digits, lowercase letters and hyphens pass through unchanged.
char lower_hex(char digit) {
  if (digit >= 'A' && digit <= 'F') return static_cast<char>(digit - 'A' + 'a');
  return digit;
}

bool is_hex(char digit) {
  return (digit >= '0' && digit <= '9') || (digit >= 'a' && digit <= 'f') || (digit >= 'A' && digit <= 'F');
}

// Serializing a JSON string value gives the text quoted and escaped, ready to splice into the
// hand-built record.
std::string json_text(std::string_view text) { return json::serialize(json::Value(std::string(text))); }

template <typename T>
std::string number_or_null(const std::optional<T>& value) {
  // An empty optional becomes the literal null; a value is written as a decimal number.
  return value ? std::to_string(*value) : "null";
}

std::string segment_json(const Segment& segment) {
  return R"({"id":)" + json_text(segment.id) + R"(,"startMs":)" + std::to_string(segment.start_ms) +
         R"(,"endMs":)" + std::to_string(segment.end_ms) + R"(,"text":)" + json_text(segment.text) + "}";
}

// No vector gives null and an empty vector gives [], so the two stay distinct and parse back as
// they were.
std::string segments_json(const std::optional<std::vector<Segment>>& segments) {
  if (!segments) return "null";
  std::string text = "[";
  for (const Segment& segment : *segments) {
    // A comma goes before every segment but the first, which is detected by the text holding more
    // than the opening bracket.
    if (text.size() > 1) text += ",";
    text += segment_json(segment);
  }
  return text + "]";
}

// Reading a job file: a present key of the wrong type refuses the record,
// an absent or null optional key takes its default.
const json::Value* member(const json::Value& object, std::string_view key) {
  auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

std::optional<std::string> required_text(const json::Value& object, std::string_view key) {
  const json::Value* value = member(object, key);
  if (!value || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

std::optional<std::uint64_t> required_count(const json::Value& object, std::string_view key) {
  const json::Value* value = member(object, key);
  if (!value || !value->is_number_unsigned()) return std::nullopt;
  return value->get<std::uint64_t>();
}

// A missing key and an explicit null are treated alike, which matches how job_json writes an empty
// optional.
bool is_absent(const json::Value* value) { return !value || value->is_null(); }

// One malformed item refuses the whole list. Ids and times are taken as written, without checking
// order, numbering or start before end.
std::optional<std::vector<Segment>> read_segments(const json::Value& list) {
  std::vector<Segment> segments;
  for (const json::Value& item : list) {
    if (!item.is_object()) return std::nullopt;
    auto id = required_text(item, "id");
    auto start = required_count(item, "startMs");
    auto end = required_count(item, "endMs");
    auto text = required_text(item, "text");
    if (!id || !start || !end || !text) return std::nullopt;
    segments.push_back(Segment{std::move(*id), *start, *end, std::move(*text)});
  }
  return segments;
}

bool read_optional_fields(const json::Value& object, Job& job) {
  const json::Value* cancel = member(object, "cancelRequested");
  if (!is_absent(cancel)) {
    if (!cancel->is_boolean()) return false;
    job.cancel_requested = cancel->get<bool>();
  }
  const json::Value* track = member(object, "track");
  if (!is_absent(track)) {
    // A track above the 32-bit range refuses the record instead of being truncated.
    if (!track->is_number_unsigned() || track->get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max()) {
      return false;
    }
    job.track = static_cast<std::uint32_t>(track->get<std::uint64_t>());
  }
  const json::Value* duration = member(object, "durationMs");
  if (!is_absent(duration)) {
    if (!duration->is_number_unsigned()) return false;
    job.duration_ms = duration->get<std::uint64_t>();
  }
  const json::Value* segments = member(object, "segments");
  if (!is_absent(segments)) {
    if (!segments->is_array()) return false;
    job.segments = read_segments(*segments);
    if (!job.segments) return false;
  }
  const json::Value* error = member(object, "error");
  if (!is_absent(error)) {
    if (!error->is_string()) return false;
    job.error = error->get<std::string>();
  }
  return true;
}

}  // namespace

// A linear search over the seven table entries; the fallback name is reached only by a value
// outside them.
std::string_view state_name(JobState state) {
  for (const auto& [known, text] : kStateNames) {
    if (known == state) return text;
  }
  return "failed";
}

// Queued, Preparing and Running are the states before a job ends; the other four record how it
// ended.
bool is_active(JobState state) {
  return state == JobState::Queued || state == JobState::Preparing || state == JobState::Running;
}

// Fields follow the struct's order. cancelRequested is always a boolean and processedMs always a
// number, while the optionals may be null.
std::string job_json(const Job& job) {
  return R"({"id":)" + json_text(job.id) + R"(,"revision":)" + json_text(job.revision) + R"(,"hash":)" + json_text(job.hash) +
         R"(,"mime":)" + json_text(job.mime) + R"(,"track":)" + number_or_null(job.track) + R"(,"state":)" +
         json_text(state_name(job.state)) + R"(,"cancelRequested":)" + (job.cancel_requested ? "true" : "false") +
         R"(,"processedMs":)" + std::to_string(job.processed_ms) + R"(,"durationMs":)" +
         number_or_null(job.duration_ms) + R"(,"segments":)" + segments_json(job.segments) + R"(,"error":)" +
         (job.error ? json_text(*job.error) : "null") + "}";
}

// The value comes from the same text that is written to disk; if that text fails to parse, the
// result is null.
json::Value to_json(const Job& job) {
  auto value = json::parse(job_json(job));
  return value ? std::move(value).value() : json::Value(nullptr);
}

// All six required keys are read before any of them is checked, then the state name is looked up;
// only after that are the optional keys read onto the job.
std::optional<Job> parse_job(std::string_view text) {
  auto parsed = json::parse(text);
  if (!parsed || !parsed.value().is_object()) return std::nullopt;
  const json::Value& object = parsed.value();
  auto id = required_text(object, "id");
  auto revision = required_text(object, "revision");
  auto hash = required_text(object, "hash");
  auto mime = required_text(object, "mime");
  auto state = required_text(object, "state");
  auto processed = required_count(object, "processedMs");
  if (!id || !revision || !hash || !mime || !state || !processed) return std::nullopt;
  auto known_state = state_named(*state);
  if (!known_state) return std::nullopt;
  // The initializers follow Job's member order: track, duration, segments and error start empty,
  // and cancel_requested starts false.
  Job job{std::move(*id), std::move(*revision), std::move(*hash), std::move(*mime), std::nullopt, *known_state,
          false, *processed, std::nullopt, std::nullopt, std::nullopt};
  if (!read_optional_fields(object, job)) return std::nullopt;
  return job;
}

// Checks the length of 36, hyphens at offsets 8, 13, 18 and 23 and hex digits everywhere else,
// lowering letters as it goes. For example, ABCDEF01-2345-6789-ABCD-EF0123456789 comes back in
// lower case; any other character at any position refuses the text.
std::optional<std::string> canonical_uuid(std::string_view text) {
  if (text.size() != kUuidTextLength) return std::nullopt;
  std::string canonical;
  for (std::size_t index = 0; index < text.size(); ++index) {
    if (is_hyphen_position(index)) {
      if (text[index] != '-') return std::nullopt;
    } else if (!is_hex(text[index])) {
      return std::nullopt;
    }
    canonical.push_back(lower_hex(text[index]));
  }
  return canonical;
}

// The temporary file sits in the target folder and is synced before persist_replacing renames it
// over <id>.json, so a reader sees either the previous record or the new one in full. The first
// failing step's error is returned unchanged.
files::IoResult<void> write_job(const std::filesystem::path& folder, const Job& job) {
  auto temporary = files::TempFile::create(folder);
  if (!temporary) return err(temporary.error());
  const std::string text = job_json(job);
  std::span bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  if (auto wrote = temporary.value().write(bytes); !wrote) return wrote;
  if (auto synced = temporary.value().sync(); !synced) return synced;
  return temporary.value().persist_replacing(folder / (job.id + std::string(kJobFileExtension)));
}

}  // namespace mivora::asr
