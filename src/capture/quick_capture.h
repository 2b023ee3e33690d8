// The Quick Capture window: a small window above all others, opened from a
// global shortcut, the File menu or the workspace window, that files a note,
// a link or a file for the workspace. The capture context remembers the
// destination the workspace window last reported and freezes a copy for the
// Quick Capture window when that window is created, so the window keeps
// offering the board that was shown when it opened.
//
// Threads: `show`, the shortcut and the menu action run on the main thread;
// the context is managed state reachable from any thread, so its slots sit
// behind a mutex that is never held across a window operation.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include <mivora/result.h>

#include "capture/capture_records.h"
#include "platform/shell.h"

namespace mivora {
class MediaStore;
class Store;
}

namespace mivora::capture {

// An original larger than this is kept only in a workspace without sync.
inline constexpr std::uint64_t kLargeOriginalBytes = 67'108'864;

inline constexpr char kShortcut[] = "<Ctrl><Shift>space";
inline constexpr char kWindowTitle[] = "Dovanel Quick Capture";
inline constexpr char kShortcutUnavailable[] = "Quick Capture shortcut unavailable; use the File menu: ";
inline constexpr char kCouldNotOpen[] = "Quick Capture could not open: ";

struct CaptureDestinations {
  // What the workspace window reported last.
  std::optional<CaptureTarget> current;
  // The copy frozen for the Quick Capture window when it was created.
  std::optional<CaptureTarget> window;
};

class CaptureContext {
 public:
  // Copies `current` into `window`.
  void freeze_for_window();
  void set_current(std::optional<CaptureTarget> target);
  std::optional<CaptureTarget> window_target() const;

 private:
  mutable std::mutex mutex_;
  CaptureDestinations destinations_;
};

// Raises and focuses an open Quick Capture window, or creates one with the
// current destination frozen for it.
Result<void, std::string> show(platform::Shell& shell);

// `show` for the shortcut and the File menu: a failure is printed to
// standard error, as nobody waits for an answer.
void show_reporting_failure(platform::Shell& shell);

// The checks of a capture's original before it is queued: the library holds
// it as the declared type, and one over kLargeOriginalBytes only while the
// workspace is not bound to sync. Fails with the media or store text.
Result<void, std::string> check_original(const std::optional<CaptureDetails>& details, const MediaStore& media,
                                         Store& store);

// Registers the global shortcut; a failure is printed to standard error and
// start-up goes on, as the File menu still opens the window.
void register_shortcut(platform::Shell& shell);

}  // namespace mivora::capture
