/*
 * Gives the Quick Capture window its floating traits and a key buffer. open_floating opens the
 * window through the shell, attaches a HeldKeys record to it as object data, and routes both key
 * signals to hold_key, which copies and swallows each event. take_keys later marks the record
 * released, focuses the first web view in the window, and replays the copies through GTK's normal
 * dispatch.
 */
#include "platform/capture_window.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <vector>

namespace mivora::platform::capture_window {

namespace {

constexpr const char* kHeldKeysKey = "mivora-held-keys";

// The key events a window received before its page was ready.
struct HeldKeys {
  std::vector<GdkEvent*> events;
  // Once true, hold_key lets every key event through, and nothing sets it back to false.
  bool released = false;

  ~HeldKeys() {
    for (GdkEvent* event : events) gdk_event_free(event);
  }
};

gboolean hold_key(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto* held = static_cast<HeldKeys*>(data);
  if (held->released) return FALSE;
  // The event is copied because GTK frees its own once the handler returns. Returning TRUE stops
  // the window from handling it now.
  held->events.push_back(gdk_event_copy(reinterpret_cast<GdkEvent*>(event)));
  return TRUE;
}

void center(GtkWindow* window) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
  if (!monitor && display) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return;
  GdkRectangle area;
  gdk_monitor_get_workarea(monitor, &area);
  int width = 0;
  int height = 0;
  gtk_window_get_size(window, &width, &height);
  // For example, a 1920 by 1080 work area at the origin and a 600 by 400 window place the window
  // at (660, 340).
  gtk_window_move(window, area.x + (area.width - width) / 2, area.y + (area.height - height) / 2);
}

GtkWidget* find_web_view(GtkWidget* widget) {
  if (WEBKIT_IS_WEB_VIEW(widget)) return widget;
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  GtkWidget* found = nullptr;
  // The search is depth-first and returns the first web view met in child order.
  for (GList* child = children; child && !found; child = child->next) found = find_web_view(GTK_WIDGET(child->data));
  g_list_free(children);
  return found;
}

}  // namespace

Result<void, std::string> open_floating(Shell& shell, const WindowConfig& config) {
  if (auto opened = shell.open_window(config); !opened) return opened;
  GtkWindow* window = shell.gtk_window(config.label);
  if (!window) return err("no window labelled \"" + config.label + "\"");
  auto* held = new HeldKeys();
  g_object_set_data_full(G_OBJECT(window), kHeldKeysKey, held, [](gpointer data) { delete static_cast<HeldKeys*>(data); });
  g_signal_connect(window, "key-press-event", G_CALLBACK(hold_key), held);
  g_signal_connect(window, "key-release-event", G_CALLBACK(hold_key), held);
  gtk_window_set_keep_above(window, TRUE);
  center(window);
  return ok();
}

void take_keys(Shell& shell, const std::string& label) {
  GtkWindow* window = shell.gtk_window(label);
  if (!window) return;
  auto* held = static_cast<HeldKeys*>(g_object_get_data(G_OBJECT(window), kHeldKeysKey));
  if (!held || held->released) return;
  // This is set before the replay, because each replayed event passes through hold_key again and
  // must not be held a second time.
  held->released = true;
  // Focus moves first so that the replayed keys land in the page rather than on the window.
  if (GtkWidget* view = find_web_view(GTK_WIDGET(window))) gtk_widget_grab_focus(view);
  std::vector<GdkEvent*> events = std::move(held->events);
  held->events.clear();
  // Delivered as the display would have, through the window to its focus.
  for (GdkEvent* event : events) {
    gtk_main_do_event(event);
    gdk_event_free(event);
  }
}

}  // namespace mivora::platform::capture_window
