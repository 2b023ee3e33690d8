// Native dialogs for work that runs off the main thread. GTK is
// single-threaded, so a pool thread posts the dialog to the main loop and
// waits for the user's answer there; the main thread stays free meanwhile.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <mivora/result.h>

#include "platform/shell.h"

namespace mivora::platform {

struct SaveDialogRequest {
  std::string title;
  std::string suggested_name;
  // Label of the window the dialog belongs to; a missing window leaves the
  // dialog without a parent.
  std::string parent_label;
};

// The chosen path, none when the user cancelled, or a failure text when the
// chosen location is not a local file path. Asks before replacing a file.
// Call from any thread but the main thread: it blocks until the user answers
// (or the parent window goes away, which counts as cancelling).
using SaveDialogResult = Result<std::optional<std::filesystem::path>, std::string>;
SaveDialogResult choose_save_path(Shell& shell, const SaveDialogRequest& request);

struct OpenDialogRequest {
  std::string title;
  // One filter: its name and the extensions it offers (without dots).
  std::string filter_name;
  std::vector<std::string> extensions;
  std::string parent_label;
};

// The chosen file, none when the user cancelled, or a failure text as for
// the save dialog. Blocks like choose_save_path.
SaveDialogResult choose_open_path(Shell& shell, const OpenDialogRequest& request);

inline constexpr const char* kNotAFilePathText = "The chosen location is not a file on this computer";

}  // namespace mivora::platform
