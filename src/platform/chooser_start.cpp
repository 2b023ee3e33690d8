/*
 * Picks a folder chooser's starting folder from the asked path, then the last remembered choice,
 * then the home folder. Any candidate that is not an existing directory at that moment is skipped.
 */
#include "platform/chooser_start.h"

#include <gtk/gtk.h>

#include <system_error>

namespace mivora::platform {

namespace {

// Touched only on the main thread.
std::optional<std::filesystem::path>& last_chosen() {
  static std::optional<std::filesystem::path> folder;
  return folder;
}

bool is_folder(const std::optional<std::filesystem::path>& path) {
  // The error_code overload keeps a missing or unreadable path from throwing; such a path simply
  // counts as not a folder.
  std::error_code error;
  return path && std::filesystem::is_directory(*path, error);
}

}  // namespace

void open_in_start_folder(GtkFileChooser* chooser, const std::optional<std::filesystem::path>& asked) {
  std::filesystem::path start = g_get_home_dir();
  if (is_folder(asked)) {
    start = *asked;
  } else if (is_folder(last_chosen())) {
    start = *last_chosen();
  }
  gtk_file_chooser_set_current_folder(chooser, start.c_str());
}

void remember_chosen_folder(const std::filesystem::path& chosen) { last_chosen() = chosen; }

}  // namespace mivora::platform
