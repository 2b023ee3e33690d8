// The voice recorder: the folder of takes, the two lock files that keep one
// recording at a time, and the single active take of this process.
//
// A take's files stay on disk until the front end has written the take into
// its document, saved and acknowledged it; a take left by a crash is
// finished the same way by recover. Files are never deleted on a failure
// other than "no captured audio", so a failed save can be retried.
//
// Contract: one mutex serialises every operation but is_active and status,
// and is held across the waits on the capture thread; those two never wait
// for it, so the front end's status poll never blocks. An operation that
// failed unexpectedly while holding the mutex leaves the recorder refusing
// every later operation with "Recorder unavailable.". Lock order: the
// recorder folder's lock, then the microphone lock, both taken without
// waiting. Nothing throws.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio_input.h"
#include "voice/voice_capture.h"
#include "voice/voice_take.h"

namespace mivora {
class MediaStore;
}

namespace mivora::voice {

struct RecoveredTakes {
  std::vector<FinalizedTake> takes;
  // Takes that held no audio; their files were deleted.
  std::vector<TakeId> empty;
};

// {"takes":[…],"empty":[…]}.
std::string recovered_takes_json(const RecoveredTakes& recovered);

struct VoiceStatus {
  TakeId id;
  double seconds = 0;
  float peak = 0;
  std::optional<std::string> interruption;
  bool paused = false;
};

// {"id","seconds","peak","interruption","paused"} in that order.
std::string voice_status_json(const VoiceStatus& status);

class VoiceRecorder {
 public:
  // The recorder of a profile: its takes in "voice-capture" inside the
  // profile folder (the application-data folder, or a recovered workspace
  // copy's folder), its microphone lock "voice-input.lock" directly in the
  // application-data folder, which every process of the program shares.
  static VoiceResult<std::shared_ptr<VoiceRecorder>> for_profile(
      const std::filesystem::path& profile, const std::filesystem::path& app_data,
      std::shared_ptr<platform::audio_input::AudioBackend> backend);

  // Creates `folder` (private to the user) with its missing parents. A take
  // whose running stream delivers nothing for `stall_limit` counts as
  // interrupted.
  static VoiceResult<std::shared_ptr<VoiceRecorder>> create(
      std::filesystem::path folder, std::filesystem::path microphone_lock,
      std::shared_ptr<platform::audio_input::AudioBackend> backend,
      std::chrono::milliseconds stall_limit = kStalledSourceLimit);

  VoiceRecorder(TakeFolder folder, std::filesystem::path microphone_lock,
                std::shared_ptr<platform::audio_input::AudioBackend> backend, std::chrono::milliseconds stall_limit)
      : folder_(std::move(folder)),
        microphone_lock_(std::move(microphone_lock)),
        backend_(std::move(backend)),
        stall_limit_(stall_limit) {}
  ~VoiceRecorder();
  VoiceRecorder(const VoiceRecorder&) = delete;
  VoiceRecorder& operator=(const VoiceRecorder&) = delete;

  const TakeFolder& folder() const { return folder_; }

  // `destination` is compact JSON text, stored untouched.
  VoiceResult<void> start(const TakeId& id, const std::optional<std::string>& device, std::uint64_t size_limit,
                          const std::string& destination);
  VoiceResult<void> set_paused(const TakeId& id, bool paused);
  VoiceResult<FinalizedTake> stop(const TakeId& id, const MediaStore& media, std::optional<bool> auto_transcribe);
  VoiceResult<void> discard(const TakeId& id);
  VoiceResult<void> acknowledge(const TakeId& id);
  VoiceResult<RecoveredTakes> recover(const MediaStore& media);

  // True while a take is active or another operation holds the recorder.
  bool is_active();
  // The active take's progress; nullopt when there is none or the recorder
  // is busy. Each reading takes the peak, leaving 0.
  std::optional<VoiceStatus> status();

 private:
  // Runs `operation` under the mutex unless the recorder is broken; an
  // unexpected failure inside breaks it.
  template <typename T, typename Operation>
  VoiceResult<T> guarded(Operation operation);

  // Ends the active take's capture; whether it was interrupted.
  bool end_capture(Take& take);
  VoiceResult<FinalizedTake> finish_stopped(const TakeId& id, const MediaStore& media,
                                            std::optional<bool> auto_transcribe, bool interrupted);

  TakeFolder folder_;
  std::filesystem::path microphone_lock_;
  std::shared_ptr<platform::audio_input::AudioBackend> backend_;
  std::chrono::milliseconds stall_limit_;
  std::mutex mutex_;
  bool broken_ = false;
  std::unique_ptr<Take> active_;
};

}  // namespace mivora::voice
