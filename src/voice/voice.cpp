/*
 * Turns recovery results and live status into JSON and carries out the recorder's operations on
 * takes. Every operation but is_active and status runs inside guarded, under the one mutex, and
 * may wait there on the capture thread. start takes the folder lock, then the microphone lock,
 * saves the intent and hands both locks to start_capture, whose Take becomes active_. stop and
 * discard move active_ out and end its capture before touching files; with no active take they
 * take the folder lock themselves.
 */
#include "voice/voice.h"

#include <unistd.h>

#include <exception>
#include <utility>

#include <mivora/json.h>

#include "media/media.h"

namespace mivora::voice {

namespace fs = std::filesystem;
namespace audio = platform::audio_input;

namespace {

constexpr char kUnavailableText[] = "Recorder unavailable.";
constexpr char kActiveText[] = "Stop and save the current recording first.";
constexpr char kRecoverableText[] = "This voice note has recoverable audio. Save it before recording again.";
constexpr char kStoppedText[] = "This recording has stopped.";
constexpr char kInterruptedText[] = "The microphone was interrupted.";
constexpr char kOtherTakeText[] = "Another voice note is recording.";
constexpr char kStopFirstText[] = "Stop the recording first.";
// Peaks are int16 magnitudes, so full scale reads about 1.0: a peak of 16,384 gives 0.5.
constexpr float kPeakScale = 32'767.0F;
constexpr char kTakesFolderName[] = "voice-capture";
constexpr char kMicrophoneLockName[] = "voice-input.lock";

}  // namespace

// Each take is written by finalized_take_json and each empty id as a JSON string; nothing
// recovered gives {"takes":[],"empty":[]}.
std::string recovered_takes_json(const RecoveredTakes& recovered) {
  std::string text = R"({"takes":[)";
  for (std::size_t index = 0; index < recovered.takes.size(); ++index) {
    if (index > 0) text += ',';
    text += finalized_take_json(recovered.takes[index]);
  }
  text += R"(],"empty":[)";
  for (std::size_t index = 0; index < recovered.empty.size(); ++index) {
    if (index > 0) text += ',';
    text += json::serialize(recovered.empty[index].text());
  }
  return text + "]}";
}

std::string voice_status_json(const VoiceStatus& status) {
  // A missing interruption is written as null, so every status carries all five keys.
  const std::string interruption = status.interruption ? json::serialize(*status.interruption) : "null";
  return R"({"id":)" + json::serialize(status.id.text()) + R"(,"seconds":)" + json::serialize(status.seconds) +
         R"(,"peak":)" + json::serialize(status.peak) + R"(,"interruption":)" + interruption + R"(,"paused":)" +
         (status.paused ? "true" : "false") + "}";
}

VoiceResult<std::shared_ptr<VoiceRecorder>> VoiceRecorder::for_profile(
    const fs::path& profile, const fs::path& app_data, std::shared_ptr<audio::AudioBackend> backend) {
  return create(profile / kTakesFolderName, app_data / kMicrophoneLockName, std::move(backend));
}

VoiceResult<std::shared_ptr<VoiceRecorder>> VoiceRecorder::create(fs::path folder, fs::path microphone_lock,
                                                                   std::shared_ptr<audio::AudioBackend> backend,
                                                                   std::chrono::milliseconds stall_limit) {
  auto takes = TakeFolder::create(std::move(folder));
  if (!takes) return err(takes.error());
  return ok(std::make_shared<VoiceRecorder>(std::move(takes.value()), std::move(microphone_lock),
                                            std::move(backend), stall_limit));
}

// Stops and joins a capture still running, so the Take's thread is never destroyed while joinable.
VoiceRecorder::~VoiceRecorder() {
  if (active_) end_capture(*active_);
}

// The mutex is held for the whole operation, waits included. Once an escaping exception sets
// broken_, every later call returns the unavailable text without running its operation.
template <typename T, typename Operation>
VoiceResult<T> VoiceRecorder::guarded(Operation operation) {
  std::lock_guard lock(mutex_);
  if (broken_) return err(std::string(kUnavailableText));
  try {
    return operation();
  } catch (...) {
    broken_ = true;
    return err(std::string(kUnavailableText));
  }
}

// Setting stop makes the writer drop the stream, drain the ring and return; the join waits for
// that. A thread that threw, or any recorded interruption including the size limit, counts as
// interrupted.
bool VoiceRecorder::end_capture(Take& take) {
  take.state->stop.store(true);
  if (take.thread.joinable()) take.thread.join();
  return take.state->failed.load() || take.state->interruption.load() != 0;
}

VoiceResult<void> VoiceRecorder::start(const TakeId& id, const std::optional<std::string>& device,
                                       std::uint64_t size_limit, const std::string& destination) {
  return guarded<void>([&]() -> VoiceResult<void> {
    if (active_) return err(std::string(kActiveText));
    auto recorder_lock = LockFile::acquire(folder_.lock_path());
    if (!recorder_lock) return err(recorder_lock.error());
    auto microphone_lock = LockFile::acquire(microphone_lock_);
    if (!microphone_lock) return err(microphone_lock.error());
    // An id that already has audio on disk is refused, so leftover audio is never overwritten.
    if (folder_.has_audio(id)) return err(std::string(kRecoverableText));
    if (auto saved = folder_.save_intent(id, Intent{destination, std::nullopt}); !saved) return saved;
    auto take = start_capture(backend_,
                              CaptureRequest{id, folder_.wav_path(id), device, CaptureLimits{size_limit, stall_limit_}},
                              std::move(recorder_lock.value()), std::move(microphone_lock.value()));
    // A capture that failed to start leaves no take, so its intent file is removed; the removal's
    // own result is ignored.
    if (!take) {
      (void)::unlink(folder_.intent_path(id).c_str());
      return err(take.error());
    }
    active_ = std::move(take.value());
    return ok();
  });
}

VoiceResult<void> VoiceRecorder::set_paused(const TakeId& id, bool paused) {
  return guarded<void>([&]() -> VoiceResult<void> {
    // A round trip: the request carries a one-shot sender and this thread waits, still holding the
    // mutex, for the writer loop's reply. A closed queue or an empty reply both read as
    // interrupted.
    if (!active_ || active_->id != id) return err(std::string(kStoppedText));
    auto [sender, receiver] = Answer<PauseReply>::make();
    if (!active_->commands->send(Pause{paused, std::move(sender)})) return err(std::string(kInterruptedText));
    auto reply = receiver.wait();
    if (!reply) return err(std::string(kInterruptedText));
    return std::move(*reply);
  });
}

VoiceResult<FinalizedTake> VoiceRecorder::finish_stopped(const TakeId& id, const MediaStore& media,
                                                         std::optional<bool> auto_transcribe, bool interrupted) {
  // The first auto-transcribe choice recorded in the intent wins; a later one is not written. A
  // failed intent save returns before finishing, leaving the files.
  if (auto_transcribe) {
    Intent intent = folder_.intent_or_empty(id);
    if (!intent.auto_transcribe) {
      intent.auto_transcribe = auto_transcribe;
      if (auto saved = folder_.save_intent(id, intent); !saved) return err(saved.error());
    }
  }
  auto finished = folder_.finish_file(id, media, interrupted);
  // Only a take with no captured audio loses its files, and that removal's failure is ignored; any
  // other failure keeps them for a retry.
  if (!finished && finished.error() == kNoAudioText) (void)folder_.remove_files(id);
  return finished;
}

VoiceResult<FinalizedTake> VoiceRecorder::stop(const TakeId& id, const MediaStore& media,
                                               std::optional<bool> auto_transcribe) {
  return guarded<FinalizedTake>([&]() -> VoiceResult<FinalizedTake> {
    if (active_ && active_->id != id) return err(std::string(kOtherTakeText));
    // active_ is moved out before the capture ends, so the recorder has no active take even when
    // finishing fails, and a retry takes the lock-file path below.
    if (active_) {
      std::unique_ptr<Take> take = std::move(active_);
      const bool interrupted = end_capture(*take);
      return finish_stopped(id, media, auto_transcribe, interrupted);
    }
    // With no active take this is a take left by a crash or an earlier failed finish; it is always
    // finished as interrupted, under the folder lock.
    auto lock = LockFile::acquire(folder_.lock_path());
    if (!lock) return err(lock.error());
    return finish_stopped(id, media, auto_transcribe, true);
  });
}

VoiceResult<void> VoiceRecorder::discard(const TakeId& id) {
  return guarded<void>([&]() -> VoiceResult<void> {
    if (active_ && active_->id != id) return err(std::string(kOtherTakeText));
    if (active_) {
      std::unique_ptr<Take> take = std::move(active_);
      end_capture(*take);
      return folder_.remove_files(id);
    }
    auto lock = LockFile::acquire(folder_.lock_path());
    if (!lock) return err(lock.error());
    return folder_.remove_files(id);
  });
}

VoiceResult<void> VoiceRecorder::acknowledge(const TakeId& id) {
  return guarded<void>([&]() -> VoiceResult<void> {
    // Only this process's active take is refused; no folder lock is taken.
    if (active_ && active_->id == id) return err(std::string(kStopFirstText));
    return folder_.remove_files(id);
  });
}

VoiceResult<RecoveredTakes> VoiceRecorder::recover(const MediaStore& media) {
  return guarded<RecoveredTakes>([&]() -> VoiceResult<RecoveredTakes> {
    auto lock = LockFile::acquire(folder_.lock_path());
    // Any failure to take the folder lock yields an empty result rather than an error.
    if (!lock) return ok(RecoveredTakes{});
    // The active take is left out of the listing so its files are not finished under it.
    auto listed = folder_.takes_on_disk(active_ ? std::optional<TakeId>(active_->id) : std::nullopt);
    if (!listed) return err(listed.error());
    RecoveredTakes recovered;
    // Each take is finished as interrupted. The first failure other than no-audio ends recovery
    // with that error, and takes finished earlier in this pass are left out of the answer.
    for (const TakeId& id : listed.value()) {
      auto finished = folder_.finish_file(id, media, true);
      if (finished) {
        recovered.takes.push_back(std::move(finished.value()));
      } else if (finished.error() == kNoAudioText) {
        if (auto removed = folder_.remove_files(id); !removed) return err(removed.error());
        recovered.empty.push_back(id);
      } else {
        return err(finished.error());
      }
    }
    return ok(std::move(recovered));
  });
}

bool VoiceRecorder::is_active() {
  std::unique_lock lock(mutex_, std::try_to_lock);
  if (!lock.owns_lock() || broken_) return true;
  return active_ != nullptr;
}

std::optional<VoiceStatus> VoiceRecorder::status() {
  std::unique_lock lock(mutex_, std::try_to_lock);
  if (!lock.owns_lock() || broken_ || !active_) return std::nullopt;
  const TakeState& state = *active_->state;
  // samples counts int16 values written across all channels: 96,000 samples of 2-channel audio at
  // 48,000 Hz reads 1.0 second.
  const double seconds = static_cast<double>(state.samples.load()) / active_->channels / active_->rate;
  const auto peak = static_cast<float>(active_->state->take_peak()) / kPeakScale;
  std::optional<std::string> interruption;
  if (auto text = interruption_text(state.interruption.load())) interruption = std::string(*text);
  return VoiceStatus{active_->id, seconds, peak, interruption, state.paused.load()};
}

}  // namespace mivora::voice
