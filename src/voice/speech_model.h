// The speech model of on-device transcription: one model file in the
// transcription folder, installed by download or from a file the user
// chose, only ever put in place by renaming a temporary copy whose size and
// SHA-256 matched the identity fixed at build time, and hashed again in
// full before every job. A marker file beside it records a failed check, so
// a damaged model counts as not installed until a setup replaces it.
//
// Contract:
//   - The model is streamed in pieces of at most 64 KiB, never held whole.
//   - Failures are the message texts the workspace window shows unchanged.
//   - A failed setup leaves no temporary file and never touches an
//     installed model file (only the final rename replaces it).
//   - Threads: any. One setup runs at a time (a second one fails at once);
//     the status is a short critical section, so polling it never waits for
//     a setup. A cancel is one atomic store. Lock order: setup lock, then
//     the caller's jobs lock (removal), then the status lock.
//   - Nothing here throws.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <mivora/json_fwd.h>
#include <mivora/result.h>

#include "platform/files.h"

namespace mivora::asr {

inline constexpr std::string_view kModelFileName = "whisper-turbo-q5_0.bin";
inline constexpr std::string_view kModelMarkerName = "whisper-turbo-q5_0.invalid";
inline constexpr std::string_view kModelDisplayName = "Whisper Large v3 Turbo Q5_0";
inline constexpr std::size_t kModelPieceBytes = 65'536;
inline constexpr std::chrono::seconds kModelDownloadTimeout{1'800};

inline constexpr char kSetupCanceledText[] = "Model setup canceled.";
inline constexpr char kModelLargerText[] = "The model download is larger than expected.";
inline constexpr char kModelMismatchText[] =
    "The model checksum or size did not match. Download the verified model and retry.";
inline constexpr char kDownloadFailedText[] = "The model could not be downloaded. Check your connection and retry.";
inline constexpr char kModelReadText[] = "The model could not be read. Try again.";
inline constexpr char kVerifyFailedText[] = "The installed model failed verification. Download it again.";
inline constexpr char kVerifyMarkFailedText[] =
    "The installed model failed verification. Check free disk space and reinstall it.";

// What the model file must be: where it is downloaded from, its exact size
// and the lowercase hexadecimal SHA-256 of all its bytes.
struct ModelIdentity {
  std::string url;
  std::uint64_t bytes = 0;
  std::string sha256;
};

// The identity this program was built with.
ModelIdentity built_in_model_identity();

// Where a setup gets the model.
struct ModelSource {
  ModelIdentity identity;
  // Certificates trusted for the download instead of the system's store.
  // Only tests set it, for their loopback server.
  std::string test_trust_pem;
};

struct ModelStatus {
  bool installed = false;
  bool downloading = false;
  std::uint64_t received = 0;
  std::uint64_t bytes = 0;

  bool operator==(const ModelStatus&) const = default;
};

// {"installed","name","downloading","received","bytes"}.
json::Value to_json(const ModelStatus& status);

class SpeechModel {
 public:
  // Decides `installed` from the model file's size and the marker alone,
  // so start-up never reads the model. The folder must exist.
  SpeechModel(std::filesystem::path folder, ModelSource source);

  SpeechModel(const SpeechModel&) = delete;
  SpeechModel& operator=(const SpeechModel&) = delete;

  std::filesystem::path model_path() const { return folder_ / kModelFileName; }

  ModelStatus status() const;
  bool installed() const;

  // Installs the model from `local_file`, or by download when none is given;
  // succeeds at once, reading nothing, when it is installed already.
  Result<void, std::string> setup(const std::optional<std::filesystem::path>& local_file);
  // Asks a running setup to stop before its next read; a setup that starts
  // later clears it.
  void cancel_setup() { setup_cancel_.store(true, std::memory_order_release); }

  // A held jobs lock when no job is active, or the text that refuses removal.
  using IdleJobsLock = std::function<Result<std::unique_lock<std::mutex>, std::string>()>;
  // Deletes the model file (not the marker) once no setup runs and
  // `lock_idle_jobs` reports no active job, holding that lock meanwhile.
  Result<void, std::string> remove(const IdleJobsLock& lock_idle_jobs);

  // Hashes the installed model in full; a failure marks it invalid on disk
  // and in the status, and is the job's failure text.
  Result<void, std::string> verify();

 private:
  class Staging;

  Result<void, std::string> install_from(const std::optional<std::filesystem::path>& local_file);
  Result<void, std::string> stage_local(platform::files::File& source, Staging& staging);
  Result<void, std::string> stage_download(Staging& staging);
  Result<void, std::string> place(Staging& staging);
  void set_received(std::uint64_t received);
  // Writes the empty marker and flushes it and the folder.
  bool mark_invalid();

  const std::filesystem::path folder_;
  const ModelSource source_;
  std::mutex setup_lock_;
  std::atomic<bool> setup_cancel_{false};
  mutable std::mutex status_lock_;
  ModelStatus status_;
};

}  // namespace mivora::asr
