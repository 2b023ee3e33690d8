/*
 * Installs, checks and removes the single speech model file. A setup holds the setup lock and
 * streams the model from a chosen local file or from a download into a temporary file in the model
 * folder, through Staging, which counts, hashes and writes each piece and publishes the received
 * count. Only when the size and SHA-256 match the identity is that file synced and renamed over
 * the model path, the marker deleted and the folder flushed. The status sits behind its own short
 * lock, so polling never waits on a setup. verify rehashes the installed file and writes the
 * marker when the check fails; remove deletes the file while holding the caller's idle-jobs lock.
 */
#include "voice/speech_model.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <span>
#include <system_error>
#include <utility>
#include <vector>

#include <mivora/json.h>

#include "media/media.h"
#include "media/media_digest.h"
#include "platform/files.h"
#include "platform/http_client.h"

namespace mivora::asr {

namespace files = platform::files;
namespace http = platform::http;

namespace {

// Failure texts used only in this file; the texts shared with other files live in the header.
constexpr char kSetupRunningText[] = "Model setup is already running.";
constexpr char kDownloadUnavailableText[] = "The download service is unavailable.";
constexpr char kLocalUnreadableText[] = "The selected model could not be read.";
constexpr char kStagingText[] = "The model could not be staged.";
constexpr char kModelWriteText[] = "The model could not be written. Check free disk space.";
constexpr char kSaveText[] = "The verified model could not be saved.";
constexpr char kInstallText[] = "The verified model could not be installed.";
constexpr char kMarkerDeleteText[] = "The model\u2019s verification status could not be saved.";
constexpr char kFolderSaveText[] = "The model directory could not be saved.";
constexpr char kSetupBusyForRemovalText[] = "Finish model setup first.";
constexpr char kRemoveText[] = "The model could not be removed.";
// A SHA-256 digest is 32 bytes, written as two hex digits each.
constexpr std::size_t kSha256HexLength = 64;
// Any HTTP status from 400 through 599, client or server error, counts as a refused download.
constexpr long kFirstFailureStatus = 400;
constexpr long kLastFailureStatus = 599;

// True only for a regular file of exactly `bytes`; a missing file, a directory or any filesystem
// error reads as false, so the constructor can decide without reading the model.
bool file_has_size(const std::filesystem::path& path, std::uint64_t bytes) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return false;
  std::uintmax_t size = std::filesystem::file_size(path, error);
  return !error && size == bytes;
}

// symlink_status counts a dangling link as present. Only not_found reports absence, so any other
// failure also reads as present, which errs toward treating the model as not installed.
bool entry_exists(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::symlink_status(path, error).type() != std::filesystem::file_type::not_found;
}

}  // namespace

// The MIVORA_SPEECH_MODEL_* values come from the build; an empty URL or a short digest makes
// stage_download refuse later.
ModelIdentity built_in_model_identity() {
  return ModelIdentity{MIVORA_SPEECH_MODEL_URL, static_cast<std::uint64_t>(MIVORA_SPEECH_MODEL_BYTES),
                       MIVORA_SPEECH_MODEL_SHA256};
}

json::Value to_json(const ModelStatus& status) {
  return json::Value{{"installed", status.installed},
                     {"name", kModelDisplayName},
                     {"downloading", status.downloading},
                     {"received", status.received},
                     {"bytes", status.bytes}};
}

// One setup's temporary copy: counts, hashes and writes each piece as it
// arrives, refusing the first byte past the expected size.
class SpeechModel::Staging {
 public:
  // The SpeechModel reference must outlive the staging. This holds because install_from keeps the
  // staging on its own stack.
  Staging(SpeechModel& model, files::TempFile temporary)
      : model_(model), temporary_(std::move(temporary)) {}

  // The total is raised before anything else, so a piece that would pass identity.bytes is refused
  // whole and is neither hashed nor written. With 100 expected bytes, pieces of 60 then 50 fail on
  // the second, at 110. received is published only after a successful write.
  Result<void, std::string> take(std::span<const std::uint8_t> piece) {
    total_ += piece.size();
    if (total_ > model_.source_.identity.bytes) return err(std::string(kModelLargerText));
    digest_.update(piece);
    if (!temporary_.write(piece)) return err(std::string(kModelWriteText));
    model_.set_received(total_);
    return ok();
  }

  // The acquire load pairs with the release store in cancel_setup.
  bool canceled() const { return model_.setup_cancel_.load(std::memory_order_acquire); }

  // The exact byte count and the lowercase hex digest must both equal the identity; a stream that
  // ends early fails here, because take only refuses overshoot.
  bool matches() {
    const ModelIdentity& identity = model_.source_.identity;
    return total_ == identity.bytes && digest_.hex_digest() == identity.sha256;
  }

  files::TempFile& temporary() { return temporary_; }

 private:
  SpeechModel& model_;
  files::TempFile temporary_;
  media_library::Sha256 digest_;
  std::uint64_t total_ = 0;
};

// received stays zero and downloading stays false until a setup starts.
SpeechModel::SpeechModel(std::filesystem::path folder, ModelSource source)
    : folder_(std::move(folder)), source_(std::move(source)) {
  status_.bytes = source_.identity.bytes;
  status_.installed =
      file_has_size(model_path(), source_.identity.bytes) && !entry_exists(folder_ / kModelMarkerName);
}

ModelStatus SpeechModel::status() const {
  std::lock_guard lock(status_lock_);
  return status_;
}

bool SpeechModel::installed() const {
  std::lock_guard lock(status_lock_);
  return status_.installed;
}

void SpeechModel::set_received(std::uint64_t received) {
  std::lock_guard lock(status_lock_);
  status_.received = received;
}

Result<void, std::string> SpeechModel::setup(const std::optional<std::filesystem::path>& local_file) {
  // try_to_lock makes a concurrent second setup fail at once with the running text instead of
  // waiting.
  std::unique_lock setup(setup_lock_, std::try_to_lock);
  if (!setup.owns_lock()) return err(std::string(kSetupRunningText));
  {
    std::lock_guard lock(status_lock_);
    // An installed model returns success without reading anything or resetting received.
    if (status_.installed) return ok();
  }
  // The flag is reset under the setup lock and after the installed check, so a cancel asked while
  // no setup ran is discarded here.
  setup_cancel_.store(false, std::memory_order_release);
  {
    std::lock_guard lock(status_lock_);
    status_.downloading = true;
    status_.received = 0;
  }
  // The install runs without the status lock so that status() polls stay short.
  Result<void, std::string> outcome = install_from(local_file);
  std::lock_guard lock(status_lock_);
  status_.downloading = false;
  status_.installed = static_cast<bool>(outcome);
  return outcome;
}

Result<void, std::string> SpeechModel::install_from(const std::optional<std::filesystem::path>& local_file) {
  // A local file is opened before anything is staged, so an unreadable
  // choice leaves no trace.
  std::optional<files::File> local;
  if (local_file) {
    std::error_code error;
    // The user's choice may be a link to the model; only its target is read.
    std::filesystem::path target = std::filesystem::canonical(*local_file, error);
    if (error) return err(std::string(kLocalUnreadableText));
    auto opened = files::File::open_read_nofollow(target);
    if (!opened) return err(std::string(kLocalUnreadableText));
    local.emplace(std::move(opened).value());
  }
  // The temporary file is created in the model folder itself, so the final rename stays within one
  // directory.
  auto temporary = files::TempFile::create(folder_);
  if (!temporary) return err(std::string(kStagingText));
  Staging staging(*this, std::move(temporary).value());
  Result<void, std::string> staged = local ? stage_local(*local, staging) : stage_download(staging);
  if (!staged) return staged;
  // This runs after staging ends, because a short stream is only caught by comparing the final
  // total.
  if (!staging.matches()) return err(std::string(kModelMismatchText));
  // A cancel raised after the last piece was taken still stops the install before the rename.
  if (staging.canceled()) return err(std::string(kSetupCanceledText));
  return place(staging);
}

// Reads pieces of kModelPieceBytes until a read returns zero, checking the cancel flag before
// every read. A read error becomes kModelReadText, and a piece refused by take ends the loop with
// take's text.
Result<void, std::string> SpeechModel::stage_local(files::File& source, Staging& staging) {
  std::vector<std::uint8_t> buffer(kModelPieceBytes);
  for (;;) {
    if (staging.canceled()) return err(std::string(kSetupCanceledText));
    auto count = source.read(buffer);
    if (!count) return err(std::string(kModelReadText));
    if (count.value() == 0) return ok();
    if (auto taken = staging.take(std::span(buffer.data(), count.value())); !taken) return taken;
  }
}

Result<void, std::string> SpeechModel::stage_download(Staging& staging) {
  // A build without a complete identity has nothing it could verify against.
  if (source_.identity.url.empty() || source_.identity.sha256.size() != kSha256HexLength) {
    return err(std::string(kDownloadUnavailableText));
  }
  // Holds the first reason the sink gave for stopping; it is checked before the response, so the
  // sink's own reason wins over whatever error the transport reports.
  std::optional<std::string> refusal;
  // Tells a transport error after body bytes arrived (a read failure) from one before any byte (a
  // download failure).
  bool body_started = false;
  http::Request request;
  request.url = source_.identity.url;
  // One byte past the expected size reaches the staging, which refuses it.
  request.max_body_bytes = static_cast<std::size_t>(source_.identity.bytes) + 1;
  request.proxy = http::ProxyMode::System;
  request.total_timeout = kModelDownloadTimeout;
  // The request gets the same flag that the staging checks, so a cancel can end the transfer
  // between pieces. A Cancelled error maps to the canceled text below.
  request.cancel = &setup_cancel_;
  request.test_trust_pem = source_.test_trust_pem;
  request.body_sink = [&](long status, std::span<const unsigned char> piece) {
    // A 4xx or 5xx body is an error page, not the model. Refusing its first piece keeps it out of
    // the staging.
    if (status >= kFirstFailureStatus && status <= kLastFailureStatus) {
      refusal = kDownloadFailedText;
      return false;
    }
    body_started = true;
    if (staging.canceled()) {
      refusal = kSetupCanceledText;
      return false;
    }
    auto taken = staging.take(piece);
    if (!taken) refusal = taken.error();
    return static_cast<bool>(taken);
  };
  auto response = http::get(request);
  if (refusal) return err(std::move(*refusal));
  if (!response) {
    if (response.error().kind == http::ErrorKind::Cancelled) return err(std::string(kSetupCanceledText));
    if (response.error().kind == http::ErrorKind::TooLarge) return err(std::string(kModelLargerText));
    return err(std::string(body_started ? kModelReadText : kDownloadFailedText));
  }
  // A failure status may come with no body and so never reach the sink, which is why the final
  // status is checked as well.
  if (response.value().status >= kFirstFailureStatus && response.value().status <= kLastFailureStatus) {
    return err(std::string(kDownloadFailedText));
  }
  return ok();
}

Result<void, std::string> SpeechModel::place(Staging& staging) {
  files::TempFile& temporary = staging.temporary();
  // The data is flushed before the rename, so the model path never names a file whose bytes are
  // not yet on disk.
  if (!temporary.sync()) return err(std::string(kSaveText));
  if (auto placed = temporary.persist_replacing(model_path()); !placed) {
    // Once renamed, only the folder's flush can have failed.
    return err(std::string(entry_exists(temporary.path()) ? kInstallText : kFolderSaveText));
  }
  const std::filesystem::path marker = folder_ / kModelMarkerName;
  // The marker is deleted only after the new file is in place, and a marker that is already gone
  // is not an error. Until the deletion succeeds, the next start still counts the model as not
  // installed.
  if (::unlink(marker.c_str()) != 0 && errno != ENOENT) return err(std::string(kMarkerDeleteText));
  // Flushes the rename and the marker's removal together.
  if (!files::sync_folder(folder_)) return err(std::string(kFolderSaveText));
  return ok();
}

// Takes the setup lock, then the jobs lock through the callback, then the status lock. The jobs
// lock stays held in `jobs` until return, so no job can start between the check and the unlink. A
// file that is already gone counts as removed.
Result<void, std::string> SpeechModel::remove(const IdleJobsLock& lock_idle_jobs) {
  std::unique_lock setup(setup_lock_, std::try_to_lock);
  if (!setup.owns_lock()) return err(std::string(kSetupBusyForRemovalText));
  auto jobs = lock_idle_jobs();
  if (!jobs) return err(jobs.error());
  const std::filesystem::path model = model_path();
  if (::unlink(model.c_str()) != 0 && errno != ENOENT) return err(std::string(kRemoveText));
  std::lock_guard lock(status_lock_);
  status_.installed = false;
  return ok();
}

Result<void, std::string> SpeechModel::verify() {
  bool intact = false;
  if (auto opened = files::File::open_read_nofollow(model_path())) {
    // copy_with_hash is given the expected size. A missing or unopenable file, a hashing error or
    // a wrong digest all leave intact false.
    auto digest = media_library::copy_with_hash(opened.value(), source_.identity.bytes);
    intact = digest && digest.value() == source_.identity.sha256;
  }
  if (intact) return ok();
  // The marker is written before the status changes. The returned text says whether it reached
  // disk, because without it the next start would count the damaged file as installed.
  bool marked = mark_invalid();
  {
    std::lock_guard lock(status_lock_);
    status_.installed = false;
  }
  return err(std::string(marked ? kVerifyFailedText : kVerifyMarkFailedText));
}

bool SpeechModel::mark_invalid() {
  const std::filesystem::path marker = folder_ / kModelMarkerName;
  // create_new fails with EEXIST when a marker is already there; that marker is reopened and
  // truncated, so it ends empty either way. Any other error returns false.
  auto created = files::File::create_new(marker, 0600);
  if (!created) {
    if (created.error().code != EEXIST) return false;
    created = files::File::open_read_write(marker);
    if (!created || !created.value().set_length(0)) return false;
  }
  // Both the marker and the folder are flushed so the marker survives a crash.
  if (!created.value().sync()) return false;
  return static_cast<bool>(files::sync_folder(folder_));
}

}  // namespace mivora::asr
