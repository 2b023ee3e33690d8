/*
 * Captures microphone audio from a PulseAudio server and lists its sources. Queries about sources
 * go through Query, which runs a private single-threaded main loop on the caller's thread under
 * one deadline. Recording goes through PulseStream, which starts a threaded main loop and hands
 * captured blocks to a SampleSink from the server's thread. Server callbacks store states and
 * answers in atomics and wake the waiter through Signal, and the waiter then re-reads the state
 * under the loop's lock. PulseBackend combines the two behind AudioBackend, which pulse_backend
 * returns.
 */
#include "platform/audio_input.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/operation.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>
#include <pulse/timeval.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/microphone.h"

namespace mivora::platform::audio_input {

namespace {

constexpr char kClientName[] = "Mivora";
constexpr char kStreamName[] = "Voice note";
constexpr char kNoServerText[] = "The sound server is not available.";
// Blocks of about 30 ms: the server's default is about two seconds, which
// would overflow the capture ring before the first block arrived.
constexpr std::uint32_t kFragmentMs = 30;

using Clock = std::chrono::steady_clock;

// Query takes one deadline at construction and uses it for all its steps, while each Signal::wait
// takes a fresh deadline.
Clock::time_point deadline_from_now() { return Clock::now() + std::chrono::milliseconds(kServerTimeoutMs); }

std::string context_error(pa_context* context) { return pa_strerror(pa_context_errno(context)); }

// The sample type the server delivers for a source: its own when we accept
// it, else 32-bit float, to which the server converts without loss.
pa_sample_format_t delivered_format(pa_sample_format_t native) {
  switch (native) {
    case PA_SAMPLE_S16NE:
    case PA_SAMPLE_S32NE:
    case PA_SAMPLE_FLOAT32NE: return native;
    default: return PA_SAMPLE_FLOAT32NE;
  }
}

// Only the three formats that delivered_format can return map to a sample type, so a config from
// input_config never carries Unsupported.
SampleType sample_type(pa_sample_format_t format) {
  switch (format) {
    case PA_SAMPLE_S16NE: return SampleType::I16;
    case PA_SAMPLE_S32NE: return SampleType::I32;
    case PA_SAMPLE_FLOAT32NE: return SampleType::F32;
    default: return SampleType::Unsupported;
  }
}

// This is the inverse of sample_type. PA_SAMPLE_INVALID marks a type the server cannot be asked
// for, and build_stream rejects such a type before connecting.
pa_sample_format_t pulse_format(SampleType type) {
  switch (type) {
    case SampleType::I16: return PA_SAMPLE_S16NE;
    case SampleType::I32: return PA_SAMPLE_S32NE;
    case SampleType::F32: return PA_SAMPLE_FLOAT32NE;
    default: return PA_SAMPLE_INVALID;
  }
}

// A source as listed by the server, with its native sample spec kept for input_config.
struct SourceEntry {
  std::string name;
  std::string description;
  pa_sample_spec spec{};
};

// One short-lived connection for a question to the server, every step of
// it bounded by the same deadline.
class Query {
 public:
  // Any failed setup step returns with ready_ false, and the destructor frees only what was
  // created.
  Query() : deadline_(deadline_from_now()) {
    loop_ = pa_mainloop_new();
    if (loop_ == nullptr) return;
    context_ = pa_context_new(pa_mainloop_get_api(loop_), kClientName);
    if (context_ == nullptr) return;
    // With NOAUTOSPAWN, a missing server is reported as a failure instead of being started.
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return;
    // Waits until the connection settles either way, then counts only READY as ready, so a refused
    // connection, a failed connection and a timeout all leave ready_ false.
    ready_ = run_until([&] {
      const pa_context_state_t state = pa_context_get_state(context_);
      return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
    }) && pa_context_get_state(context_) == PA_CONTEXT_READY;
  }
  ~Query() {
    if (context_ != nullptr) {
      pa_context_disconnect(context_);
      pa_context_unref(context_);
    }
    if (loop_ != nullptr) pa_mainloop_free(loop_);
  }
  Query(const Query&) = delete;
  Query& operator=(const Query&) = delete;

  bool ready() const { return ready_; }
  // Whether a step ran out of time rather than failing.
  bool timed_out() const { return timed_out_; }

  // The callback runs inside finish's loop and writes into this stack Answer. It stores only the
  // default source's name, which is absent if the server has none or the step fails.
  std::optional<std::string> default_source() {
    struct Answer {
      bool done = false;
      std::optional<std::string> name;
    } answer;
    auto received = [](pa_context*, const pa_server_info* info, void* userdata) {
      auto* into = static_cast<Answer*>(userdata);
      if (info != nullptr && info->default_source_name != nullptr) into->name = info->default_source_name;
      into->done = true;
    };
    if (!finish(pa_context_get_server_info(context_, received, &answer), answer.done)) return std::nullopt;
    return answer.name;
  }

  // Every source, or nullopt when they cannot be listed.
  std::optional<std::vector<SourceEntry>> sources() {
    struct Answer {
      bool done = false;
      bool failed = false;
      std::vector<SourceEntry> sources;
    } answer;
    // Called once for each source with end 0, then once with a nonzero end: positive when the list
    // is complete, negative on error.
    auto received = [](pa_context*, const pa_source_info* info, int end, void* userdata) {
      auto* into = static_cast<Answer*>(userdata);
      if (end != 0) {
        into->failed = end < 0;
        into->done = true;
        return;
      }
      // Entries with a missing name or description are skipped rather than failing the whole list.
      if (info == nullptr || info->name == nullptr || info->description == nullptr) return;
      into->sources.push_back({info->name, info->description, info->sample_spec});
    };
    if (!finish(pa_context_get_source_info_list(context_, received, &answer), answer.done) || answer.failed) {
      return std::nullopt;
    }
    return std::move(answer.sources);
  }

  // Before a connection exists the context has no useful error, so the fixed no-server text is
  // returned instead.
  std::string last_error() { return ready_ ? context_error(context_) : kNoServerText; }

 private:
  template <typename Finished>
  bool run_until(Finished finished) {
    while (!finished()) {
      const auto remaining = std::chrono::duration_cast<std::chrono::microseconds>(deadline_ - Clock::now());
      if (remaining.count() <= 0) {
        timed_out_ = true;
        return false;
      }
      if (pa_mainloop_prepare(loop_, static_cast<int>(remaining.count())) < 0) return false;
      if (pa_mainloop_poll(loop_) < 0 || pa_mainloop_dispatch(loop_) < 0) return false;
    }
    return true;
  }

  bool finish(pa_operation* operation, const bool& done) {
    if (operation == nullptr) return false;
    const bool finished = run_until([&] { return done; });
    // An operation still running after a timeout or loop error is cancelled so its callback cannot
    // later write into the caller's Answer once that has gone out of scope.
    if (pa_operation_get_state(operation) == PA_OPERATION_RUNNING) pa_operation_cancel(operation);
    pa_operation_unref(operation);
    return finished;
  }

  Clock::time_point deadline_;
  pa_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  bool ready_ = false;
  bool timed_out_ = false;
};

// Waits of our own threads on the server's thread, always with a deadline:
// callbacks on the server thread note what happened and wake the waiter.
class Signal {
 public:
  // Taking and dropping the lock before notifying closes a gap: a waiter that has checked its
  // predicate but not yet blocked still holds the lock, so the notification cannot arrive between
  // the check and the wait and be lost.
  void notify() {
    { std::lock_guard lock(mutex_); }
    changed_.notify_all();
  }
  template <typename Done>
  bool wait(Done done) {
    std::unique_lock lock(mutex_);
    return changed_.wait_until(lock, deadline_from_now(), done);
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
};

// One recording stream on its own threaded main loop. open must succeed before play or pause is
// called, and close, which the destructor runs, can be called again.
class PulseStream final : public InputStream {
 public:
  PulseStream(SampleSink& sink, SampleType type) : sink_(sink), type_(type) {}
  ~PulseStream() override { close(); }
  PulseStream(const PulseStream&) = delete;
  PulseStream& operator=(const PulseStream&) = delete;

  std::optional<std::string> open(const std::string& device, const InputConfig& config);
  std::optional<std::string> play() override { return cork(false); }
  std::optional<std::string> pause() override { return cork(true); }

 private:
  static void on_context_state(pa_context* context, void* userdata);
  static void on_stream_state(pa_stream* stream, void* userdata);
  static void on_read(pa_stream* stream, std::size_t bytes, void* userdata);
  static void on_cork(pa_stream* stream, int success, void* userdata);

  std::optional<std::string> cork(bool corked);
  void close();
  void deliver(const void* data, std::size_t bytes);

  SampleSink& sink_;
  SampleType type_;
  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  pa_stream* stream_ = nullptr;
  Signal signal_;
  // Written on the server thread under the loop's lock, read by waiters.
  std::atomic<int> cork_answer_{0};
  // These mirror the states reported by callbacks, so waiters can test them without taking the
  // loop's lock.
  std::atomic<pa_context_state_t> context_state_{PA_CONTEXT_UNCONNECTED};
  std::atomic<pa_stream_state_t> stream_state_{PA_STREAM_UNCONNECTED};
  // Set by close so that the teardown itself is not reported to the sink as a failure.
  std::atomic<bool> closing_{false};
};

// Runs on the loop thread. Once a stream exists, a context that leaves a good state is reported to
// the sink as a stream failure, unless close is under way. The waiter is woken in every case.
void PulseStream::on_context_state(pa_context* context, void* userdata) {
  auto* self = static_cast<PulseStream*>(userdata);
  self->context_state_.store(pa_context_get_state(context));
  if (self->stream_ != nullptr && !PA_CONTEXT_IS_GOOD(self->context_state_.load()) &&
      !self->closing_.load()) {
    self->sink_.stream_failed();
  }
  self->signal_.notify();
}

void PulseStream::on_stream_state(pa_stream* stream, void* userdata) {
  auto* self = static_cast<PulseStream*>(userdata);
  const pa_stream_state_t state = pa_stream_get_state(stream);
  self->stream_state_.store(state);
  // FAILED and TERMINATED both end the recording; unless closing, the sink hears of each such
  // change.
  if ((state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) && !self->closing_.load()) {
    self->sink_.stream_failed();
  }
  self->signal_.notify();
}

// Drains everything readable in one call, fragment by fragment. Every peek that returns data must
// be matched by a drop, including a hole, where data is null but bytes is positive; a hole is
// dropped without delivery. A zero-byte peek means nothing is left.
void PulseStream::on_read(pa_stream* stream, std::size_t, void* userdata) {
  auto* self = static_cast<PulseStream*>(userdata);
  const void* data = nullptr;
  std::size_t bytes = 0;
  while (pa_stream_readable_size(stream) > 0) {
    // A failed peek stops reading and is reported as a stream failure.
    if (pa_stream_peek(stream, &data, &bytes) < 0) {
      self->sink_.stream_failed();
      return;
    }
    if (bytes == 0) return;
    if (data != nullptr) self->deliver(data, bytes);
    pa_stream_drop(stream);
  }
}

void PulseStream::on_cork(pa_stream*, int success, void* userdata) {
  auto* self = static_cast<PulseStream*>(userdata);
  // Stores 1 for success and -1 for failure, leaving 0 to mean no answer yet; cork resets it to 0
  // before each request.
  self->cork_answer_.store(success != 0 ? 1 : -1);
  self->signal_.notify();
}

void PulseStream::deliver(const void* data, std::size_t bytes) {
  // Byte counts become sample counts across all channels. For example, 30 ms of 48 kHz stereo
  // 16-bit audio is 5760 bytes, delivered as 2880 samples. An Unsupported type delivers nothing.
  switch (type_) {
    case SampleType::I16:
      sink_.deliver(std::span(static_cast<const std::int16_t*>(data), bytes / sizeof(std::int16_t)));
      break;
    case SampleType::I32:
      sink_.deliver(std::span(static_cast<const std::int32_t*>(data), bytes / sizeof(std::int32_t)));
      break;
    case SampleType::F32:
      sink_.deliver(std::span(static_cast<const float*>(data), bytes / sizeof(float)));
      break;
    default: break;
  }
}

// Creates the loop and context, connects, starts the loop thread and waits for the context. It
// then creates and connects the record stream and waits for it. On every failure return, the
// cleanup is left to close in the destructor.
std::optional<std::string> PulseStream::open(const std::string& device, const InputConfig& config) {
  loop_ = pa_threaded_mainloop_new();
  if (loop_ == nullptr) return std::string(kNoServerText);
  context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), kClientName);
  if (context_ == nullptr) return std::string(kNoServerText);
  // The state callback is registered before connecting so that no state change is missed.
  pa_context_set_state_callback(context_, on_context_state, this);
  pa_threaded_mainloop_lock(loop_);
  const bool connecting = pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0;
  pa_threaded_mainloop_unlock(loop_);
  // Callbacks can only run once the loop thread has started, so from here on the connection's
  // progress is visible through context_state_.
  if (!connecting || pa_threaded_mainloop_start(loop_) < 0) return std::string(kNoServerText);

  auto context_settled = [&] {
    const pa_context_state_t state = context_state_.load();
    return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
  };
  // A timeout gives kNoAnswerText. Otherwise the state is re-read under the lock, because the
  // atomic only shows that the state has settled.
  if (!signal_.wait(context_settled)) return std::string(kNoAnswerText);
  pa_threaded_mainloop_lock(loop_);
  if (pa_context_get_state(context_) != PA_CONTEXT_READY) {
    std::string text = context_error(context_);
    pa_threaded_mainloop_unlock(loop_);
    return text;
  }
  // The stream asks for the config's exact format, rate and channels; the channel count is
  // narrowed to the 8 bits that pa_sample_spec stores.
  const pa_sample_spec spec{pulse_format(config.type), config.rate, static_cast<std::uint8_t>(config.channels)};
  stream_ = pa_stream_new(context_, kStreamName, &spec, nullptr);
  if (stream_ == nullptr) {
    std::string text = context_error(context_);
    pa_threaded_mainloop_unlock(loop_);
    return text;
  }
  pa_stream_set_state_callback(stream_, on_stream_state, this);
  pa_stream_set_read_callback(stream_, on_read, this);
  pa_buffer_attr attributes{};
  // -1 lets the server choose the largest buffer.
  attributes.maxlength = static_cast<std::uint32_t>(-1);
  // For 48 kHz stereo float, 30 ms is 1440 frames of 8 bytes, so fragsize is 11520 bytes.
  attributes.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(kFragmentMs * PA_USEC_PER_MSEC, &spec));
  const int connected =
      pa_stream_connect_record(stream_, device.c_str(), &attributes, PA_STREAM_ADJUST_LATENCY);
  // The error text is read while the lock is still held, before anything else can change the
  // context.
  std::string failure = connected < 0 ? context_error(context_) : std::string();
  pa_threaded_mainloop_unlock(loop_);
  if (connected < 0) return failure;

  auto stream_settled = [&] {
    const pa_stream_state_t state = stream_state_.load();
    return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
  };
  // Uses the same settle-then-recheck pattern as the context, now for the stream.
  if (!signal_.wait(stream_settled)) return std::string(kNoAnswerText);
  pa_threaded_mainloop_lock(loop_);
  const bool ready = pa_stream_get_state(stream_) == PA_STREAM_READY;
  failure = ready ? std::string() : context_error(context_);
  pa_threaded_mainloop_unlock(loop_);
  if (!ready) return failure;
  return std::nullopt;
}

std::optional<std::string> PulseStream::cork(bool corked) {
  // Reset before the request so that an answer left over from an earlier call is not taken as this
  // call's answer.
  cork_answer_.store(0);
  pa_threaded_mainloop_lock(loop_);
  pa_operation* operation = pa_stream_cork(stream_, corked ? 1 : 0, on_cork, this);
  std::string failure = operation == nullptr ? context_error(context_) : std::string();
  pa_threaded_mainloop_unlock(loop_);
  if (operation == nullptr) return failure;
  const bool answered = signal_.wait([&] { return cork_answer_.load() != 0; });
  pa_threaded_mainloop_lock(loop_);
  // A request that timed out is cancelled so its callback cannot fire after this call returns.
  if (pa_operation_get_state(operation) == PA_OPERATION_RUNNING) pa_operation_cancel(operation);
  pa_operation_unref(operation);
  // The error text is taken under the lock in either case, but it is returned only when the server
  // did not answer or answered -1.
  failure = answered ? context_error(context_) : std::string(kNoAnswerText);
  pa_threaded_mainloop_unlock(loop_);
  if (!answered || cork_answer_.load() < 0) return failure;
  return std::nullopt;
}

// Once the callbacks are cleared under the loop's lock, the sink is never
// called again; stopping the loop then only joins its thread, which a hung
// server cannot hold up, as the loop wakes on its own quit request.
void PulseStream::close() {
  if (loop_ == nullptr) return;
  // Set before taking the lock so that state callbacks raised by the disconnects below, or already
  // running, do not report a failure to the sink.
  closing_.store(true);
  pa_threaded_mainloop_lock(loop_);
  if (stream_ != nullptr) {
    pa_stream_set_read_callback(stream_, nullptr, nullptr);
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
    stream_ = nullptr;
  }
  if (context_ != nullptr) {
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    context_ = nullptr;
  }
  pa_threaded_mainloop_unlock(loop_);
  pa_threaded_mainloop_stop(loop_);
  pa_threaded_mainloop_free(loop_);
  // With loop_ cleared, a second close returns at once.
  loop_ = nullptr;
}

class PulseBackend final : public AudioBackend {
 public:
  // Only Authorized grants access; NoSource is reported as Denied.
  Access microphone_access() override {
    switch (microphone::capture_availability()) {
      case microphone::Availability::Authorized: return Access::Allowed;
      case microphone::Availability::NoAnswer: return Access::NoAnswer;
      case microphone::Availability::NoSource: break;
    }
    return Access::Denied;
  }

  // If the server cannot be reached, the result is an empty but successful list. Only a timeout in
  // any step becomes an error. A source is marked as default when its name equals the server's
  // default source.
  Result<std::vector<Microphone>, std::string> microphones() override {
    Query query;
    const std::optional<std::string> default_name = query.ready() ? query.default_source() : std::nullopt;
    auto sources = query.ready() ? query.sources() : std::nullopt;
    if (query.timed_out()) return err(std::string(kNoAnswerText));
    std::vector<Microphone> listed;
    for (const SourceEntry& source : sources.value_or(std::vector<SourceEntry>{})) {
      listed.push_back({source.name, source.description, default_name && *default_name == source.name});
    }
    return ok(std::move(listed));
  }

  // An explicit device is looked up as given; otherwise the server's default source is used. An
  // unreachable server, a missing default or a name that is not listed gives nullopt.
  std::optional<std::string> find_device(const std::optional<std::string>& device) override {
    Query query;
    if (!query.ready()) return std::nullopt;
    const std::optional<std::string> wanted = device ? device : query.default_source();
    if (!wanted) return std::nullopt;
    auto sources = query.sources();
    if (!sources) return std::nullopt;
    for (const SourceEntry& source : *sources) {
      if (source.name == *wanted) return source.name;
    }
    return std::nullopt;
  }

  // Channels and rate are the source's own. The type is what delivered_format says the server will
  // hand over, so a 24-bit source is recorded as F32.
  Result<InputConfig, std::string> input_config(const std::string& device) override {
    Query query;
    if (!query.ready()) return err(query.last_error());
    auto sources = query.sources();
    if (!sources) return err(query.last_error());
    for (const SourceEntry& source : *sources) {
      if (source.name != device) continue;
      return ok(InputConfig{source.spec.channels, source.spec.rate, sample_type(delivered_format(source.spec.format))});
    }
    return err(std::string("No such entity"));
  }

  Result<std::unique_ptr<InputStream>, std::string> build_stream(const std::string& device, const InputConfig& config,
                                                                SampleSink& sink) override {
    // An Unsupported type is rejected before any connection is made.
    if (pulse_format(config.type) == PA_SAMPLE_INVALID) return err(std::string("Invalid sample format"));
    auto stream = std::make_unique<PulseStream>(sink, config.type);
    // When open fails, its text is returned, and the stream's destructor closes whatever open had
    // set up.
    if (auto failure = stream->open(device, config)) return err(*failure);
    return ok(std::unique_ptr<InputStream>(std::move(stream)));
  }
};

}  // namespace

// Each call makes a new backend with no state of its own, and each of its queries opens a separate
// connection.
std::shared_ptr<AudioBackend> pulse_backend() { return std::make_shared<PulseBackend>(); }

}  // namespace mivora::platform::audio_input
