/*
 * Registers a process-wide keyboard shortcut through keybinder, but only once the default GDK
 * display is confirmed to be X11. keybinder is initialised on the first bind that gets past that
 * check. The callback lives on the heap, and on_key casts keybinder's user pointer back to it on
 * each press.
 */
#include "platform/hot_key.h"

#include <gdk/gdk.h>
#include <gdk/gdkx.h>
#include <keybinder.h>

#include <memory>

namespace mivora::platform::hot_key {

namespace {

void on_key(const char*, void* data) { (*static_cast<std::function<void()>*>(data))(); }

}  // namespace

Result<void, std::string> bind(const std::string& accelerator, std::function<void()> on_press) {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) {
    return err(std::string("global shortcuts need an X11 display"));
  }
  static bool initialised = false;
  if (!initialised) {
    keybinder_init();
    initialised = true;
  }
  // Owned by the binding, which lasts until the process ends.
  auto* handler = new std::function<void()>(std::move(on_press));
  if (!keybinder_bind(accelerator.c_str(), on_key, handler)) {
    delete handler;
    return err("the key combination " + accelerator + " is taken or cannot be grabbed");
  }
  return ok();
}

}  // namespace mivora::platform::hot_key
