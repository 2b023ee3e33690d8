/*
 * Opens the Quick Capture window or focuses an open one, binds the global shortcut that does the
 * same, and checks a capture's original against the size limit for synced workspaces. `show`
 * freezes the shared context's current destination only when it creates a window, so focusing
 * keeps the earlier copy.
 */
#include "capture/quick_capture.h"

#include <cstdio>
#include <memory>

#include "app_context.h"
#include "media/media.h"
#include "store/storage.h"
#include "platform/capture_window.h"
#include "platform/hot_key.h"

namespace mivora::capture {

namespace {

// The label is the one `show` looks up, so later calls find and focus this window instead of
// opening a second one.
platform::WindowConfig window_config() {
  platform::WindowConfig config;
  config.label = std::string(kQuickCaptureWindowLabel);
  config.url = "capture.html";
  config.title = kWindowTitle;
  config.width = 495;
  config.height = 338;
  config.min_width = 368;
  config.min_height = 276;
  config.drag_drop_enabled = false;
  return config;
}

}  // namespace

void CaptureContext::freeze_for_window() {
  std::lock_guard lock(mutex_);
  destinations_.window = destinations_.current;
}

void CaptureContext::set_current(std::optional<CaptureTarget> target) {
  std::lock_guard lock(mutex_);
  destinations_.current = std::move(target);
}

// Returns a copy taken under the lock, so the caller holds no lock while it uses the target.
std::optional<CaptureTarget> CaptureContext::window_target() const {
  std::lock_guard lock(mutex_);
  return destinations_.window;
}

Result<void, std::string> show(platform::Shell& shell) {
  const std::string label(kQuickCaptureWindowLabel);
  if (shell.has_window(label)) return shell.focus_window(label);
  // With no CaptureContext in the shell's state, the window still opens, but no destination is
  // frozen for it.
  if (std::shared_ptr<CaptureContext> context = shell.state().get<CaptureContext>()) context->freeze_for_window();
  return platform::capture_window::open_floating(shell, window_config());
}

void show_reporting_failure(platform::Shell& shell) {
  if (auto shown = show(shell); !shown) std::fprintf(stderr, "%s%s\n", kCouldNotOpen, shown.error().c_str());
}

Result<void, std::string> check_original(const std::optional<CaptureDetails>& details, const MediaStore& media,
                                         Store& store) {
  if (!details || !details->original) return ok();
  const CaptureOriginal& original = *details->original;
  auto size = media.capture_original_size(original.hash, original.mime);
  if (!size) return err(size.error().display_text());
  // An original of exactly kLargeOriginalBytes passes without asking the store; one byte more
  // needs a workspace that is not bound to sync.
  if (size.value() <= kLargeOriginalBytes) return ok();
  auto bound = store.is_sync_bound();
  if (!bound) return err(bound.error().display_text());
  if (bound.value()) return err(StoreError{StoreError::Kind::LocalOnlyMedia, {}}.display_text());
  return ok();
}

void register_shortcut(platform::Shell& shell) {
  // The callback keeps a reference to `shell`, which must outlive the binding.
  auto bound = platform::hot_key::bind(kShortcut, [&shell] { show_reporting_failure(shell); });
  if (!bound) std::fprintf(stderr, "%s%s\n", kShortcutUnavailable, bound.error().c_str());
}

}  // namespace mivora::capture
