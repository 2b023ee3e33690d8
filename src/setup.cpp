#include "setup.h"

#include <system_error>

#include "archive_export.h"
#include "archive_import.h"
#include "media.h"
#include "pdf_index.h"
#include "quick_capture.h"
#include "platform/audio_input.h"
#include "storage.h"
#include "updates.h"
#include "video.h"
#include "voice.h"
#include "waveform.h"
#include "window_events.h"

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

// The regular workspace is its own profile.
Result<void, std::string> register_voice(platform::Shell& shell, const std::filesystem::path& app_data) {
  auto recorder = voice::VoiceRecorder::for_profile(app_data, app_data, platform::audio_input::pulse_backend());
  if (!recorder) return err(recorder.error());
  shell.state().manage(std::move(recorder).value());
  return ok();
}

// The pending import starts empty and the export guard idle.
void register_archives(platform::Shell& shell) {
  shell.state().manage(std::make_shared<archive::ImportSlot>());
  shell.state().manage(std::make_shared<archive::ExportGuard>());
}

// The update state comes first. Without workspace backups in this build the
// seam stays empty, and an installation is refused rather than made unbacked.
void register_updates(platform::Shell& shell) {
  auto executable = updates::running_executable();
  std::filesystem::path path = executable ? executable.value() : std::filesystem::path();
  shell.state().manage(std::make_shared<updates::Updates>(updates::shell_host(shell, path, nullptr)));
}

Result<void, std::string> add_update_menu_item(platform::Shell& shell) {
  if (!updates::configured(shell)) return ok();
  return shell.insert_menu_item("File", 5, std::string(updates::kCheckMenuId), std::string(updates::kCheckMenuTitle));
}

}  // namespace

Result<void, std::string> setup_application(platform::Shell& shell) {
  register_updates(shell);
  auto app_data = shell.app_data_dir();
  if (!app_data) return err(app_data.error());
  shell.state().manage(std::make_shared<capture::CaptureContext>());
  if (auto created = create_app_data_folder(app_data.value()); !created) return created;
  if (auto registered = register_store(shell, app_data.value()); !registered) return registered;
  if (auto registered = register_media(shell, app_data.value()); !registered) return registered;
  if (auto registered = register_voice(shell, app_data.value()); !registered) return registered;
  shell.state().manage(std::make_shared<Waveforms>(video::decode_to_open_file));
  shell.state().manage(std::make_shared<Extractions>());
  register_archives(shell);
  if (auto installed = install_menu_items(shell); !installed) return installed;
  capture::register_shortcut(shell);
  return add_update_menu_item(shell);
}

}  // namespace mivora
