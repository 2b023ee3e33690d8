/*
 * Registers eight transcription commands on the managed Asr service. Readers resolve the service,
 * plus the media library when starting a job. read_track accepts only absent or non-negative track
 * numbers. read_job turns the id into canonical UUID form before any handler sees it. Handlers
 * whose service call returns nothing go through `nothing`, which answers null or the error text.
 * install_model opens a file dialog only when the `local` flag is set. Only model setup runs on
 * the blocking pool.
 */
#include "commands/transcription_commands.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "media/media.h"
#include "platform/dialogs.h"
#include "voice/transcription_jobs.h"

namespace mivora::commands {

namespace {

using asr::Asr;

// Fixed texts and the extension filter for the model-file dialog. The extension is given without a
// leading dot.
constexpr char kModelDialogTitle[] = "Choose the speech model";
constexpr char kModelFilterName[] = "Whisper model";
constexpr char kModelExtension[] = "bin";
constexpr char kNotLocalModelText[] = "Choose a model file on this computer.";

struct AsrArguments {
  std::shared_ptr<Asr> asr;
};

// `local` is the required `local` flag. When false, setup is called with no path and no dialog is
// shown.
struct InstallArguments {
  std::shared_ptr<Asr> asr;
  bool local = false;
};

// The request is built in StartRequest's field order: revision, hash, mime, then the optional
// track.
struct StartArguments {
  std::shared_ptr<Asr> asr;
  std::shared_ptr<MediaStore> media;
  asr::StartRequest request;
};

// An absent `revision` reaches jobs() as nullopt.
struct ListArguments {
  std::shared_ptr<Asr> asr;
  std::optional<std::string> revision;
};

struct JobArguments {
  std::shared_ptr<Asr> asr;
  std::string id;
};

Result<std::shared_ptr<Asr>, std::string> managed_asr(CommandCall& call) {
  return managed_state<Asr>(call, "the transcription service");
}

Result<AsrArguments, std::string> read_asr(CommandCall& call) {
  auto asr = managed_asr(call);
  if (!asr) return err(asr.error());
  return ok(AsrArguments{std::move(asr).value()});
}

Result<InstallArguments, std::string> read_install(CommandCall& call) {
  auto asr = managed_asr(call);
  if (!asr) return err(asr.error());
  auto local = call.arguments.flag("local");
  if (!local) return err(local.error());
  return ok(InstallArguments{std::move(asr).value(), local.value()});
}

// A track is an audio track number; a negative one is no track at all.
Result<std::optional<std::uint32_t>, std::string> read_track(CommandCall& call) {
  // Absent answers an empty optional and a negative number fails, for example: missing → no track,
  // 2 → 2, -1 → an invalid-args error naming the command.
  auto track = call.arguments.optional_int32("track");
  if (!track) return err(track.error());
  if (!track.value()) return ok(std::optional<std::uint32_t>());
  if (*track.value() < 0) {
    return err("invalid args `track` for command `" + call.call.command + "`: expected a track number");
  }
  // The value is known to be non-negative here, so the conversion keeps it unchanged.
  return ok(std::optional<std::uint32_t>(static_cast<std::uint32_t>(*track.value())));
}

Result<StartArguments, std::string> read_start(CommandCall& call) {
  auto asr = managed_asr(call);
  if (!asr) return err(asr.error());
  auto media = managed_state<MediaStore>(call, "the media library");
  if (!media) return err(media.error());
  // Reads revision, hash, mime, then track. Each one is required except the track.
  auto revision = call.arguments.text("revision");
  if (!revision) return err(revision.error());
  auto hash = call.arguments.text("hash");
  if (!hash) return err(hash.error());
  auto mime = call.arguments.text("mime");
  if (!mime) return err(mime.error());
  auto track = read_track(call);
  if (!track) return err(track.error());
  return ok(StartArguments{std::move(asr).value(), std::move(media).value(),
                           asr::StartRequest{std::move(revision).value(), std::move(hash).value(),
                                             std::move(mime).value(), track.value()}});
}

Result<ListArguments, std::string> read_list(CommandCall& call) {
  auto asr = managed_asr(call);
  if (!asr) return err(asr.error());
  auto revision = call.arguments.optional_text("revision");
  if (!revision) return err(revision.error());
  return ok(ListArguments{std::move(asr).value(), std::move(revision).value()});
}

// Job ids reach the service only in their canonical spelling, the one
// their files are named by.
Result<JobArguments, std::string> read_job(CommandCall& call) {
  auto asr = managed_asr(call);
  if (!asr) return err(asr.error());
  auto text = call.arguments.text("id");
  if (!text) return err(text.error());
  // An id that canonical_uuid cannot read fails with an error naming the command, and the service
  // is never called.
  auto id = asr::canonical_uuid(text.value());
  if (!id) return err("invalid args `id` for command `" + call.call.command + "`: expected a UUID");
  return ok(JobArguments{std::move(asr).value(), std::move(*id)});
}

// Shared by the handlers whose service call yields no value: an error passes its text through, and
// success answers JSON null.
CommandResult nothing(const Result<void, std::string>& result) {
  if (!result) return err(result.error());
  return ok(Answer(json::Value(nullptr)));
}

CommandResult model_status(CommandCall&, AsrArguments& arguments) {
  // Always succeeds; it reports whatever status the model object holds right now.
  return ok(Answer(asr::to_json(arguments.asr->model().status())));
}

// The dialog is shown even when the model is installed; setup then reads
// nothing.
CommandResult install_model(CommandCall& call, InstallArguments& arguments) {
  if (!arguments.local) return nothing(arguments.asr->model().setup(std::nullopt));
  // The dialog is opened on the window labelled "main", filtered to the model extension.
  platform::OpenDialogRequest request{kModelDialogTitle, "main", platform::OpenKind::File,
                                      kModelFilterName, {}, {kModelExtension}};
  auto chosen = platform::choose_open_path(call.shell, request);
  // Any dialog failure is replaced by kNotLocalModelText; the dialog's own error text is dropped.
  if (!chosen) return err(std::string(kNotLocalModelText));
  // A cancelled dialog is an error with the service's setup-canceled text, not a false answer.
  if (!chosen.value()) return err(std::string(asr::kSetupCanceledText));
  return nothing(arguments.asr->model().setup(*chosen.value()));
}

CommandResult cancel_model(CommandCall&, AsrArguments& arguments) {
  // No result is checked; the command always answers null.
  arguments.asr->model().cancel_setup();
  return ok(Answer(json::Value(nullptr)));
}

CommandResult remove_model(CommandCall&, AsrArguments& arguments) {
  return nothing(arguments.asr->remove_model());
}

CommandResult start_transcription(CommandCall&, StartArguments& arguments) {
  // The media library is passed as the shared pointer itself rather than dereferenced, so the
  // service receives shared ownership of it.
  auto job = arguments.asr->start(arguments.request, arguments.media);
  if (!job) return err(job.error());
  return ok(Answer(asr::to_json(job.value())));
}

CommandResult list_jobs(CommandCall&, ListArguments& arguments) {
  json::Value listed = json::Value::array();
  // One JSON entry per job returned by the service; no jobs answers an empty array.
  for (const asr::Job& job : arguments.asr->jobs(arguments.revision)) listed.push_back(asr::to_json(job));
  return ok(Answer(std::move(listed)));
}

CommandResult cancel_job(CommandCall&, JobArguments& arguments) {
  return nothing(arguments.asr->cancel(arguments.id));
}

CommandResult acknowledge_job(CommandCall&, JobArguments& arguments) {
  return nothing(arguments.asr->acknowledge(arguments.id));
}

}  // namespace

// Only install_transcription_model runs on the blocking pool; every other command here runs
// inline.
std::vector<CommandSpec> transcription_commands() {
  return {
      make_command<AsrArguments>("transcription_model", WindowSet::Workspace, Runs::Inline, read_asr,
                                 model_status),
      make_command<InstallArguments>("install_transcription_model", WindowSet::Workspace, Runs::Pool,
                                     read_install, install_model),
      make_command<AsrArguments>("cancel_transcription_model", WindowSet::Workspace, Runs::Inline, read_asr,
                                 cancel_model),
      make_command<AsrArguments>("remove_transcription_model", WindowSet::Workspace, Runs::Inline, read_asr,
                                 remove_model),
      make_command<StartArguments>("start_transcription", WindowSet::Workspace, Runs::Inline, read_start,
                                   start_transcription),
      make_command<ListArguments>("transcription_jobs", WindowSet::Workspace, Runs::Inline, read_list, list_jobs),
      make_command<JobArguments>("cancel_transcription", WindowSet::Workspace, Runs::Inline, read_job, cancel_job),
      make_command<JobArguments>("acknowledge_transcription", WindowSet::Workspace, Runs::Inline, read_job,
                                 acknowledge_job),
  };
}

}  // namespace mivora::commands
