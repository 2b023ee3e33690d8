// The native half of the close protocol, the menu actions and the native
// events sent to the pages. The workspace window is never closed, and the
// application never quits, behind the page's back: the document lives in the
// page, which must save first. All handlers run on the main thread.
#pragma once

#include <string>
#include <string_view>

#include "platform/shell.h"

namespace mivora {

inline constexpr std::string_view kCloseRequestedEvent = "workspace-close-requested";
inline constexpr std::string_view kBackupRequestedEvent = "workspace-backup-requested";
inline constexpr std::string_view kUpdateDownloadEvent = "workspace-update-download";
inline constexpr std::string_view kCaptureReadyEvent = "workspace-capture-ready";
inline constexpr std::string_view kCaptureInboxEvent = "workspace-capture-inbox";

// A close request of the main window is held back and announced to every page,
// unless no live page listens for the announcement.
void handle_window_event(platform::Shell& shell, const std::string& label,
                         platform::WindowEvent& event);

// An exit request is held back and announced while the main window exists and
// a live page listens for the announcement.
void handle_run_event(platform::Shell& shell, platform::RunEvent& event);

void handle_menu_event(platform::Shell& shell, const std::string& item_id);

// Adds the application's items to the File menu.
Result<void, std::string> install_menu_items(platform::Shell& shell);

}  // namespace mivora
