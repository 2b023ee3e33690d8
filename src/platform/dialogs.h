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
  // One file-type filter ("Dovanel archive", "*.zip"); none when empty.
  std::string filter_name;
  std::string filter_pattern;
};

// The chosen path, none when the user cancelled, or a failure text when the
// chosen location is not a local file path. Asks before replacing a file.
// Call from any thread but the main thread: it blocks until the user answers
// (or the parent window goes away, which counts as cancelling).
using SaveDialogResult = Result<std::optional<std::filesystem::path>, std::string>;
SaveDialogResult choose_save_path(Shell& shell, const SaveDialogRequest& request);

// Picking one existing file, or a folder, with the same answers and
// threading as the save dialog; never asks about replacing.
enum class OpenKind { File, Folder };
struct OpenDialogRequest {
  std::string title;
  std::string parent_label;
  OpenKind kind = OpenKind::File;
  // One filter: its name, and a glob pattern or extensions (without dots,
  // matched in either case).
  std::string filter_name;
  std::string filter_pattern;
  std::vector<std::string> extensions;
};
SaveDialogResult choose_open_path(Shell& shell, const OpenDialogRequest& request);

struct MessageRequest {
  std::string title;
  std::string text;
  bool error = false;  // an error message rather than information
  // As for SaveDialogRequest.
  std::string parent_label;
};

// A message with two buttons: true when the user picks `confirm`, false for
// `cancel` or closing the dialog (or its parent window going away). Call from
// any thread but the main thread: it blocks until the user answers.
Result<bool, std::string> ask_message(Shell& shell, const MessageRequest& request, const std::string& confirm,
                                      const std::string& cancel);

// A message with one button, shown without waiting for the user; callable
// from any thread.
void show_message(Shell& shell, const MessageRequest& request);

inline constexpr const char* kNotAFilePathText = "The chosen location is not a file on this computer";

}  // namespace mivora::platform
