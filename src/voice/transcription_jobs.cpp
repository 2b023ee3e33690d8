/*
 * Runs transcription jobs one at a time on a single worker thread and keeps their records both in
 * memory and on disk. open creates the folder, clears abandoned temporaries, loads the valid job
 * files and starts the worker. start validates a request, returns a matching active or finished
 * job, or writes a new Queued record and pushes it onto the queue. For each job the worker marks
 * Preparing, verifies the model, opens or decodes the audio, marks Running, runs the recogniser
 * and writes Finished; any failing step ends the job as Failed or Canceled. jobs_lock_ guards the
 * job map, queue_lock_ guards the queue and stop flag, and each job's cancel flag is shared by its
 * map entry, its queue entry and the recogniser.
 */
#include "voice/transcription_jobs.h"

#include <openssl/rand.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <limits>
#include <span>
#include <system_error>
#include <utility>

#include <mivora/json.h>
#include <mivora/media.h>

#include "media/media.h"
#include "media/video.h"

namespace mivora::asr {

namespace files = platform::files;

namespace {

constexpr char kJobsUnavailableText[] = "The transcription job is unavailable.";
constexpr char kJobWriteText[] = "The transcription job could not be saved. Check free disk space.";
constexpr char kDecodedUnavailableText[] = "The decoded sound is unavailable.";

std::optional<std::string> new_job_id() {
  std::array<std::uint8_t, 16> bytes{};
  // Draws 16 random bytes and forces the version nibble to 4 and the variant bits to binary 10, as
  // a random UUID requires. If RAND_bytes fails, no id is returned.
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) return std::nullopt;
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0f) | 0x40);
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3f) | 0x80);
  constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (std::size_t index = 0; index < bytes.size(); ++index) {
    // Hyphens go before bytes 4, 6, 8 and 10, giving the 8-4-4-4-12 layout. The digits are
    // lowercase, so canonical_uuid returns the id unchanged.
    if (index == 4 || index == 6 || index == 8 || index == 10) text.push_back('-');
    text.push_back(kDigits[bytes[index] >> 4]);
    text.push_back(kDigits[bytes[index] & 0x0f]);
  }
  return text;
}

// Opens without following links and requires a regular file. The size limit is checked before
// allocating, so an oversized file is refused unread, and the text is trimmed to the bytes
// actually read.
Result<std::string, std::string> read_small_file(const std::filesystem::path& path) {
  auto opened = files::File::open_read_nofollow(path);
  if (!opened) return err(opened.error().message);
  auto metadata = opened.value().metadata();
  if (!metadata || !S_ISREG(metadata.value().st_mode)) return err(std::string("not a regular file"));
  if (static_cast<std::uint64_t>(metadata.value().st_size) > kMaxJobFileBytes) {
    return err(std::string("too large for a job"));
  }
  std::string text(static_cast<std::size_t>(metadata.value().st_size), '\0');
  auto count = files::read_up_to(opened.value(), std::span(reinterpret_cast<std::uint8_t*>(text.data()), text.size()));
  if (!count) return err(count.error().message);
  text.resize(count.value());
  return ok(std::move(text));
}

// The revision must be non-empty and within kMaxRevisionBytes, and the hash must be valid. A
// video/ mime needs a chosen track; any other mime may omit it.
bool valid_request(const StartRequest& request) {
  if (request.revision.empty() || request.revision.size() > kMaxRevisionBytes) return false;
  if (!media::valid_hash(request.hash)) return false;
  return request.track || !request.mime.starts_with("video/");
}

// An opened recording, and the decoded WAV behind it when one was made
// (deleted when this ends).
struct OpenedAudio {
  // Declared before file, so destruction closes the file first and removes the decoded WAV after
  // it.
  std::optional<video::DecodedWav> decoded;
  files::File file;
};

// Without a track, the stored original is read directly. With one, the track is decoded to a WAV
// under kMaxDecodedTrackBytes, with the job's cancel flag, and then reopened without following
// links.
Result<OpenedAudio, std::string> open_audio(const MediaStore& media, const Job& job, const std::atomic<bool>& cancel) {
  if (!job.track) {
    auto original = media.open(job.hash);
    if (!original) return err(original.error().display_text());
    return ok(OpenedAudio{std::nullopt, std::move(original.value().file)});
  }
  // The decoder takes a signed 32-bit track, so larger values are refused rather than wrapped.
  if (*job.track > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())) {
    return err(std::string(kDecodedUnavailableText));
  }
  auto decoded = video::decode(media, job.hash, job.mime, static_cast<std::int32_t>(*job.track),
                               kMaxDecodedTrackBytes, cancel);
  if (!decoded) return err(decoded.error());
  auto opened = files::File::open_read_nofollow(decoded.value().path());
  if (!opened) return err(std::string(kDecodedUnavailableText));
  return ok(OpenedAudio{std::move(decoded).value(), std::move(opened).value()});
}

}  // namespace

// The model is built over the same folder, so the model file and the job files sit side by side.
Asr::Asr(AsrOptions options)
    : folder_(options.folder),
      recognize_(std::move(options.recognize)),
      job_ended_(std::move(options.job_ended)),
      model_(options.folder, std::move(options.model)) {}

// Abandoned temporaries are cleared before loading. The worker starts only after load_jobs
// succeeds; its raw pointer stays valid because the destructor joins the thread before any member
// is destroyed.
Result<std::shared_ptr<Asr>, std::string> Asr::open(AsrOptions options) {
  std::error_code error;
  std::filesystem::create_directories(options.folder, error);
  if (error) return err(error.message());
  files::remove_abandoned_temporaries(options.folder);
  std::shared_ptr<Asr> asr(new Asr(std::move(options)));
  if (auto loaded = asr->load_jobs(); !loaded) return err(loaded.error());
  asr->worker_ = std::thread([raw = asr.get()] { raw->serve_queue(); });
  return ok(std::move(asr));
}

// Setting stopping_ and the running job's flag under queue_lock_ keeps serve_queue from taking
// another job in between. Jobs still queued stay Queued on disk and become Interrupted at the next
// open.
Asr::~Asr() {
  {
    std::lock_guard lock(queue_lock_);
    stopping_ = true;
    // The running job stops at its next check and is left as its file says.
    if (running_cancel_) running_cancel_->store(true, std::memory_order_release);
  }
  queue_changed_.notify_all();
  if (worker_.joinable()) worker_.join();
}

// An unreadable or unparsable file is skipped, not reported. Only a directory error or a failed
// rewrite of an interrupted job fails the load.
Result<void, std::string> Asr::load_jobs() {
  std::error_code error;
  std::filesystem::directory_iterator entries(folder_, error);
  if (error) return err(error.message());
  for (std::filesystem::directory_iterator end; entries != end; entries.increment(error)) {
    if (error) return err(error.message());
    const std::filesystem::path path = entries->path();
    if (path.extension() != kJobFileExtension) continue;
    auto text = read_small_file(path);
    if (!text) continue;
    std::optional<Job> job = parse_job(text.value());
    // Only a file named after the canonical id it holds is a job: its name
    // is what acknowledging deletes.
    if (!job || canonical_uuid(job->id) != job->id || path.stem() != job->id) continue;
    // Loaded jobs are never queued, so a job left Queued, Preparing or Running is rewritten as
    // Interrupted before it enters the map.
    if (is_active(job->state)) {
      job->state = JobState::Interrupted;
      job->error = kInterruptedText;
      if (auto written = write_job(folder_, *job); !written) return err(written.error().message);
    }
    std::string id = job->id;
    jobs_.emplace(std::move(id), Entry{std::move(*job), std::make_shared<std::atomic<bool>>(false)});
  }
  return ok();
}

Result<Job, std::string> Asr::start(const StartRequest& request, std::shared_ptr<const MediaStore> media) {
  if (!valid_request(request)) return err(std::string(kUnsupportedSourceText));
  // jobs_lock_ is held through the whole check and insert, so two identical requests cannot both
  // create a job.
  std::unique_lock jobs(jobs_lock_);
  if (!model_.installed()) return err(std::string(kModelMissingText));
  std::size_t active = 0;
  for (const auto& [id, entry] : jobs_) {
    const Job& job = entry.job;
    // A match compares revision, hash and track, not mime. A matching Failed, Canceled or
    // Interrupted job does not stop a new one from being created.
    bool same = job.revision == request.revision && job.hash == request.hash && job.track == request.track;
    if (same && (is_active(job.state) || job.state == JobState::Finished)) return ok(job);
    if (is_active(job.state)) ++active;
  }
  // Only active jobs count toward the limit; finished jobs stay in the map until they are
  // acknowledged.
  if (active >= kMaxActiveJobs) return err(std::string(kQueueFullText));
  std::optional<std::string> id = new_job_id();
  if (!id) return err(std::string(kJobNotSavedText));
  Job job{*id, request.revision, request.hash, request.mime, request.track, JobState::Queued,
          false, 0, std::nullopt, std::nullopt, std::nullopt};
  // The record reaches disk before the job enters the map or the queue, so a failed write leaves
  // nothing in memory.
  if (!write_job(folder_, job)) return err(std::string(kJobNotSavedText));
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  jobs_.emplace(job.id, Entry{job, cancel});
  {
    // queue_lock_ is taken inside jobs_lock_ here, while serve_queue takes it alone.
    std::lock_guard lock(queue_lock_);
    queue_.push_back(Queued{job.id, cancel, std::move(media)});
  }
  queue_changed_.notify_one();
  return ok(std::move(job));
}

std::vector<Job> Asr::jobs(const std::optional<std::string>& revision) const {
  std::lock_guard lock(jobs_lock_);
  std::vector<Job> listed;
  for (const auto& [id, entry] : jobs_) {
    if (!revision || entry.job.revision == *revision) listed.push_back(entry.job);
  }
  return listed;
}

Result<void, std::string> Asr::cancel(const std::string& id) {
  std::lock_guard lock(jobs_lock_);
  auto found = jobs_.find(id);
  // An unknown or already ended job succeeds without change.
  if (found == jobs_.end() || !is_active(found->second.job.state)) return ok();
  Entry& entry = found->second;
  // The shared flag is set in every case. A Queued job ends on disk at once; a Preparing or
  // Running job only gets cancel_requested in memory, and the worker ends it at its next check.
  // The worker still pops a canceled queued job, and run records it as Canceled again.
  entry.cancel->store(true, std::memory_order_release);
  if (entry.job.state != JobState::Queued) {
    entry.job.cancel_requested = true;
    return ok();
  }
  entry.job.state = JobState::Canceled;
  entry.job.error = kTranscriptionCanceledText;
  if (!write_job(folder_, entry.job)) return err(std::string(kCancelNotSavedText));
  return ok();
}

Result<void, std::string> Asr::acknowledge(const std::string& id) {
  std::lock_guard lock(jobs_lock_);
  auto found = jobs_.find(id);
  // Only a Finished job is acknowledged, and an unknown id succeeds. The file is deleted before
  // the entry, so a failed delete keeps both.
  if (found == jobs_.end() || found->second.job.state != JobState::Finished) return ok();
  // The key is a loaded or created id, canonical and equal to its file name.
  const std::filesystem::path path = folder_ / (found->first + std::string(kJobFileExtension));
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return err(std::string(kAcknowledgeFailedText));
  jobs_.erase(found);
  return ok();
}

Result<void, std::string> Asr::remove_model() {
  // The callback returns with jobs_lock_ still held, so start cannot add a job until the model
  // file is deleted.
  return model_.remove([this]() -> Result<std::unique_lock<std::mutex>, std::string> {
    std::unique_lock lock(jobs_lock_);
    for (const auto& [id, entry] : jobs_) {
      if (is_active(entry.job.state)) return err(std::string(kActiveJobsText));
    }
    return ok(std::move(lock));
  });
}

void Asr::progress(const std::string& id, std::uint64_t processed_ms) {
  std::lock_guard lock(jobs_lock_);
  auto found = jobs_.find(id);
  // Changes memory only; processed_ms reaches disk with the next write of the record.
  if (found != jobs_.end()) found->second.job.processed_ms = processed_ms;
}

void Asr::serve_queue() {
  for (;;) {
    Queued next;
    {
      std::unique_lock lock(queue_lock_);
      // queue_lock_ is released while run executes, so start and the destructor are not blocked by
      // a job. running_cancel_ lets the destructor reach the job in progress.
      queue_changed_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      next = std::move(queue_.front());
      queue_.pop_front();
      running_cancel_ = next.cancel;
    }
    run(next);
    std::lock_guard lock(queue_lock_);
    running_cancel_.reset();
  }
}

void Asr::run(const Queued& queued) {
  const std::atomic<bool>& cancel = *queued.cancel;
  auto fail = [&](const std::string& failure) {
    end_failed(queued.id, cancel, failure);
    report_end(queued.id);
  };
  // A job canceled while queued never touches the model or the audio.
  if (cancel.load(std::memory_order_acquire)) return fail(kTranscriptionCanceledText);
  if (auto marked = mark(queued.id, JobState::Preparing, cancel); !marked) return fail(marked.error());
  // The model is rehashed in full before every job, and a failed check also marks it invalid.
  if (auto verified = model_.verify(); !verified) return fail(verified.error());
  std::optional<Job> job;
  {
    std::lock_guard lock(jobs_lock_);
    auto found = jobs_.find(queued.id);
    if (found == jobs_.end()) return fail(kJobsUnavailableText);
    // The job is copied out so that opening and recognising the audio run without jobs_lock_.
    job = found->second.job;
  }
  auto audio = open_audio(*queued.media, *job, cancel);
  if (!audio) return fail(audio.error());
  if (auto marked = mark(queued.id, JobState::Running, cancel); !marked) return fail(marked.error());
  // The recogniser gets the shared flag itself, and its progress calls update processed_ms through
  // progress under jobs_lock_.
  auto transcript = recognize_(model_.model_path(), audio.value().file, queued.cancel,
                               [this, &queued](std::uint64_t processed_ms) { progress(queued.id, processed_ms); });
  if (!transcript) return fail(transcript.error());
  if (auto finished = finish(queued.id, std::move(transcript).value(), cancel); !finished) {
    return fail(finished.error());
  }
  report_end(queued.id);
}

// The new state is written to disk before it is stored in the entry, so memory never shows a state
// the file lacks. A cancel seen here refuses the step and keeps the old state.
Result<void, std::string> Asr::mark(const std::string& id, JobState state, const std::atomic<bool>& cancel) {
  std::lock_guard lock(jobs_lock_);
  auto found = jobs_.find(id);
  if (found == jobs_.end()) return err(std::string(kJobsUnavailableText));
  Job copy = found->second.job;
  copy.state = state;
  if (cancel.load(std::memory_order_acquire)) return err(std::string(kTranscriptionCanceledText));
  if (!write_job(folder_, copy)) return err(std::string(kJobWriteText));
  found->second.job = std::move(copy);
  return ok();
}

Result<void, std::string> Asr::finish(const std::string& id, engine::Transcript transcript,
                                      const std::atomic<bool>& cancel) {
  std::lock_guard lock(jobs_lock_);
  auto found = jobs_.find(id);
  if (found == jobs_.end()) return err(std::string(kJobsUnavailableText));
  Job copy = found->second.job;
  copy.state = JobState::Finished;
  copy.duration_ms = transcript.duration_ms;
  // processed_ms is set to the full duration so a finished job reads as fully processed. The
  // cancel check and the write-then-store order are the same as in mark.
  copy.processed_ms = transcript.duration_ms;
  copy.segments = std::move(transcript.segments);
  if (cancel.load(std::memory_order_acquire)) return err(std::string(kTranscriptionCanceledText));
  if (!write_job(folder_, copy)) return err(std::string(kJobWriteText));
  found->second.job = std::move(copy);
  return ok();
}

void Asr::end_failed(const std::string& id, const std::atomic<bool>& cancel, const std::string& failure) {
  {
    // A job cut off by the service's end keeps its file for the next start
    // to report as interrupted.
    std::lock_guard lock(queue_lock_);
    if (stopping_) return;
  }
  std::lock_guard lock(jobs_lock_);
  auto found = jobs_.find(id);
  if (found == jobs_.end()) return;
  Job& job = found->second.job;
  // A set cancel flag wins over the given failure, so a step that failed because of a cancel is
  // recorded as Canceled. cancel_requested is cleared because the job has ended.
  if (cancel.load(std::memory_order_acquire)) {
    job.state = JobState::Canceled;
    job.error = kTranscriptionCanceledText;
  } else {
    job.state = JobState::Failed;
    job.error = failure;
  }
  job.cancel_requested = false;
  (void)write_job(folder_, job);
}

void Asr::report_end(const std::string& id) {
  if (!job_ended_) return;
  std::optional<Job> ended;
  {
    std::lock_guard lock(jobs_lock_);
    auto found = jobs_.find(id);
    if (found != jobs_.end()) ended = found->second.job;
  }
  // The callback runs on a copy, after jobs_lock_ is released, so it can call back into Asr
  // without blocking on that lock.
  if (ended) job_ended_(*ended);
}

}  // namespace mivora::asr
