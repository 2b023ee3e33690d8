/*
 * Computes waveforms and caches them. `decode` streams frames from the platform decoder into
 * `PeakBuckets`, which keeps at most kMaxPeaks running maxima by doubling bucket width, and
 * divides the frame count by the sample rate of the last buffer with channels to get the duration.
 * `Waveforms::load` picks one of two caches, keyed by hash for audio originals or by hash and
 * track for video tracks. It hands `cached` a lambda that opens or extracts the file and decodes
 * it. `cached` stores only successes and returns every failure as the text the page shows.
 */
#include "media/waveform.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <mivora/json.h>

#include "media/media.h"
#include "platform/audio_decoder.h"

namespace mivora {

namespace {

namespace decoder = platform::audio_decoder;
// `halve` folds the kMaxPeaks buckets in pairs into this many, for example 1,024 into 512.
constexpr std::size_t kHalfPeaks = waveform::kMaxPeaks / 2;
constexpr std::string_view kUnavailableText = "Waveform unavailable.";
constexpr std::string_view kUnsupportedText = "Waveform unavailable for this audio format.";
constexpr std::string_view kMissingFormatText = "The video format is missing.";
constexpr std::string_view kMissingOriginalText = "The original file is missing.";

std::string owned_waveform_text(std::string_view view) { return std::string(view); }

}  // namespace

json::Value to_json(const Waveform& waveform) {
  json::Value peaks = json::Value::array();
  for (float peak : waveform.peaks) peaks.push_back(static_cast<double>(peak));
  return json::Value{{"peaks", std::move(peaks)}, {"seconds", waveform.seconds}};
}

namespace waveform {

PeakBuckets::PeakBuckets(std::uint64_t declared_frames)
    : width_(declared_frames <= kMaxPeaks ? 1 : (declared_frames + kMaxPeaks - 1) / kMaxPeaks) {}

void PeakBuckets::add_frame(std::span<const float> samples) {
  // Runs before the write whenever this frame's bucket would be past the end. At width 1, frame
  // 1,024 triggers it, the width becomes 2, and the frame lands in bucket 512.
  if (frames_ / width_ >= kMaxPeaks) halve();
  float loudest = 0.0F;
  for (float sample : samples) {
    // NaN samples are skipped. Since `loudest` starts at 0, an all-NaN or silent frame adds 0.
    if (!std::isnan(sample)) loudest = std::max(loudest, std::fabs(sample));
  }
  float& peak = peaks_[frames_ / width_];
  // Clamps to 1 so samples beyond full scale still give peaks in 0..1.
  peak = std::max(peak, std::min(loudest, 1.0F));
  ++frames_;
}

std::vector<float> PeakBuckets::peaks() const {
  // Counts the buckets touched, rounding up. For example, 5 frames at width 2 give 3 peaks, and no
  // frames give an empty vector.
  const std::uint64_t used = std::min<std::uint64_t>((frames_ + width_ - 1) / width_, kMaxPeaks);
  return {peaks_.begin(), peaks_.begin() + static_cast<std::ptrdiff_t>(used)};
}

// Called only when every bucket is in use. Each new bucket is the louder of two old ones, and the
// upper half is zeroed so that later, wider buckets start from silence.
void PeakBuckets::halve() {
  for (std::size_t index = 0; index < kHalfPeaks; ++index) {
    peaks_[index] = std::max(peaks_[2 * index], peaks_[2 * index + 1]);
  }
  std::fill(peaks_.begin() + kHalfPeaks, peaks_.end(), 0.0F);
  width_ *= 2;
}

Result<Waveform, DecodeFailure> decode(platform::files::File& file) {
  auto opened = decoder::Decoder::open(file);
  // An unopenable file and any error from `next` both report Unsupported.
  if (!opened) return err(DecodeFailure::Unsupported);
  decoder::Decoder& audio = *opened.value();
  // The declared frame count only sizes the buckets; the frames actually decoded decide the
  // result.
  waveform::PeakBuckets buckets(audio.declared_frames().value_or(0));
  int rate = 0;
  for (;;) {
    auto buffer = audio.next();
    if (!buffer) return err(DecodeFailure::Unsupported);
    // A successful read with no buffer marks the end of the stream.
    if (!buffer.value()) break;
    const decoder::Buffer& decoded = *buffer.value();
    // A buffer without channels holds no frames to measure.
    if (decoded.channels <= 0) continue;
    // Only the last buffer's rate is used for the duration.
    rate = decoded.sample_rate;
    const auto channels = static_cast<std::size_t>(decoded.channels);
    // Steps one whole frame at a time; leftover samples that do not fill a frame are dropped. For
    // example, 5 samples in 2 channels give frames at 0 and 2.
    for (std::size_t at = 0; at + channels <= decoded.samples.size(); at += channels) {
      buckets.add_frame(decoded.samples.subspan(at, channels));
    }
  }
  // A stream with no frames, or no positive rate, fails here, which also keeps the division below
  // from dividing by zero.
  if (buckets.frames() == 0 || rate <= 0) return err(DecodeFailure::EmptyAudio);
  // For example, 88,200 frames at 44,100 Hz give 2.0 seconds.
  return ok(Waveform{buckets.peaks(), static_cast<double>(buckets.frames()) / rate});
}

}  // namespace waveform

Waveforms::Waveforms(ExtractTrack extract_track) : extract_track_(std::move(extract_track)) {}

template <typename Key, typename Compute>
Result<Waveform, std::string> Waveforms::cached(std::mutex& mutex, bool& broken, std::map<Key, Waveform>& entries,
                                                const Key& key, Compute compute) {
  // One lock covers a whole cache, so a slow decode also delays cache hits for other keys in the
  // same cache.
  std::lock_guard lock(mutex);
  // Once broken, the cache refuses everything, including keys it already holds.
  if (broken) return err(owned_waveform_text(kUnavailableText));
  if (auto found = entries.find(key); found != entries.end()) return ok(found->second);
  try {
    Result<Waveform, std::string> computed = compute();
    // Failures are not stored, so the next call computes them again.
    if (!computed) return computed;
    // A full map is emptied wholesale rather than evicting one entry, which keeps it at
    // kCacheEntries or fewer.
    if (entries.size() >= waveform::kCacheEntries) entries.clear();
    entries.emplace(key, computed.value());
    return computed;
  } catch (...) {
    // Catches anything thrown by `compute` or by the insertion, and marks the cache broken.
    broken = true;
    return err(owned_waveform_text(kUnavailableText));
  }
}

Result<Waveform, std::string> Waveforms::load(const MediaStore& media, const std::string& hash,
                                              std::optional<std::int32_t> track, std::optional<std::string> mime) {
  if (track) {
    // A track with no format fails before the cache is touched.
    if (!mime) return err(owned_waveform_text(kMissingFormatText));
    return cached(video_mutex_, video_broken_, video_, std::pair(hash, *track), [&]() -> Result<Waveform, std::string> {
      auto wav = extract_track_(media, hash, *mime, *track);
      // The extractor's own error text is passed through unchanged.
      if (!wav) return err(wav.error());
      auto decoded = waveform::decode(wav.value());
      // Every DecodeFailure becomes the same sentence.
      if (!decoded) return err(owned_waveform_text(kUnsupportedText));
      return ok(std::move(decoded).value());
    });
  }
  return cached(audio_mutex_, audio_broken_, audio_, hash, [&]() -> Result<Waveform, std::string> {
    auto original = media.open(hash);
    if (!original) return err(owned_waveform_text(kMissingOriginalText));
    auto decoded = waveform::decode(original.value().file);
    if (!decoded) return err(owned_waveform_text(kUnsupportedText));
    return ok(std::move(decoded).value());
  });
}

}  // namespace mivora
