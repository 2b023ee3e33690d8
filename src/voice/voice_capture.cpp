#include "voice/voice_capture.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <system_error>

namespace mivora::voice {

namespace audio = platform::audio_input;
namespace files = platform::files;

namespace {

constexpr std::size_t kWriteBatchSamples = 8'192;
constexpr auto kIdleSleep = std::chrono::milliseconds(15);
constexpr auto kFlushInterval = std::chrono::seconds(1);
constexpr char kDeniedText[] =
    "Microphone access is denied. Allow Mivora in the system's sound settings.";
constexpr char kUnavailableText[] = "The selected microphone is unavailable.";
constexpr char kFormatText[] = "The microphone format is unsupported.";
constexpr char kSampleFormatText[] = "The microphone sample format is unsupported.";
constexpr char kStartPrefix[] = "Cannot start the recording: ";
constexpr char kCouldNotStartText[] = "The microphone could not start.";
constexpr char kInterruptedText[] = "The microphone was interrupted.";

struct StreamFormat {
  std::uint16_t channels = 0;
  std::uint32_t rate = 0;
};

using StartAnswer = VoiceResult<StreamFormat>;

std::int16_t from_float(double value) {
  if (std::isnan(value)) return 0;
  const double scaled = std::trunc(value * 32'768.0);
  return static_cast<std::int16_t>(std::clamp(scaled, -32'768.0, 32'767.0));
}

// The capture thread up to the start-up answer; on success it goes on
// writing until capture ends.
void run(std::shared_ptr<audio::AudioBackend> backend, CaptureRequest request, std::shared_ptr<TakeState> state,
         Answer<StartAnswer>::Sender answer, std::shared_ptr<PauseQueue> commands) {
  auto device = backend->find_device(request.device);
  if (!device) return answer.send(err(std::string(kUnavailableText)));
  auto config = backend->input_config(*device);
  if (!config) return answer.send(err(config.error()));
  const audio::InputConfig format = config.value();
  if (format.channels < 1 || format.channels > kMaxTakeChannels || format.rate < kMinTakeRate ||
      format.rate > kMaxTakeRate) {
    return answer.send(err(std::string(kFormatText)));
  }
  if (format.type == audio::SampleType::Unsupported) return answer.send(err(std::string(kSampleFormatText)));
  SampleRing ring(ring_capacity(format.channels, format.rate));
  CaptureSink sink(*state, ring);
  auto built = backend->build_stream(*device, format, sink);
  if (!built) return answer.send(err(built.error()));
  std::unique_ptr<audio::InputStream> stream = std::move(built.value());

  const auto channels = static_cast<std::uint16_t>(format.channels);
  auto created = create_take_audio(request.wav, channels, format.rate);
  if (!created) return answer.send(err(created.error()));
  files::File wav = std::move(created.value());
  if (auto refused = stream->play()) {
    stream.reset();
    ::unlink(request.wav.c_str());
    return answer.send(err(kStartPrefix + *refused));
  }
  answer.send(ok(StreamFormat{channels, format.rate}));
  write_capture(wav, ring, stream, *state, channels, request.size_limit, *commands);
}

}  // namespace

std::optional<std::string_view> interruption_text(std::uint8_t value) {
  switch (static_cast<Interruption>(value)) {
    case Interruption::Microphone: return "Microphone interrupted.";
    case Interruption::Storage: return "Storage interrupted.";
    case Interruption::SizeLimit: return "The recording reached the file size limit.";
    case Interruption::None: break;
  }
  return std::nullopt;
}

void TakeState::raise_peak(std::uint32_t value) {
  std::uint32_t current = peak.load(std::memory_order_relaxed);
  while (value > current && !peak.compare_exchange_weak(current, value, std::memory_order_relaxed)) {
  }
}

void TakeState::interrupt(Interruption cause) {
  std::uint8_t none = 0;
  interruption.compare_exchange_strong(none, static_cast<std::uint8_t>(cause));
}

std::size_t ring_capacity(std::uint32_t channels, std::uint32_t rate) {
  return static_cast<std::size_t>(std::uint64_t{rate} * std::uint64_t{channels} / 2);
}

SampleRing::SampleRing(std::size_t capacity) : slots_(std::max<std::size_t>(capacity, 1)) {}

std::size_t SampleRing::free_slots() const {
  const std::uint64_t used = end_.load(std::memory_order_relaxed) - start_.load(std::memory_order_acquire);
  return slots_.size() - static_cast<std::size_t>(used);
}

void SampleRing::stage(std::size_t offset, std::int16_t sample) {
  const std::uint64_t position = end_.load(std::memory_order_relaxed) + offset;
  slots_[static_cast<std::size_t>(position % slots_.size())] = sample;
}

void SampleRing::publish(std::size_t count) {
  end_.store(end_.load(std::memory_order_relaxed) + count, std::memory_order_release);
}

std::size_t SampleRing::pop(std::span<std::int16_t> out) {
  const std::uint64_t start = start_.load(std::memory_order_relaxed);
  const std::uint64_t available = end_.load(std::memory_order_acquire) - start;
  const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(available, out.size()));
  for (std::size_t index = 0; index < count; ++index) {
    out[index] = slots_[static_cast<std::size_t>((start + index) % slots_.size())];
  }
  start_.store(start + count, std::memory_order_release);
  return count;
}

std::int16_t to_sample(std::int16_t value) { return value; }
std::int16_t to_sample(std::int32_t value) { return static_cast<std::int16_t>(value >> 16); }
std::int16_t to_sample(std::uint16_t value) { return static_cast<std::int16_t>(value ^ 0x8000u); }
std::int16_t to_sample(float value) { return from_float(value); }
std::int16_t to_sample(double value) { return from_float(value); }

template <typename Sample>
void CaptureSink::queue(std::span<const Sample> samples) {
  if (state_.interruption.load() != 0 || state_.stop.load() || state_.paused.load()) return;
  if (samples.size() > ring_.free_slots()) {
    state_.interrupt(Interruption::Microphone);
    return;
  }
  std::uint32_t loudest = 0;
  for (std::size_t index = 0; index < samples.size(); ++index) {
    const std::int16_t sample = to_sample(samples[index]);
    ring_.stage(index, sample);
    loudest = std::max(loudest, static_cast<std::uint32_t>(std::abs(static_cast<std::int32_t>(sample))));
  }
  ring_.publish(samples.size());
  state_.raise_peak(loudest);
}

void CaptureSink::deliver(std::span<const std::int16_t> samples) { queue(samples); }
void CaptureSink::deliver(std::span<const std::int32_t> samples) { queue(samples); }
void CaptureSink::deliver(std::span<const std::uint16_t> samples) { queue(samples); }
void CaptureSink::deliver(std::span<const float> samples) { queue(samples); }
void CaptureSink::deliver(std::span<const double> samples) { queue(samples); }

bool PauseQueue::send(Pause request) {
  std::lock_guard lock(mutex_);
  if (closed_) return false;
  requests_.push_back(std::move(request));
  return true;
}

std::optional<Pause> PauseQueue::try_take() {
  std::lock_guard lock(mutex_);
  if (requests_.empty()) return std::nullopt;
  Pause request = std::move(requests_.front());
  requests_.pop_front();
  return request;
}

void PauseQueue::close() {
  std::deque<Pause> dropped;
  std::lock_guard lock(mutex_);
  closed_ = true;
  dropped.swap(requests_);
}

namespace {

// Handles one pause request; the reply to send once the pass has written.
PauseReply answer_pause(const Pause& request, std::unique_ptr<audio::InputStream>& stream, TakeState& state) {
  if (!stream) return err(std::string(kInterruptedText));
  auto refused = request.paused ? stream->pause() : stream->play();
  if (refused) return err(*refused);
  state.paused.store(request.paused);
  state.peak.store(0);
  return ok();
}

bool append_samples(files::File& wav, std::span<const std::int16_t> samples) {
  std::array<std::uint8_t, kWriteBatchSamples * 2> bytes{};
  for (std::size_t index = 0; index < samples.size(); ++index) {
    const auto value = static_cast<std::uint16_t>(samples[index]);
    bytes[2 * index] = static_cast<std::uint8_t>(value);
    bytes[2 * index + 1] = static_cast<std::uint8_t>(value >> 8);
  }
  return static_cast<bool>(wav.write(std::span(bytes.data(), samples.size() * 2)));
}

}  // namespace

void write_capture(files::File& wav, SampleRing& ring, std::unique_ptr<audio::InputStream>& stream,
                   TakeState& state, std::uint16_t channels, std::uint64_t size_limit, PauseQueue& commands) {
  const std::uint64_t frame_bytes = 2 * std::uint64_t{channels};
  const std::uint64_t budget =
      size_limit > kWavHeaderBytes ? (size_limit - kWavHeaderBytes) / frame_bytes * channels : 0;
  std::uint64_t written = 0;
  auto last_flush = std::chrono::steady_clock::now();
  std::array<std::int16_t, kWriteBatchSamples> batch{};
  std::optional<Pause> unanswered;

  for (;;) {
    if (state.stop.load() || state.interruption.load() != 0) stream.reset();
    std::optional<PauseReply> reply;
    unanswered = commands.try_take();
    if (unanswered) reply = answer_pause(*unanswered, stream, state);

    bool idle = true;
    if (written < budget) {
      const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(kWriteBatchSamples, budget - written));
      const std::size_t moved = ring.pop(std::span(batch.data(), wanted));
      if (moved > 0) {
        idle = false;
        if (!append_samples(wav, std::span(batch.data(), moved))) {
          state.interrupt(Interruption::Storage);
          break;
        }
        written += moved;
        state.samples.store(written);
      }
    }
    if (unanswered) {
      unanswered->reply.send(std::move(*reply));
      unanswered.reset();
    }
    if (written == budget) {
      state.interrupt(Interruption::SizeLimit);
      break;
    }
    if (std::chrono::steady_clock::now() - last_flush >= kFlushInterval) {
      if (!wav.sync()) {
        state.interrupt(Interruption::Storage);
        break;
      }
      last_flush = std::chrono::steady_clock::now();
    }
    if (idle) {
      if (!stream) break;
      std::this_thread::sleep_for(kIdleSleep);
    }
  }
  unanswered.reset();
  stream.reset();
  commands.close();
  if (!wav.sync()) state.interrupt(Interruption::Storage);
}

VoiceResult<std::unique_ptr<Take>> start_capture(std::shared_ptr<audio::AudioBackend> backend,
                                                 CaptureRequest request, LockFile recorder_lock,
                                                 LockFile microphone_lock) {
  if (!backend->microphone_allowed()) return err(std::string(kDeniedText));
  auto state = std::make_shared<TakeState>();
  auto commands = std::make_shared<PauseQueue>();
  auto [sender, receiver] = Answer<StartAnswer>::make();
  const TakeId id = request.id;
  std::thread thread;
  try {
    thread = std::thread([backend, request = std::move(request), state, sender = std::move(sender),
                          commands]() mutable {
      try {
        run(std::move(backend), std::move(request), state, std::move(sender), commands);
      } catch (...) {
        state->failed.store(true);
      }
      commands->close();
    });
  } catch (const std::system_error&) {
    return err(std::string(kCouldNotStartText));
  }
  auto answer = receiver.wait();
  if (!answer || !answer->ok()) {
    // The thread sends a failure as its last act, so this join is short.
    thread.join();
    return err(answer ? answer->error() : std::string(kCouldNotStartText));
  }
  const StreamFormat format = answer->value();
  return ok(std::make_unique<Take>(Take{commands, state, std::move(thread), std::move(recorder_lock),
                                        std::move(microphone_lock), id, format.rate, format.channels}));
}

}  // namespace mivora::voice
