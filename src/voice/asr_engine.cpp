/*
 * Transcribes an audio file in 28-second chunks at 16 kHz. `recognize_with` pulls decoded buffers
 * and feeds them to a `Recognition`, which mixes each frame to mono, resamples it and fills a
 * chunk. Each full chunk runs through the lazily loaded model, its segments are clipped and kept,
 * and its last 2 s carry into the next chunk, which starts 26 s later; `finish` runs the
 * remainder. Model times become absolute milliseconds, and overlaps are split so each moment is
 * kept from one chunk only. Every failure becomes one fixed user-facing text.
 */
#include "voice/asr_engine.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <string_view>

#include <mivora/text.h>

#include "voice/asr_engine_recognizer.h"
#include "platform/audio_decoder.h"

namespace mivora::asr::engine {

namespace {

namespace audio_decoder = platform::audio_decoder;
namespace speech = platform::speech;

constexpr std::uint32_t kOutputRate = 16'000;
constexpr std::uint64_t kSamplesPerMs = kOutputRate / 1'000;
// 448,000 samples at 16 kHz is 28 s; the 32,000-sample overlap is 2 s, so consecutive chunks start
// 416,000 samples, or 26 s, apart.
constexpr std::size_t kChunkSamples = 448'000;
constexpr std::size_t kOverlapSamples = 32'000;
constexpr std::size_t kStrideSamples = kChunkSamples - kOverlapSamples;
// 800 samples is 50 ms, the window over which loudness is judged.
constexpr std::size_t kSilenceWindowSamples = 800;
// A window counts as sound when its mean square exceeds this; comparing summed energy with size
// times the bound avoids a division.
constexpr double kSoundMeanSquare = 1e-7;
// The model reports times in 10 ms units, e.g. 250 units is 2,500 ms.
constexpr std::uint64_t kModelTimeUnitMs = 10;
constexpr std::int64_t kUnitsPastAnyChunk = 1'000'000'000;
// Twice a segment's middle: below the first, it lies in a chunk's first
// second; above the second, after its 27th. Each 2 s overlap is split at
// its middle, so every moment is transcribed by exactly one chunk.
constexpr std::uint64_t kMiddleInFirstSecond = 2'000;
constexpr std::uint64_t kMiddleAfter27Seconds = 53'999;
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

constexpr char kFormatUnopenable[] = "The audio format could not be opened.";
constexpr char kNoAudio[] = "This source has no supported audio.";
constexpr char kCodecUnsupported[] = "The audio codec is unsupported for local transcription.";
constexpr char kUndecodable[] = "The original audio could not be decoded.";
constexpr char kNoSamples[] = "The original has no decoded audio samples.";
constexpr char kCanceled[] = "Transcription canceled.";
constexpr char kModelUnstartable[] = "The verified model could not start.";
constexpr char kDecoderUnstartable[] = "The local decoder could not start.";
constexpr char kTranscribeFailed[] = "The local model could not transcribe this audio.";
constexpr char kInvalidText[] = "The model returned invalid text.";

using Outcome = Result<void, std::string>;

// Read and Decode failures fall through to the generic undecodable text.
std::string open_failure_text(audio_decoder::Failure failure) {
  switch (failure) {
    case audio_decoder::Failure::NoAudioTrack:
      return kNoAudio;
    case audio_decoder::Failure::NoDecoder:
      return kCodecUnsupported;
    case audio_decoder::Failure::Unrecognised:
      return kFormatUnopenable;
    case audio_decoder::Failure::Read:
    case audio_decoder::Failure::Decode:
      break;
  }
  return kUndecodable;
}

// Model text is bytes; what reaches the job file must be UTF-8.
std::string replace_invalid_utf8(std::string_view bytes) {
  std::string valid;
  valid.reserve(bytes.size());
  while (!bytes.empty()) {
    // Each byte that starts no valid code point is replaced by `kReplacement` and skipped on its
    // own, so decoding resumes at the very next byte.
    if (auto point = text::decode_first(bytes)) {
      valid.append(bytes.substr(0, point->byte_length));
      bytes.remove_prefix(point->byte_length);
    } else {
      valid.append(kReplacement);
      bytes.remove_prefix(1);
    }
  }
  return valid;
}

bool starts_with_space(std::string_view utf8) {
  auto point = text::decode_first(utf8);
  // Empty or undecodable input counts as not starting with white space.
  return point && u_isUWhiteSpace(static_cast<UChar32>(point->value));
}

// Length of the white space code point that ends `utf8`, or 0.
std::size_t trailing_space_length(std::string_view utf8) {
  // Tries suffixes of 1 to 4 bytes and stops at the first that decodes as exactly one code point
  // of that length; e.g. a trailing ASCII space is found at length 1.
  for (std::size_t length = 1; length <= std::min<std::size_t>(4, utf8.size()); ++length) {
    const std::string_view last = utf8.substr(utf8.size() - length);
    auto point = text::decode_first(last);
    if (point && point->byte_length == length) return u_isUWhiteSpace(static_cast<UChar32>(point->value)) ? length : 0;
  }
  return 0;
}

// Strips Unicode white space code points, not only ASCII spaces, from both ends;
// `starts_with_space` confirms the leading decode before its length is used.
std::string trim_space(std::string_view utf8) {
  while (starts_with_space(utf8)) utf8.remove_prefix(text::decode_first(utf8)->byte_length);
  while (std::size_t length = trailing_space_length(utf8)) utf8.remove_suffix(length);
  return std::string(utf8);
}

bool has_sound(std::span<const float> chunk) {
  // One loud window is enough; a full chunk is 560 windows, and a short final window is judged
  // against its own size.
  for (std::size_t at = 0; at < chunk.size(); at += kSilenceWindowSamples) {
    const std::span<const float> window = chunk.subspan(at, std::min(kSilenceWindowSamples, chunk.size() - at));
    double energy = 0.0;
    for (const float sample : window) energy += static_cast<double>(sample) * sample;
    if (energy > static_cast<double>(window.size()) * kSoundMeanSquare) return true;
  }
  return false;
}

std::uint64_t leading_silence_ms(std::span<const float> chunk) {
  // Only exact zeros count, so digital padding moves segment starts but low noise does not; e.g.
  // 16,000 leading zeros give 1,000 ms.
  const auto first_sound = std::find_if(chunk.begin(), chunk.end(), [](float sample) { return sample != 0.0F; });
  return static_cast<std::uint64_t>(first_sound - chunk.begin()) / kSamplesPerMs;
}

// Times far past any chunk are cut down first, so that no sum of two of
// them can overflow; they end up dropped or clamped to the chunk all the same.
std::uint64_t model_time_ms(std::int64_t units) {
  // Negative times become 0, e.g. -5 units gives 0 ms and 300 units gives 3,000 ms.
  return static_cast<std::uint64_t>(std::clamp<std::int64_t>(units, 0, kUnitsPastAnyChunk)) * kModelTimeUnitMs;
}

// One call's working state: the chunk being filled, the resampler and the
// model, loaded at the first chunk with sound.
class Recognition {
 public:
  // `cancel` is dereferenced here, so it must not be null; the model path and progress sink are
  // held by reference and must outlive the object, as they do inside `recognize_with`.
  Recognition(speech::Recognizer& recognizer, const std::filesystem::path& model, const CancelFlag& cancel,
              const ProgressSink& progress)
      : recognizer_(recognizer), model_path_(model), cancel_(*cancel), progress_(progress) {
    // Reserving once keeps the chunk from reallocating as it fills to 28 s.
    chunk_.reserve(kChunkSamples + 1);
  }

  bool canceled() const { return cancel_.load(); }

  Outcome feed(const audio_decoder::Buffer& buffer) {
    // A buffer without channels cannot be mixed and one without a rate
    // cannot be resampled: the stream is damaged, not silent.
    if (buffer.channels <= 0 || buffer.sample_rate <= 0) return err(std::string(kUndecodable));
    const auto channels = static_cast<std::size_t>(buffer.channels);
    const auto rate = static_cast<std::uint32_t>(buffer.sample_rate);
    // A trailing partial frame is ignored; channels are averaged into one sample, e.g. stereo 0.2
    // and 0.4 give 0.3.
    for (std::size_t at = 0; at + channels <= buffer.samples.size(); at += channels) {
      float sum = 0.0F;
      for (std::size_t channel = 0; channel < channels; ++channel) sum += buffer.samples[at + channel];
      if (auto resampled = resample(sum / static_cast<float>(channels), rate); !resampled) return resampled;
    }
    return ok();
  }

  Result<Transcript, std::string> finish() {
    const std::uint64_t total_samples = offset_ + chunk_.size();
    // A stream that decoded to no frames at all fails rather than yielding an empty transcript.
    if (total_samples == 0) return err(std::string(kNoSamples));
    // Whenever samples exist the chunk is non-empty (at least the 2 s overlap after a full chunk),
    // so the tail always runs as the last chunk.
    if (!chunk_.empty()) {
      if (auto processed = process_chunk(true); !processed) return err(processed.error());
    }
    // Duration counts each sample once, e.g. 500,000 samples give 31,250 ms.
    return ok(Transcript{std::move(segments_), total_samples / kSamplesPerMs});
  }

 private:
  // Averages every input frame since the last output into one output
  // sample, and repeats a frame when the input rate is below 16 kHz.
  Outcome resample(float mono, std::uint32_t rate) {
    // At 48 kHz the accumulator gains 16,000 per frame and reaches 48,000 at the third, so three
    // frames average into one sample. At 8 kHz the first frame gives 16,000, one push leaves
    // 8,000, and the loop pushes the frame again: two samples per frame. The remainder carries
    // over into later buffers.
    accumulator_ += kOutputRate;
    pending_sum_ += mono;
    ++pending_count_;
    if (accumulator_ < rate) return ok();
    accumulator_ -= rate;
    const float mean = pending_sum_ / static_cast<float>(pending_count_);
    pending_sum_ = 0.0F;
    pending_count_ = 0;
    if (auto pushed = push(mean); !pushed) return pushed;
    while (accumulator_ >= rate) {
      accumulator_ -= rate;
      if (auto pushed = push(mono); !pushed) return pushed;
    }
    return ok();
  }

  Outcome push(float sample) {
    chunk_.push_back(sample);
    if (chunk_.size() < kChunkSamples) return ok();
    // A chunk runs at its 448,000th sample; then its last 32,000 samples move to the front and
    // `offset_` grows by 416,000, so the first progress report is 26,000 ms.
    if (auto processed = process_chunk(false); !processed) return processed;
    std::copy(chunk_.end() - kOverlapSamples, chunk_.end(), chunk_.begin());
    chunk_.resize(kOverlapSamples);
    offset_ += kStrideSamples;
    if (progress_) progress_(offset_ / kSamplesPerMs);
    return ok();
  }

  Outcome process_chunk(bool last) {
    // Cancel is also checked before each chunk, so a long stream stops at the next full chunk at
    // the latest.
    if (canceled()) return err(std::string(kCanceled));
    // Silent chunks are skipped without loading the model, so all-silent audio gives an empty
    // transcript and never loads it.
    if (!has_sound(chunk_)) return ok();
    // The model is loaded once, at the first chunk with sound, and reused for the rest of the
    // call.
    if (!model_) {
      model_ = recognizer_.load(model_path_);
      if (!model_) return err(std::string(kModelUnstartable));
    }
    auto window = model_->run(chunk_, cancel_);
    if (!window) {
      return err(std::string(window.error() == speech::RunFailure::NoState ? kDecoderUnstartable : kTranscribeFailed));
    }
    return keep_segments(window.value(), last);
  }

  Outcome keep_segments(const std::vector<speech::WindowSegment>& window, bool last) {
    // Segment bounds are clipped to the chunk's sounding part: not before the leading zeros and
    // not past the chunk's end.
    const std::uint64_t lead_ms = leading_silence_ms(chunk_);
    const std::uint64_t chunk_ms = chunk_.size() / kSamplesPerMs;
    const std::uint64_t offset_ms = offset_ / kSamplesPerMs;
    for (const speech::WindowSegment& segment : window) {
      const std::uint64_t start = std::max(model_time_ms(segment.t0), lead_ms);
      const std::uint64_t end = std::min(model_time_ms(segment.t1), chunk_ms);
      // Start plus end is compared with twice the limit to avoid halving; e.g. 400–1,400 ms sums
      // to 1,800 and is left to the previous chunk, which saw it at 26.4–27.4 s. The first chunk,
      // at offset 0, keeps these.
      if (start + end < kMiddleInFirstSecond && offset_ != 0) continue;
      // E.g. 26,800–27,400 ms sums to 54,200 and is left to the next chunk, which sees 800–1,400
      // ms; the last chunk keeps everything.
      if (start + end > kMiddleAfter27Seconds && !last) continue;
      if (!segment.text) return err(std::string(kInvalidText));
      std::string text = trim_space(replace_invalid_utf8(*segment.text));
      // Starts are lifted to the end of the last kept segment, so a segment reaching back into one
      // already kept is shortened and the transcript stays non-overlapping.
      const std::uint64_t kept_end = segments_.empty() ? 0 : segments_.back().end_ms;
      const std::uint64_t absolute_start = std::max(offset_ms + start, kept_end);
      const std::uint64_t absolute_end = offset_ms + end;
      // Segments empty after trimming or without length after clipping are dropped, and ids stay
      // consecutive because they come from the kept count.
      if (absolute_end <= absolute_start || text.empty()) continue;
      segments_.push_back(
          Segment{"s" + std::to_string(segments_.size() + 1), absolute_start, absolute_end, std::move(text)});
    }
    return ok();
  }

  speech::Recognizer& recognizer_;
  const std::filesystem::path& model_path_;
  const std::atomic<bool>& cancel_;
  const ProgressSink& progress_;
  std::vector<float> chunk_;
  std::uint64_t offset_ = 0;
  std::uint32_t accumulator_ = 0;
  float pending_sum_ = 0.0F;
  std::uint32_t pending_count_ = 0;
  std::unique_ptr<speech::Model> model_;
  std::vector<Segment> segments_;
};

}  // namespace

Result<Transcript, std::string> recognize_with(speech::Recognizer& recognizer, const std::filesystem::path& model,
                                               platform::files::File& audio, const CancelFlag& cancel,
                                               const ProgressSink& progress) {
  // The decoder is opened before the first cancel check, so an unopenable file fails with its own
  // text even when already cancelled.
  auto decoder = audio_decoder::Decoder::open(audio);
  if (!decoder) return err(open_failure_text(decoder.error()));
  if (cancel->load()) return err(std::string(kCanceled));
  Recognition recognition(recognizer, model, cancel, progress);
  for (;;) {
    auto buffer = decoder.value()->next();
    // An error reading a buffer counts as undecodable; an empty value marks the end of the stream.
    if (!buffer) return err(std::string(kUndecodable));
    if (!buffer.value()) break;
    if (auto fed = recognition.feed(*buffer.value()); !fed) return err(fed.error());
    // Cancel is checked after every buffer as well.
    if (recognition.canceled()) return err(std::string(kCanceled));
  }
  return recognition.finish();
}

Result<Transcript, std::string> recognize(const std::filesystem::path& model, platform::files::File& audio,
                                          const CancelFlag& cancel, const ProgressSink& progress) {
  // A new recognizer is made on each call.
  auto recognizer = platform::speech::whisper_recognizer();
  return recognize_with(*recognizer, model, audio, cancel, progress);
}

Result<Transcript, std::string> recognize(const std::filesystem::path& model, const std::filesystem::path& audio_path,
                                          const CancelFlag& cancel, const ProgressSink& progress) {
  // Any open failure, including a final symbolic link, maps to the unopenable-format text.
  auto audio = platform::files::File::open_read_nofollow(audio_path);
  if (!audio) return err(std::string(kFormatUnopenable));
  return recognize(model, audio.value(), cancel, progress);
}

}  // namespace mivora::asr::engine
