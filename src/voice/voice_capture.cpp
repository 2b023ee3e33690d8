/*
 * Records one microphone take on its own thread. start_capture checks access and starts a thread
 * whose run opens the device, builds a stream feeding CaptureSink, creates the WAV file and a
 * flush thread, then sends a one-shot start answer the caller waits for. After that the audio
 * callback converts each block to 16-bit samples in a single-producer, single-consumer SampleRing,
 * and write_capture drains it into the file, answers pause requests and watches stalls and the
 * size budget. TakeState's atomics are shared by callback, writer, flusher and recorder.
 */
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
constexpr char kDeniedText[] =
    "Microphone access is denied. Allow Mivora in the system's sound settings.";
constexpr char kMicrophoneUnavailableText[] = "The selected microphone is unavailable.";
constexpr char kFormatText[] = "The microphone format is unsupported.";
constexpr char kSampleFormatText[] = "The microphone sample format is unsupported.";
constexpr char kStartPrefix[] = "Cannot start the recording: ";
constexpr char kCouldNotStartText[] = "The microphone could not start.";
constexpr char kCaptureInterruptedText[] = "The microphone was interrupted.";

struct StreamFormat {
  std::uint16_t channels = 0;
  std::uint32_t rate = 0;
};

using StartAnswer = VoiceResult<StreamFormat>;
using Clock = std::chrono::steady_clock;

std::int16_t from_float(double value) {
  if (std::isnan(value)) return 0;
  const double scaled = std::trunc(value * 32'768.0);
  return static_cast<std::int16_t>(std::clamp(scaled, -32'768.0, 32'767.0));
}

// The flushing thread syncs through a descriptor of its own, so that the
// file the writer appends to stays with the capture thread alone.
VoiceResult<std::unique_ptr<PeriodicFlush>> flush_periodically(const std::filesystem::path& wav,
                                                              TakeState& state) {
  auto opened = files::File::open_read_write(wav);
  if (!opened) return err(opened.error().message);
  auto handle = std::make_shared<files::File>(std::move(opened.value()));
  // The lambda owns the shared handle, so the descriptor lives as long as the flusher; a failed
  // sync returns false, which PeriodicFlush::run turns into a Storage interruption.
  return PeriodicFlush::start([handle] { return static_cast<bool>(handle->sync()); }, state, kFlushInterval);
}

// The capture thread up to the start-up answer; on success it goes on
// writing until capture ends.
void run(std::shared_ptr<audio::AudioBackend> backend, CaptureRequest request, std::shared_ptr<TakeState> state,
         Answer<StartAnswer>::Sender answer, std::shared_ptr<PauseQueue> commands) {
  // Each failure before play sends its text as the start answer and returns. stream is declared
  // after ring and sink, so on any return it is destroyed before the buffer and sink its callbacks
  // use.
  auto device = backend->find_device(request.device);
  if (!device) return answer.send(err(std::string(kMicrophoneUnavailableText)));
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
  // The file exists before the stream plays; if the flusher or play fails, the stream is dropped
  // first so no callback runs, then the file is unlinked.
  auto created = create_take_audio(request.wav, channels, format.rate);
  if (!created) return answer.send(err(created.error()));
  files::File wav = std::move(created.value());
  auto flushing = flush_periodically(request.wav, *state);
  std::optional<std::string> refused;
  if (!flushing) {
    refused = flushing.error();
  } else {
    refused = stream->play();
  }
  if (refused) {
    stream.reset();
    ::unlink(request.wav.c_str());
    return answer.send(err(kStartPrefix + *refused));
  }
  // The success answer goes out before writing starts, so start_capture returns while this thread
  // keeps capturing.
  answer.send(ok(StreamFormat{channels, format.rate}));
  write_capture(wav, ring, stream, *state, channels, request.limits, *commands, *flushing.value());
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

// compare_exchange_weak reloads current on failure, so the loop ends once the stored peak is at
// least value or the store succeeds; the peak only grows here.
void TakeState::raise_peak(std::uint32_t value) {
  std::uint32_t current = peak.load(std::memory_order_relaxed);
  while (value > current && !peak.compare_exchange_weak(current, value, std::memory_order_relaxed)) {
  }
}

// The swap succeeds only from 0, so the first cause stays: Storage after Microphone still reads
// Microphone.
void TakeState::interrupt(Interruption cause) {
  std::uint8_t none = 0;
  interruption.compare_exchange_strong(none, static_cast<std::uint8_t>(cause));
}

// At 48,000 Hz stereo this is 96,000 slots for each of kRingSeconds.
std::size_t ring_capacity(std::uint32_t channels, std::uint32_t rate) {
  return static_cast<std::size_t>(std::uint64_t{rate} * std::uint64_t{channels} * kRingSeconds);
}

SampleRing::SampleRing(std::size_t capacity) : slots_(std::max<std::size_t>(capacity, 1)) {}

// start_ and end_ only grow; their difference is the filled count. start_ is read with acquire to
// see the slots pop has freed.
std::size_t SampleRing::free_slots() const {
  const std::uint64_t used = end_.load(std::memory_order_relaxed) - start_.load(std::memory_order_acquire);
  return slots_.size() - static_cast<std::size_t>(used);
}

// Writes past end_ without moving it, so pop sees none of a block until publish.
void SampleRing::stage(std::size_t offset, std::int16_t sample) {
  const std::uint64_t position = end_.load(std::memory_order_relaxed) + offset;
  slots_[static_cast<std::size_t>(position % slots_.size())] = sample;
}

// The release store pairs with pop's acquire load, so every staged sample is visible before the
// new end_.
void SampleRing::publish(std::size_t count) {
  end_.store(end_.load(std::memory_order_relaxed) + count, std::memory_order_release);
}

// Copies in order: size 10, start 8, end 13 yields slots 8, 9, 0, 1, 2. The release store of
// start_ lets those slots be reused only after the copy.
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
// Keeps the top 16 bits, sign included: 0x12345678 becomes 0x1234.
std::int16_t to_sample(std::int32_t value) { return static_cast<std::int16_t>(value >> 16); }
// Flipping the top bit recentres unsigned samples: 0 becomes -32,768, 32,768 becomes 0, 65,535
// becomes 32,767.
std::int16_t to_sample(std::uint16_t value) { return static_cast<std::int16_t>(value ^ 0x8000u); }
std::int16_t to_sample(float value) { return from_float(value); }
std::int16_t to_sample(double value) { return from_float(value); }

template <typename Sample>
void CaptureSink::queue(std::span<const Sample> samples) {
  // Every block is counted, even one dropped below, so StallWatch sees a paused source as still
  // delivering. A block that does not fit is dropped whole and marks the take interrupted, never
  // written in part.
  state_.blocks.fetch_add(1, std::memory_order_relaxed);
  if (state_.interruption.load() != 0 || state_.stop.load() || state_.paused.load()) return;
  if (samples.size() > ring_.free_slots()) {
    state_.interrupt(Interruption::Microphone);
    return;
  }
  std::uint32_t loudest = 0;
  for (std::size_t index = 0; index < samples.size(); ++index) {
    const std::int16_t sample = to_sample(samples[index]);
    ring_.stage(index, sample);
    // The magnitude is taken in 32 bits, since -32,768 has no positive int16.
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
  // dropped is declared before the guard, so the removed requests and their reply senders are
  // destroyed after the mutex is released.
  std::deque<Pause> dropped;
  std::lock_guard lock(mutex_);
  closed_ = true;
  dropped.swap(requests_);
}

VoiceResult<std::unique_ptr<PeriodicFlush>> PeriodicFlush::start(FlushFile flush, TakeState& state,
                                                                  std::chrono::milliseconds interval) {
  std::unique_ptr<PeriodicFlush> flushing(new PeriodicFlush(std::move(flush), state, interval));
  try {
    // The thread keeps only a raw pointer, so finish must join it before the object is destroyed.
    flushing->thread_ = std::thread([raw = flushing.get()] { raw->run(); });
  } catch (const std::system_error& failure) {
    return err(std::string(failure.what()));
  }
  return ok(std::move(flushing));
}

void PeriodicFlush::finish() {
  {
    // finished_ is set under the mutex so run's predicate cannot miss the notify; the joinable
    // check makes a second finish harmless.
    std::lock_guard lock(mutex_);
    finished_ = true;
  }
  finishing_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void PeriodicFlush::run() {
  std::unique_lock lock(mutex_);
  // wait_for returns false only on a timeout with finished_ unset, which triggers a flush; the
  // lock is dropped during the sync so finish is not held up by it.
  while (!finishing_.wait_for(lock, interval_, [&] { return finished_; })) {
    lock.unlock();
    const bool flushed = flush_();
    lock.lock();
    if (!flushed) {
      state_.interrupt(Interruption::Storage);
      return;
    }
  }
}

namespace {

// Handles one pause request; the reply to send once the pass has written.
PauseReply answer_pause(const Pause& request, std::unique_ptr<audio::InputStream>& stream, TakeState& state) {
  // A stream already dropped by a stop or interruption can neither pause nor play. Success resets
  // the peak.
  if (!stream) return err(std::string(kCaptureInterruptedText));
  auto refused = request.paused ? stream->pause() : stream->play();
  if (refused) return err(*refused);
  state.paused.store(request.paused);
  state.peak.store(0);
  return ok();
}

bool append_samples(files::File& wav, std::span<const std::int16_t> samples) {
  std::array<std::uint8_t, kWriteBatchSamples * 2> bytes{};
  // Little-endian 16-bit PCM whatever the host order: -2 is written as FE FF. samples must fit in
  // one batch.
  for (std::size_t index = 0; index < samples.size(); ++index) {
    const auto value = static_cast<std::uint16_t>(samples[index]);
    bytes[2 * index] = static_cast<std::uint8_t>(value);
    bytes[2 * index + 1] = static_cast<std::uint8_t>(value >> 8);
  }
  return static_cast<bool>(wav.write(std::span(bytes.data(), samples.size() * 2)));
}

// Watches the stream's deliveries: a running, unpaused stream that delivers
// nothing for the stall limit has lost its source without a word, as a
// sound server that stopped answering does.
class StallWatch {
 public:
  explicit StallWatch(std::chrono::milliseconds limit) : limit_(limit) {}

  // Whether the source has stalled, seen at the start of a writer's pass.
  bool stalled(const TakeState& state, bool streaming) {
    const std::uint64_t blocks = state.blocks.load(std::memory_order_relaxed);
    const Clock::time_point now = Clock::now();
    // A changed block count, no stream or a pause restarts the clock, so a stall counts only while
    // a running, unpaused stream's count stands still for the whole limit.
    if (blocks != seen_ || !streaming || state.paused.load()) {
      seen_ = blocks;
      since_ = now;
      return false;
    }
    return now - since_ >= limit_;
  }

 private:
  std::chrono::milliseconds limit_;
  std::uint64_t seen_ = 0;
  Clock::time_point since_ = Clock::now();
};

}  // namespace

void write_capture(files::File& wav, SampleRing& ring, std::unique_ptr<audio::InputStream>& stream,
                   TakeState& state, std::uint16_t channels, const CaptureLimits& limits, PauseQueue& commands,
                   PeriodicFlush& flushing) {
  const std::uint64_t frame_bytes = 2 * std::uint64_t{channels};
  // Whole frames after the header, in samples: 1,000,001 bytes left with 2 channels is 250,000
  // frames of 4 bytes, so 500,000 samples. A limit no larger than the header gives 0, ending the
  // first pass with SizeLimit.
  const std::uint64_t budget = limits.size_limit > kWavHeaderBytes
                                   ? (limits.size_limit - kWavHeaderBytes) / frame_bytes * channels
                                   : 0;
  std::uint64_t written = 0;
  StallWatch watch(limits.stall_limit);
  std::array<std::int16_t, kWriteBatchSamples> batch{};
  std::optional<Pause> unanswered;

  for (;;) {
    if (watch.stalled(state, stream != nullptr)) state.interrupt(Interruption::Microphone);
    // A failed flush ends the loop at once, as a failed write does.
    if (state.interruption.load() == static_cast<std::uint8_t>(Interruption::Storage)) break;
    // Dropping the stream stops new samples, but the loop keeps draining the ring and leaves only
    // on a pass that moves nothing.
    if (state.stop.load() || state.interruption.load() != 0) stream.reset();
    std::optional<PauseReply> reply;
    // At most one pause request is handled per pass.
    unanswered = commands.try_take();
    if (unanswered) reply = answer_pause(*unanswered, stream, state);

    bool idle = true;
    if (written < budget) {
      // Capped by the remaining budget, so written reaches budget exactly and never passes it.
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
    // Reaching the budget ends capture even if the ring still holds samples.
    if (written == budget) {
      state.interrupt(Interruption::SizeLimit);
      break;
    }
    if (idle) {
      if (!stream) break;
      std::this_thread::sleep_for(kIdleSleep);
    }
  }
  // Teardown order: no more callbacks, then a closed queue so set_paused fails at once, then the
  // flusher joined so the final sync runs alone.
  unanswered.reset();
  stream.reset();
  commands.close();
  flushing.finish();
  if (!wav.sync()) state.interrupt(Interruption::Storage);
}

VoiceResult<std::unique_ptr<Take>> start_capture(std::shared_ptr<audio::AudioBackend> backend,
                                                 CaptureRequest request, LockFile recorder_lock,
                                                 LockFile microphone_lock) {
  switch (backend->microphone_access()) {
    case audio::Access::Denied: return err(std::string(kDeniedText));
    case audio::Access::NoAnswer: return err(std::string(audio::kNoAnswerText));
    case audio::Access::Allowed: break;
  }
  auto state = std::make_shared<TakeState>();
  auto commands = std::make_shared<PauseQueue>();
  auto [sender, receiver] = Answer<StartAnswer>::make();
  const TakeId id = request.id;
  std::thread thread;
  try {
    thread = std::thread([backend, request = std::move(request), state, sender = std::move(sender),
                          commands]() mutable {
      // An exception in run marks the take failed; the queue is closed on every exit so later
      // pause requests are refused rather than left unanswered.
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
  // An empty answer reads as could-not-start; an error answer returns its own text.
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
