// The start-up routine the shell runs once, on the main thread, when its run
// loop is ready and the workspace window is open: it creates the
// application-data folder and registers the managed state of each subsystem,
// in order, before any command or menu event is delivered.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include <mivora/result.h>

#include "platform/shell.h"
#include "voice/speech_model.h"

namespace mivora {

struct SetupOptions {
  // With a recovered copy's folder, the process claims the copy and works on
  // it instead of the regular workspace.
  std::optional<std::filesystem::path> recovered_copy;
  // What transcription verifies its speech model against.
  asr::ModelIdentity speech_model = asr::built_in_model_identity();
  // Certificates the updater trusts instead of the system's store; empty for
  // the system's.
  std::string update_trust_pem;
};

Result<void, std::string> setup_application(platform::Shell& shell, const SetupOptions& options = {});

// Creates the folder with its missing parents and keeps it private to the user.
Result<void, std::string> create_app_data_folder(const std::filesystem::path& folder);

}  // namespace mivora
