/*
 * Takes touchpad pinches away from WebKit and turns them into page scripts. attach_touchpad_pinch
 * stores a PinchTracker as object data on the view and connects on_event, so attach must run
 * before pinches arrive. on_event turns each GDK pinch event into a PinchSample in view
 * coordinates and feeds it, together with the current zoom level, to the tracker. Whenever the
 * tracker answers with a page pinch, the script built by page_pinch_script runs in the page.
 * play_touchpad_pinch builds begin, update and end events and sends them through
 * gtk_main_do_event, so a played pinch takes the same path as a real one.
 */
#include "platform/pinch_gesture.h"

#include <gtk/gtk.h>

#include <string>

#include "platform/touchpad_pinch.h"

namespace mivora::platform {

namespace {

constexpr const char* kTrackerKey = "mivora-pinch-tracker";
constexpr int kPinchFingers = 2;

// Cancel, and any phase value not listed, map to PinchPhase::Cancel.
PinchPhase phase_of(GdkTouchpadGesturePhase phase) {
  switch (phase) {
    case GDK_TOUCHPAD_GESTURE_PHASE_BEGIN:
      return PinchPhase::Begin;
    case GDK_TOUCHPAD_GESTURE_PHASE_UPDATE:
      return PinchPhase::Update;
    case GDK_TOUCHPAD_GESTURE_PHASE_END:
      return PinchPhase::End;
    case GDK_TOUCHPAD_GESTURE_PHASE_CANCEL:
      break;
  }
  return PinchPhase::Cancel;
}

// The event's point in the view's own coordinates; it arrives relative to
// the window it was delivered to, which is the view's own unless a child
// window took it.
void widget_point(GtkWidget* widget, const GdkEventTouchpadPinch& event, double& x, double& y) {
  GdkWindow* own = gtk_widget_get_window(widget);
  x = event.x;
  y = event.y;
  // With no window of its own there is no origin to measure from, so the event's own coordinates
  // are used as they are.
  if (event.window == own || own == nullptr) return;
  int origin_x = 0;
  int origin_y = 0;
  gdk_window_get_origin(own, &origin_x, &origin_y);
  // The root point minus the view window's screen origin gives the same point in view coordinates.
  // For example, x_root 500 with origin 100 gives x = 400.
  x = event.x_root - origin_x;
  y = event.y_root - origin_y;
}

gboolean on_event(GtkWidget* widget, GdkEvent* event, gpointer) {
  if (event->type != GDK_TOUCHPAD_PINCH) return FALSE;
  const GdkEventTouchpadPinch& pinch = event->touchpad_pinch;
  auto* tracker = static_cast<PinchTracker*>(g_object_get_data(G_OBJECT(widget), kTrackerKey));
  // Only phase and scale are set here. The point is filled in by widget_point.
  PinchSample sample{phase_of(static_cast<GdkTouchpadGesturePhase>(pinch.phase)), pinch.scale, 0.0, 0.0};
  widget_point(widget, pinch, sample.x, sample.y);
  WebKitWebView* view = WEBKIT_WEB_VIEW(widget);
  // A sample yields a page pinch only when the tracker answers one. The result of the script is
  // not awaited.
  if (auto page_pinch = tracker->feed(sample, webkit_web_view_get_zoom_level(view))) {
    std::string script = page_pinch_script(*page_pinch);
    webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  }
  // Taken whole: WebKit's own pinch would zoom the page itself.
  return TRUE;
}

void send_pinch_event(GtkWidget* widget, GdkTouchpadGesturePhase phase, double x, double y, double scale) {
  GdkWindow* window = gtk_widget_get_window(widget);
  GdkEvent* event = gdk_event_new(GDK_TOUCHPAD_PINCH);
  GdkEventTouchpadPinch& pinch = event->touchpad_pinch;
  // The event holds its own reference to the window, and gdk_event_free below gives it back.
  pinch.window = GDK_WINDOW(g_object_ref(window));
  pinch.send_event = TRUE;
  pinch.phase = static_cast<gint8>(phase);
  pinch.n_fingers = kPinchFingers;
  pinch.time = GDK_CURRENT_TIME;
  pinch.x = x;
  pinch.y = y;
  pinch.scale = scale;
  int origin_x = 0;
  int origin_y = 0;
  gdk_window_get_origin(window, &origin_x, &origin_y);
  // Root coordinates are filled in as well, so widget_point resolves the same point even when the
  // event is taken as coming from another window.
  pinch.x_root = x + origin_x;
  pinch.y_root = y + origin_y;
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(widget));
  // The device is set only when the display has a seat.
  if (GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr) gdk_event_set_device(event, pointer);
  // Dispatch happens synchronously, so on_event has run for this event by the time the call
  // returns.
  gtk_main_do_event(event);
  gdk_event_free(event);
}

}  // namespace

void attach_touchpad_pinch(WebKitWebView* view) {
  GtkWidget* widget = GTK_WIDGET(view);
  gtk_widget_add_events(widget, GDK_TOUCHPAD_GESTURE_MASK);
  // The tracker lives as long as the view's data: GObject deletes it when the view is finalized or
  // the key is set again.
  g_object_set_data_full(G_OBJECT(view), kTrackerKey, new PinchTracker(),
                         [](gpointer tracker) { delete static_cast<PinchTracker*>(tracker); });
  // Connected handlers of "event" run before the view's own class handler and
  // its bubbling gestures, so taking the pinch here keeps it from WebKit.
  g_signal_connect(view, "event", G_CALLBACK(on_event), nullptr);
}

void play_touchpad_pinch(WebKitWebView* view, double x, double y, std::span<const double> scales) {
  GtkWidget* widget = GTK_WIDGET(view);
  // A view that is not realized has no window to deliver to, so nothing is played.
  if (gtk_widget_get_window(widget) == nullptr) return;
  // The end event carries the last update's scale. With no scales at all, both begin and end carry
  // 1.0.
  double last = 1.0;
  send_pinch_event(widget, GDK_TOUCHPAD_GESTURE_PHASE_BEGIN, x, y, last);
  for (double scale : scales) {
    send_pinch_event(widget, GDK_TOUCHPAD_GESTURE_PHASE_UPDATE, x, y, scale);
    last = scale;
  }
  send_pinch_event(widget, GDK_TOUCHPAD_GESTURE_PHASE_END, x, y, last);
}

}  // namespace mivora::platform
