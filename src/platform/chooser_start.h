// Where a folder chooser opens. Opened without a folder, GTK's chooser shows
// "Recent", where a typed path leaves "Open" unavailable; so every folder
// chooser opens in a real folder: the one the caller asks for when it
// exists, else the last folder chosen in any of them, else the home folder.
//
// Threads: the main thread only, like every GTK call.
#pragma once

#include <filesystem>
#include <optional>

typedef struct _GtkFileChooser GtkFileChooser;

namespace mivora::platform {

void open_in_start_folder(GtkFileChooser* chooser, const std::optional<std::filesystem::path>& asked);

// Records `chosen` as where the next folder chooser opens.
void remember_chosen_folder(const std::filesystem::path& chosen);

}  // namespace mivora::platform
