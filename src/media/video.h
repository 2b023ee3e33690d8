// Audio and video originals through the native media routines: probing their
// tracks, capturing a still frame as a new image original, and decoding one
// audio track into a WAV (stored as an original by audio extraction, read
// directly by waveforms).
//
// Originals carry no extension, so every call into the routines is made on a
// staged name: a hard link "source.<mp4|m4a|mov>" in a temporary folder inside
// the media folder (the same file system, so the link costs no copy),
// removed afterwards. Nothing is left behind on any path.
//
// Threads: any number of calls may run at once, each with its own staging
// folder and temporary file. The registry of running extractions has a lock
// held only to look up, insert or remove.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <mivora/json_fwd.h>
#include <mivora/result.h>

#include "media/media.h"

namespace mivora {

struct AudioTrack {
  std::int32_t id = 0;
  std::string language;
  std::uint32_t channels = 0;
  std::string codec;
  bool decodable = false;
  std::int64_t start_ms = 0;
  bool default_track = false;

  bool operator==(const AudioTrack&) const = default;
};

struct VideoInfo {
  std::uint64_t duration_ms = 0;
  bool video = false;
  std::vector<AudioTrack> audio;

  bool operator==(const VideoInfo&) const = default;
};

struct VideoStill {
  std::string hash;
  std::string mime;
  std::uint64_t ms = 0;
};

json::Value to_json(const VideoInfo& info);
json::Value to_json(const VideoStill& still);

namespace video {

inline constexpr std::uint64_t kSyncedExtractionBudget = 67'108'864;
inline constexpr std::uint64_t kLocalExtractionBudget = 1'073'741'824;
inline constexpr std::uint64_t kMaxStillTimeUs = 604'800'000'000;  // seven days
inline constexpr std::uint64_t kMaxPosterBytes = 262'144;
inline constexpr std::uint64_t kMaxFrameBytes = 5'242'880;

// The staged link's extension for a media type: "mp4", "m4a" or "mov".
Result<std::string_view, std::string> extension(std::string_view mime);

// Reads the native probe's JSON strictly: every key present, every value of
// its exact type.
std::optional<VideoInfo> parse_probe(std::string_view text);

Result<VideoInfo, std::string> probe(const MediaStore& media, const std::string& hash, const std::string& mime);

// Stores the frame at `time_us` as a PNG (or, with `preview`, a small JPEG).
Result<VideoStill, std::string> capture_still(const MediaStore& media, const std::string& hash,
                                              const std::string& mime, std::uint64_t time_us, bool preview);

// A decoded track: a complete 32-bit float WAV of at most the budget,
// deleted when this ends.
class DecodedWav {
 public:
  explicit DecodedWav(platform::files::TempFile file) : file_(std::move(file)) {}
  const std::filesystem::path& path() const { return file_.path(); }

 private:
  platform::files::TempFile file_;
};

Result<DecodedWav, std::string> decode(const MediaStore& media, const std::string& hash, const std::string& mime,
                                       std::int32_t track, std::uint64_t budget, const std::atomic<bool>& cancel);

// The decoded track as an open file whose name is already gone.
Result<platform::files::File, std::string> decode_to_open_file(const MediaStore& media, const std::string& hash,
                                                               const std::string& mime, std::int32_t track);

}  // namespace video

// The running audio extractions, one cancel flag per hash and track.
class Extractions {
 public:
  // Decodes the track and stores it as a WAV original, within the budget
  // that the sync binding allows (asked through `is_sync_bound`).
  Result<MediaRef, std::string> extract(const MediaStore& media, const std::string& hash, const std::string& mime,
                                        std::int32_t track,
                                        const std::function<Result<bool, std::string>()>& is_sync_bound);
  // Asks a running extraction to stop; nothing when none runs.
  Result<void, std::string> cancel(const std::string& hash, std::int32_t track);

 private:
  static std::string key(const std::string& hash, std::int32_t track);

  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<std::atomic<bool>>> running_;
};

}  // namespace mivora
