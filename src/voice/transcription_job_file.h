// The record of one transcription job and its file, "<id>.json" in the
// transcription folder: compact JSON with the keys in their declared order,
// written atomically through the file layer and read back strictly (a key
// of the wrong type refuses the record; optional keys default).
//
// Contract: pure functions, callable from any thread; `parse_job` takes
// any bytes (files are read back from disk) and never throws.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <mivora/json_fwd.h>

#include "voice/asr_segment.h"
#include "platform/files.h"

namespace mivora::asr {

inline constexpr std::string_view kJobFileExtension = ".json";
// Far above the result of any recording the media library can hold.
inline constexpr std::uint64_t kMaxJobFileBytes = 67'108'864;

enum class JobState { Queued, Preparing, Running, Finished, Failed, Canceled, Interrupted };

std::string_view state_name(JobState state);
bool is_active(JobState state);

struct Job {
  std::string id;
  std::string revision;
  std::string hash;
  std::string mime;
  std::optional<std::uint32_t> track;
  JobState state = JobState::Queued;
  bool cancel_requested = false;
  std::uint64_t processed_ms = 0;
  std::optional<std::uint64_t> duration_ms;
  std::optional<std::vector<Segment>> segments;
  std::optional<std::string> error;

  bool operator==(const Job&) const = default;
};

// The job file's text: compact JSON, keys in their declared order, absent
// values as null.
std::string job_json(const Job& job);
json::Value to_json(const Job& job);
// Reads a job file's text; none for anything that is not a job record.
std::optional<Job> parse_job(std::string_view text);

// The lower-case hyphenated spelling of a hyphenated UUID in either case.
std::optional<std::string> canonical_uuid(std::string_view text);

// Writes "<id>.json" in `folder` atomically; `job.id` must be canonical.
platform::files::IoResult<void> write_job(const std::filesystem::path& folder, const Job& job);

}  // namespace mivora::asr
