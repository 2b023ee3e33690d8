/*
 * Wraps the whisper speech library behind the Recognizer and Model interfaces. Loading a model
 * file yields a Model that owns the library context. Each run creates a fresh state, transcribes
 * one window of samples greedily with automatic language detection, and returns that window's
 * segments. Library logging is silenced once, on the first load. An atomic abort flag given to run
 * is polled by the library through a callback, and an abort or any exception becomes a failure
 * result instead of propagating.
 */
#include "platform/speech_recognizer.h"

#include <ggml.h>
#include <whisper.h>

#include <mutex>

namespace mivora::platform::speech {

namespace {

constexpr int kComputeThreads = 3;
constexpr char kDetectLanguage[] = "auto";

void discard_log(ggml_log_level, const char*, void*) {}

// The library logs every load and run to standard error by default; the
// program's log is ours alone.
void silence_library_log() {
  static std::once_flag installed;
  std::call_once(installed, [] {
    whisper_log_set(discard_log, nullptr);
    ggml_log_set(discard_log, nullptr);
  });
}

// The library calls this with the user data set in window_params, which is the caller's abort
// flag; returning true stops the computation.
bool abort_requested(void* flag) { return static_cast<const std::atomic<bool>*>(flag)->load(); }

// The returned params point at `abort` through the callback's user data, so the flag must outlive
// the run that uses them.
whisper_full_params window_params(const std::atomic<bool>& abort) {
  whisper_full_params params = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
  params.greedy.best_of = 1;
  params.language = kDetectLanguage;
  params.n_threads = kComputeThreads;
  // Windows overlap and are joined by time, so earlier text must not steer
  // the next window.
  params.no_context = true;
  params.print_special = false;
  params.print_progress = false;
  params.print_realtime = false;
  params.print_timestamps = false;
  params.suppress_blank = true;
  params.abort_callback = abort_requested;
  params.abort_callback_user_data = const_cast<std::atomic<bool>*>(&abort);
  return params;
}

std::vector<WindowSegment> read_segments(whisper_state* state) {
  const int count = whisper_full_n_segments_from_state(state);
  std::vector<WindowSegment> segments;
  // A negative count reserves nothing, and the loop below then runs zero times.
  segments.reserve(static_cast<std::size_t>(std::max(count, 0)));
  for (int index = 0; index < count; ++index) {
    WindowSegment segment;
    segment.t0 = whisper_full_get_segment_t0_from_state(state, index);
    segment.t1 = whisper_full_get_segment_t1_from_state(state, index);
    // A null text keeps the segment's times and leaves its text empty.
    if (const char* text = whisper_full_get_segment_text_from_state(state, index)) segment.text = text;
    segments.push_back(std::move(segment));
  }
  return segments;
}

class WhisperModel final : public Model {
 public:
  explicit WhisperModel(whisper_context* context) : context_(context) {}
  ~WhisperModel() override { whisper_free(context_); }
  WhisperModel(const WhisperModel&) = delete;
  WhisperModel& operator=(const WhisperModel&) = delete;

  Result<std::vector<WindowSegment>, RunFailure> run(std::span<const float> samples,
                                                     const std::atomic<bool>& abort) override {
    // The library is C++ inside: a failed allocation must not unwind
    // through our callers.
    try {
      // The state is per call and is freed on every return path. The context, loaded without a
      // state, is shared by all runs of this model.
      std::unique_ptr<whisper_state, decltype(&whisper_free_state)> state(whisper_init_state(context_),
                                                                          whisper_free_state);
      if (!state) return err(RunFailure::NoState);
      const whisper_full_params params = window_params(abort);
      if (whisper_full_with_state(context_, state.get(), params, samples.data(), static_cast<int>(samples.size())) !=
          0) {
        return err(RunFailure::Compute);
      }
      // An abort that lands after the library reports success still discards the result, so a
      // caller that set the flag gets no segments.
      if (abort.load()) return err(RunFailure::Compute);
      return ok(read_segments(state.get()));
    } catch (...) {
      return err(RunFailure::Compute);
    }
  }

 private:
  whisper_context* context_;
};

class WhisperRecognizer final : public Recognizer {
 public:
  // Returns null when the file cannot be loaded or the library throws. Logging is silenced first,
  // so the load itself prints nothing.
  std::unique_ptr<Model> load(const std::filesystem::path& model_file) override {
    silence_library_log();
    whisper_context_params params = whisper_context_default_params();
    params.use_gpu = true;
    params.gpu_device = 0;
    params.flash_attn = false;
    params.dtw_token_timestamps = false;
    try {
      whisper_context* context = whisper_init_from_file_with_params_no_state(model_file.c_str(), params);
      if (!context) return nullptr;
      return std::make_unique<WhisperModel>(context);
    } catch (...) {
      return nullptr;
    }
  }
};

}  // namespace

std::unique_ptr<Recognizer> whisper_recognizer() { return std::make_unique<WhisperRecognizer>(); }

}  // namespace mivora::platform::speech
