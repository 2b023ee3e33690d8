// The transcription service (`Asr`): the speech model and the queue of
// transcription jobs, each kept as "<id>.json" in the transcription folder
// so that a finished result waits on disk until the workspace window has
// saved it, and a job cut off by the program's end is reported, not lost.
//
// Contract:
//   - Jobs run one at a time, in the order they were started, on the one
//     worker thread the service owns; nothing else ever blocks on a job.
//   - The job map is the authority while the program runs; every job-file
//     write happens under the jobs lock and goes through the file layer
//     (temporary file, flush, rename, folder flush), so a killed process
//     leaves each job file whole, old or new.
//   - A job file is loaded only when its `id` is a canonical UUID equal to
//     its file name, so no file content can name another file to delete.
//   - Failures are the message texts the workspace window shows.
//   - Threads: every public function may be called from any thread. Lock
//     order: the model's setup lock, then the jobs lock, then the model's
//     status lock. Ending the service stops the worker: a job still running
//     or queued keeps its file as it was and is reported "interrupted" at
//     the next start.
//   - Nothing here throws.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <mivora/json_fwd.h>
#include <mivora/result.h>

#include "voice/asr_engine.h"
#include "platform/files.h"
#include "voice/speech_model.h"
#include "voice/transcription_job_file.h"

namespace mivora {
class MediaStore;
}

namespace mivora::asr {

inline constexpr std::size_t kMaxActiveJobs = 8;
inline constexpr std::size_t kMaxRevisionBytes = 200;
inline constexpr std::uint64_t kMaxDecodedTrackBytes = 1'073'741'824;

inline constexpr char kTranscriptionCanceledText[] = "Transcription canceled.";
inline constexpr char kInterruptedText[] = "Mivora closed before transcription finished. You can retry.";
inline constexpr char kUnsupportedSourceText[] = "Choose a supported audio source or video audio track.";
inline constexpr char kModelMissingText[] = "Install the transcription model first.";
inline constexpr char kQueueFullText[] = "The local transcription queue is full.";
inline constexpr char kJobNotSavedText[] = "The transcription job could not be saved.";
inline constexpr char kCancelNotSavedText[] = "The cancellation could not be saved. Check free disk space.";
inline constexpr char kAcknowledgeFailedText[] = "The transcription result could not be acknowledged.";
inline constexpr char kActiveJobsText[] = "Finish or cancel active transcriptions before removing the model.";

// The recognition engine's call: the model file, the opened audio, the
// job's cancel flag and where progress goes.
using Recognizer = std::function<Result<engine::Transcript, std::string>(
    const std::filesystem::path& model, platform::files::File& audio, const engine::CancelFlag& cancel,
    const engine::ProgressSink& progress)>;

struct AsrOptions {
  std::filesystem::path folder;
  ModelSource model;
  Recognizer recognize;
  // Called on the worker thread once a job has ended and its last write is
  // done (or failed), with the job as it then is in the map.
  std::function<void(const Job&)> job_ended;
};

struct StartRequest {
  std::string revision;
  std::string hash;
  std::string mime;
  std::optional<std::uint32_t> track;
};

class Asr {
 public:
  // Creates the folder, removes temporaries that a killed process left,
  // loads the job files (active ones become "interrupted", written back at
  // once) and decides whether the model is installed. A folder that cannot
  // be created or listed, or an interrupted job that cannot be written back,
  // fails with the system's text.
  static Result<std::shared_ptr<Asr>, std::string> open(AsrOptions options);

  ~Asr();
  Asr(const Asr&) = delete;
  Asr& operator=(const Asr&) = delete;

  SpeechModel& model() { return model_; }

  // The job that will produce (or has produced) this transcript: an active
  // or finished job for the same revision, hash and track, or a new queued one.
  Result<Job, std::string> start(const StartRequest& request, std::shared_ptr<const MediaStore> media);
  // Copies of all jobs, or of those of one revision, in no particular order.
  std::vector<Job> jobs(const std::optional<std::string>& revision) const;
  // An unknown or ended job is left alone.
  Result<void, std::string> cancel(const std::string& id);
  // Deletes a finished job; any other is left alone.
  Result<void, std::string> acknowledge(const std::string& id);
  // Removes the model file unless a setup or an active job needs it.
  Result<void, std::string> remove_model();
  // The recogniser's milliseconds processed; changes the map only.
  void progress(const std::string& id, std::uint64_t processed_ms);

 private:
  using CancelFlag = std::shared_ptr<std::atomic<bool>>;
  struct Entry {
    Job job;
    CancelFlag cancel;
  };
  struct Queued {
    std::string id;
    CancelFlag cancel;
    std::shared_ptr<const MediaStore> media;
  };

  explicit Asr(AsrOptions options);
  Result<void, std::string> load_jobs();
  void serve_queue();
  void run(const Queued& queued);
  Result<void, std::string> mark(const std::string& id, JobState state, const std::atomic<bool>& cancel);
  Result<void, std::string> finish(const std::string& id, engine::Transcript transcript,
                                   const std::atomic<bool>& cancel);
  void end_failed(const std::string& id, const std::atomic<bool>& cancel, const std::string& failure);
  void report_end(const std::string& id);

  const std::filesystem::path folder_;
  const Recognizer recognize_;
  const std::function<void(const Job&)> job_ended_;
  SpeechModel model_;

  mutable std::mutex jobs_lock_;
  std::map<std::string, Entry> jobs_;

  std::mutex queue_lock_;
  std::condition_variable queue_changed_;
  std::deque<Queued> queue_;
  CancelFlag running_cancel_;
  bool stopping_ = false;
  std::thread worker_;
};

}  // namespace mivora::asr
