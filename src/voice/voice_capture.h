// Capture of one voice take: the audio callback converts and queues samples
// in a lock-free ring, one capture thread per take moves them into the
// take's WAV file and answers pause requests, and a flushing thread beside
// it flushes the file to disk about once a second.
//
// Four threads meet here: the recorder (the caller), the capture thread,
// its flushing thread and the audio system's thread running the sink. The
// sink never blocks and never allocates; everything that can block happens
// on the capture thread, except the flush: a flush can take seconds on a
// busy disk, and the writer that empties the ring must not wait for it. The
// ring holds several seconds for the same reason, so that a loaded machine
// that leaves the writer without a processor for a while does not end the
// take. The outcome is told through the shared TakeState.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio_input.h"
#include "platform/files.h"
#include "voice/voice_take.h"

namespace mivora::voice {

// Why capture ended by itself.
enum class Interruption : std::uint8_t { None = 0, Microphone = 1, Storage = 2, SizeLimit = 3 };

// What the status shows for a stored interruption value; nullopt for none
// and for any unknown value.
std::optional<std::string_view> interruption_text(std::uint8_t value);

struct TakeState {
  // 16-bit samples written to the file, all channels counted.
  std::atomic<std::uint64_t> samples{0};
  // Loudest absolute sample since the last reading, 0 to 32,768.
  std::atomic<std::uint32_t> peak{0};
  std::atomic<bool> stop{false};
  std::atomic<bool> paused{false};
  std::atomic<std::uint8_t> interruption{0};
  // The capture thread ended by an unexpected failure of its own.
  std::atomic<bool> failed{false};
  // Blocks the stream has delivered, so the writer can tell a source that
  // went silent (a hung sound server) from one that delivers.
  std::atomic<std::uint64_t> blocks{0};

  void raise_peak(std::uint32_t value);
  // The peak so far, leaving 0.
  std::uint32_t take_peak() { return peak.exchange(0); }
  // Sets `interruption` unless another cause came first.
  void interrupt(Interruption cause);
};

inline constexpr std::uint64_t kRingSeconds = 5;

// Ring samples for kRingSeconds of `channels` × `rate`.
std::size_t ring_capacity(std::uint32_t channels, std::uint32_t rate);

// A single-producer, single-consumer ring of samples. The producer stages
// samples past the end it published and then publishes them with one
// release store; the consumer reads that end with an acquire load, and the
// same the other way round for the start. Nothing allocates after creation.
class SampleRing {
 public:
  explicit SampleRing(std::size_t capacity);

  std::size_t capacity() const { return slots_.size(); }
  // Producer: how many samples fit now.
  std::size_t free_slots() const;
  // Producer: puts `sample` `offset` places past the published end
  // (offset < free_slots()).
  void stage(std::size_t offset, std::int16_t sample);
  // Producer: makes the first `count` staged samples readable.
  void publish(std::size_t count);
  // Consumer: moves up to out.size() samples out; how many it moved.
  std::size_t pop(std::span<std::int16_t> out);

 private:
  std::vector<std::int16_t> slots_;
  std::atomic<std::uint64_t> start_{0};
  std::atomic<std::uint64_t> end_{0};
};

// 16-bit forms of the accepted device sample types.
std::int16_t to_sample(std::int16_t value);
std::int16_t to_sample(std::int32_t value);
std::int16_t to_sample(std::uint16_t value);
std::int16_t to_sample(float value);
std::int16_t to_sample(double value);

// The audio callback: queues whole blocks while capture runs.
class CaptureSink final : public platform::audio_input::SampleSink {
 public:
  CaptureSink(TakeState& state, SampleRing& ring) : state_(state), ring_(ring) {}

  void deliver(std::span<const std::int16_t> samples) override;
  void deliver(std::span<const std::int32_t> samples) override;
  void deliver(std::span<const std::uint16_t> samples) override;
  void deliver(std::span<const float> samples) override;
  void deliver(std::span<const double> samples) override;
  void stream_failed() override { state_.interrupt(Interruption::Microphone); }

 private:
  template <typename Sample>
  void queue(std::span<const Sample> samples);

  TakeState& state_;
  SampleRing& ring_;
};

using PauseReply = VoiceResult<void>;

// A one-use answer from one thread to another. A sender that ends without
// sending closes it, and the receiver then gets nullopt.
template <typename T>
class Answer {
  struct Slot {
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<T> value;
    bool closed = false;
  };

 public:
  class Sender {
   public:
    explicit Sender(std::shared_ptr<Slot> slot) : slot_(std::move(slot)) {}
    Sender(Sender&&) noexcept = default;
    Sender& operator=(Sender&&) noexcept = default;
    ~Sender() { close(); }
    void send(T value) {
      if (!slot_) return;
      {
        std::lock_guard lock(slot_->mutex);
        slot_->value = std::move(value);
      }
      close();
    }

   private:
    void close() {
      if (!slot_) return;
      {
        std::lock_guard lock(slot_->mutex);
        slot_->closed = true;
      }
      slot_->changed.notify_all();
      slot_.reset();
    }
    std::shared_ptr<Slot> slot_;
  };

  class Receiver {
   public:
    explicit Receiver(std::shared_ptr<Slot> slot) : slot_(std::move(slot)) {}
    // Waits for the value or for the sender to close.
    std::optional<T> wait() {
      std::unique_lock lock(slot_->mutex);
      slot_->changed.wait(lock, [&] { return slot_->closed; });
      return std::move(slot_->value);
    }

   private:
    std::shared_ptr<Slot> slot_;
  };

  static std::pair<Sender, Receiver> make() {
    auto slot = std::make_shared<Slot>();
    return {Sender(slot), Receiver(slot)};
  }
};

struct Pause {
  bool paused = false;
  Answer<PauseReply>::Sender reply;
};

// Pause requests from the recorder to the capture thread. Once the thread
// has gone, requests are refused and queued ones are dropped, closing their
// answers.
class PauseQueue {
 public:
  // False when the capture thread has gone.
  bool send(Pause request);
  std::optional<Pause> try_take();
  void close();

 private:
  std::mutex mutex_;
  std::deque<Pause> requests_;
  bool closed_ = false;
};

// Flushes the take's file to disk; false when the flush failed.
using FlushFile = std::function<bool()>;

// Flushes a take's file every `interval` on a thread of its own until
// finished; a failed flush interrupts the take for storage and ends the
// flushing.
class PeriodicFlush {
 public:
  // Failure is the system's text when the thread cannot be created.
  static VoiceResult<std::unique_ptr<PeriodicFlush>> start(FlushFile flush, TakeState& state,
                                                           std::chrono::milliseconds interval);
  ~PeriodicFlush() { finish(); }
  PeriodicFlush(const PeriodicFlush&) = delete;
  PeriodicFlush& operator=(const PeriodicFlush&) = delete;

  // Ends the flushing, waiting for a flush under way.
  void finish();

 private:
  PeriodicFlush(FlushFile flush, TakeState& state, std::chrono::milliseconds interval)
      : flush_(std::move(flush)), state_(state), interval_(interval) {}
  void run();

  FlushFile flush_;
  TakeState& state_;
  std::chrono::milliseconds interval_;
  std::mutex mutex_;
  std::condition_variable finishing_;
  bool finished_ = false;
  std::thread thread_;
};

inline constexpr std::chrono::milliseconds kFlushInterval{1'000};
// A running stream that delivers nothing for this long has lost its source:
// a hung sound server tells nothing and would leave the take frozen.
inline constexpr std::chrono::milliseconds kStalledSourceLimit{5'000};

struct CaptureLimits {
  // The largest allowed WAV file in bytes.
  std::uint64_t size_limit = 0;
  // How long a running, unpaused stream may deliver nothing before the take
  // counts as interrupted.
  std::chrono::milliseconds stall_limit = kStalledSourceLimit;
};

// An active take as capture start hands it to the recorder.
struct Take {
  std::shared_ptr<PauseQueue> commands;
  std::shared_ptr<TakeState> state;
  std::thread thread;
  LockFile recorder_lock;
  LockFile microphone_lock;
  TakeId id;
  std::uint32_t rate = 0;
  std::uint16_t channels = 0;
};

struct CaptureRequest {
  TakeId id;
  std::filesystem::path wav;
  std::optional<std::string> device;
  CaptureLimits limits;
};

// Starts capture into request.wav and waits until the stream runs and the
// header is on disk. Failure closes both locks and is the text to show.
VoiceResult<std::unique_ptr<Take>> start_capture(std::shared_ptr<platform::audio_input::AudioBackend> backend,
                                                 CaptureRequest request, LockFile recorder_lock,
                                                 LockFile microphone_lock);

// The writer loop of a running take; its outcome is in `state`. `stream` is
// dropped when capture ends; `flushing` is finished and `wav` flushed once
// more at the end, not closed.
void write_capture(platform::files::File& wav, SampleRing& ring,
                   std::unique_ptr<platform::audio_input::InputStream>& stream, TakeState& state,
                   std::uint16_t channels, const CaptureLimits& limits, PauseQueue& commands,
                   PeriodicFlush& flushing);

}  // namespace mivora::voice
