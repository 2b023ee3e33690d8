// Waveforms for the players: at most 1,024 peaks (0 to 1) across a whole
// recording and its duration, computed in one streaming pass over the
// decoded audio of an audio original, or of one audio track of a video
// original, and kept in two in-memory caches for the life of the process.
//
// Threads: each cache has its own lock, held across the whole computation of
// a missing entry, so a second request for it waits and then finds it. A
// computation that ends by an exception breaks its cache for good.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <mivora/json_fwd.h>
#include <mivora/result.h>

#include "platform/files.h"

namespace mivora {

class MediaStore;

struct Waveform {
  std::vector<float> peaks;
  double seconds = 0.0;

  bool operator==(const Waveform&) const = default;
};
// {"peaks", "seconds"}.
json::Value to_json(const Waveform& waveform);

namespace waveform {

inline constexpr std::size_t kMaxPeaks = 1024;
inline constexpr std::size_t kCacheEntries = 48;

// The running peaks of one pass: a fixed array whose buckets double in width
// whenever the recording outgrows it, so memory never grows with its length.
// Buckets start one frame wide, or wide enough for `declared_frames` to fill
// at most kMaxPeaks of them.
class PeakBuckets {
 public:
  explicit PeakBuckets(std::uint64_t declared_frames);
  // One frame: a sample per channel.
  void add_frame(std::span<const float> samples);
  std::uint64_t frames() const { return frames_; }
  std::vector<float> peaks() const;

 private:
  void halve();

  std::array<float, kMaxPeaks> peaks_{};
  std::uint64_t width_;
  std::uint64_t frames_ = 0;
};

// Why a decode failed; every one is shown as the same sentence.
enum class DecodeFailure { Unsupported, EmptyAudio };

// The peaks of the default audio track of an open file, from its position.
Result<Waveform, DecodeFailure> decode(platform::files::File& file);

}  // namespace waveform

class Waveforms {
 public:
  using ExtractTrack = std::function<Result<platform::files::File, std::string>(
      const MediaStore& media, const std::string& hash, const std::string& mime, std::int32_t track)>;

  // `extract_track` decodes one track of a video original to an open WAV
  // file whose name is already gone.
  explicit Waveforms(ExtractTrack extract_track);

  // The waveform of an audio original (no track), or of track `track` of a
  // video original of type `mime`; a failure is the text the page shows.
  Result<Waveform, std::string> load(const MediaStore& media, const std::string& hash,
                                     std::optional<std::int32_t> track, std::optional<std::string> mime);

 private:
  template <typename Key, typename Compute>
  Result<Waveform, std::string> cached(std::mutex& mutex, bool& broken, std::map<Key, Waveform>& entries,
                                       const Key& key, Compute compute);

  ExtractTrack extract_track_;
  std::mutex audio_mutex_;
  bool audio_broken_ = false;
  std::map<std::string, Waveform> audio_;
  std::mutex video_mutex_;
  bool video_broken_ = false;
  std::map<std::pair<std::string, std::int32_t>, Waveform> video_;
};

}  // namespace mivora
