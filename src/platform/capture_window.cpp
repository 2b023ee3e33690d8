#include "platform/capture_window.h"

#include <gtk/gtk.h>

namespace mivora::platform::capture_window {

Result<void, std::string> open_floating(Shell& shell, const WindowConfig& config) {
  if (auto opened = shell.open_window(config); !opened) return opened;
  GtkWindow* window = shell.gtk_window(config.label);
  if (!window) return err("no window labelled \"" + config.label + "\"");
  gtk_window_set_keep_above(window, TRUE);
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
  if (!monitor && display) monitor = gdk_display_get_monitor(display, 0);
  if (monitor) {
    GdkRectangle area;
    gdk_monitor_get_workarea(monitor, &area);
    int width = 0;
    int height = 0;
    gtk_window_get_size(window, &width, &height);
    gtk_window_move(window, area.x + (area.width - width) / 2, area.y + (area.height - height) / 2);
  }
  return ok();
}

}  // namespace mivora::platform::capture_window
