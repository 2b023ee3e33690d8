// The touchpad pinch on a web view: read from GTK before WebKit sees it (so
// WebKit's own page zoom never acts) and handed to the page as Ctrl+wheel
// events through touchpad_pinch.
#pragma once

#include <webkit2/webkit2.h>

#include <span>

namespace mivora::platform {

void attach_touchpad_pinch(WebKitWebView* view);

// Plays a whole pinch at widget point (x, y) through GTK's own event delivery:
// a begin, one update per scale, and an end. A display server without a
// touchpad cannot make one, so automated tests start here.
void play_touchpad_pinch(WebKitWebView* view, double x, double y, std::span<const double> scales);

}  // namespace mivora::platform
