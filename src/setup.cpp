#include "setup.h"

#include <cstdio>
#include <system_error>

#include "archive/archive_export.h"
#include "archive/archive_import.h"
#include "voice/asr_engine.h"
#include "archive/backup_settings.h"
#include "media/media.h"
#include "store/pdf_index.h"
#include "capture/quick_capture.h"
#include "platform/audio_input.h"
#include "archive/recovered_copy.h"
#include "store/storage.h"
#include "sync/sync_connections.h"
#include "voice/transcription_jobs.h"
#include "updates/updates.h"
#include "media/video.h"
#include "voice/voice.h"
#include "media/waveform.h"
#include "shell/window_events.h"

namespace mivora {

Result<void, std::string> create_app_data_folder(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return err(error.message());
  std::filesystem::permissions(folder, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::replace, error);
  if (error) return err(error.message());
  return ok();
}

namespace {

constexpr std::string_view kWorkspaceDatabaseName = "workspace.sqlite3";

Result<void, std::string> register_store(platform::Shell& shell, const std::filesystem::path& app_data) {
  auto store = Store::open((app_data / kWorkspaceDatabaseName).string());
  if (!store) return err(store.error().display_text());
  shell.state().manage(std::move(store).value());
  return ok();
}

// The PDF index reads originals through its own share of the media library,
// and is registered before it.
Result<void, std::string> register_media(platform::Shell& shell, const std::filesystem::path& workspace) {
  auto media = MediaStore::create(workspace / media_library::kFolderName);
  if (!media) return err(media.error().display_text());
  auto pdf = PdfIndex::start(workspace / pdf_index::kDatabaseName, media.value());
  if (!pdf) return err(pdf.error());
  shell.state().manage(std::move(pdf).value());
  shell.state().manage(std::move(media).value());
  return ok();
}

// The workspace is the voice profile: a recovered copy keeps its takes in its
// own folder, while the microphone lock in the application-data folder is
// shared by every process of the program.
Result<void, std::string> register_voice(platform::Shell& shell, const std::filesystem::path& workspace,
                                         const std::filesystem::path& app_data) {
  auto recorder = voice::VoiceRecorder::for_profile(workspace, app_data, platform::audio_input::pulse_backend());
  if (!recorder) return err(recorder.error());
  shell.state().manage(std::move(recorder).value());
  return ok();
}

constexpr std::string_view kTranscriptionFolderName = "transcription";

// The job worker hands each job's opened audio to the engine.
Result<asr::engine::Transcript, std::string> recognize_job(const std::filesystem::path& model,
                                                           platform::files::File& audio,
                                                           const asr::engine::CancelFlag& cancel,
                                                           const asr::engine::ProgressSink& progress) {
  return asr::engine::recognize(model, audio, cancel, progress);
}

// Transcription belongs to the workspace: a recovered copy has its own jobs.
Result<void, std::string> register_transcription(platform::Shell& shell, const std::filesystem::path& workspace,
                                                 const asr::ModelIdentity& speech_model) {
  auto service = asr::Asr::open(asr::AsrOptions{workspace / kTranscriptionFolderName,
                                                asr::ModelSource{speech_model, {}},
                                                recognize_job, {}});
  if (!service) return err(service.error());
  shell.state().manage(std::move(service).value());
  return ok();
}

// The pending import starts empty and the export guard idle.
void register_archives(platform::Shell& shell) {
  shell.state().manage(std::make_shared<archive::ImportSlot>());
  shell.state().manage(std::make_shared<archive::ExportGuard>());
}

// The update state comes first; the workspace's backups are found when an
// installation asks for its backup, so they may be registered later.
void register_updates(platform::Shell& shell, const std::string& trust_pem) {
  auto executable = updates::running_executable();
  std::filesystem::path path = executable ? executable.value() : std::filesystem::path();
  auto back_up = [&shell]() -> Result<void, std::string> {
    auto backups = shell.state().get<backup_settings::WorkspaceBackups>();
    if (!backups) return err(std::string("workspace backups are not available"));
    auto backed_up = backups->before_update();
    if (!backed_up) return err(backed_up.error().display_text());
    return ok();
  };
  shell.state().manage(std::make_shared<updates::Updates>(updates::shell_host(shell, path, back_up, trust_pem)));
}

Result<void, std::string> add_update_menu_item(platform::Shell& shell) {
  if (!updates::configured(shell)) return ok();
  return shell.insert_menu_item("File", 5, std::string(updates::kCheckMenuId), std::string(updates::kCheckMenuTitle));
}

// Backups follow the workspace's own settings, a copy's too; the scheduled
// thread runs once at once and then every half hour for the life of the process.
void register_backups(platform::Shell& shell, const std::filesystem::path& workspace) {
  auto backups = std::make_shared<backup_settings::WorkspaceBackups>(workspace);
  shell.state().manage(backups);
  backup_settings::start_scheduled_thread(backups, [](const std::string& failure) {
    std::fprintf(stderr, "%s%s\n", backup_settings::kStandardErrorPrefix.data(), failure.c_str());
  });
}

// A copy's process holds the copy's lock for as long as it runs.
Result<std::filesystem::path, std::string> claim_workspace(platform::Shell& shell,
                                                           const std::filesystem::path& app_data,
                                                           const std::optional<std::filesystem::path>& copy) {
  if (!copy) return ok(app_data);
  auto claimed = recovered_copy::claim_profile(*copy, app_data);
  if (!claimed) return err(claimed.error());
  shell.state().manage(std::make_shared<recovered_copy::RecoveredWorkspace>(
      recovered_copy::RecoveredWorkspace{std::move(claimed).value()}));
  return ok(*copy);
}

}  // namespace

Result<void, std::string> setup_application(platform::Shell& shell, const SetupOptions& options) {
  register_updates(shell, options.update_trust_pem);
  auto app_data = shell.app_data_dir();
  if (!app_data) return err(app_data.error());
  shell.state().manage(std::make_shared<capture::CaptureContext>());
  if (auto created = create_app_data_folder(app_data.value()); !created) return created;
  auto workspace = claim_workspace(shell, app_data.value(), options.recovered_copy);
  if (!workspace) return err(workspace.error());
  if (auto registered = register_store(shell, workspace.value()); !registered) return registered;
  shell.state().manage(std::make_shared<sync::SyncService>(sync::api_servers(), sync::keyring_credentials()));
  if (auto registered = register_media(shell, workspace.value()); !registered) return registered;
  if (auto registered = register_voice(shell, workspace.value(), app_data.value()); !registered) return registered;
  if (auto registered = register_transcription(shell, workspace.value(), options.speech_model); !registered) {
    return registered;
  }
  shell.state().manage(std::make_shared<Waveforms>(video::decode_to_open_file));
  shell.state().manage(std::make_shared<Extractions>());
  register_archives(shell);
  register_backups(shell, workspace.value());
  if (auto installed = install_menu_items(shell); !installed) return installed;
  // One key grab serves one process: a copy beside the regular workspace
  // would take the shortcut from it, or fight it for the grab.
  if (!options.recovered_copy) capture::register_shortcut(shell);
  return add_update_menu_item(shell);
}

}  // namespace mivora
