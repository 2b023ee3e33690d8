// A touchpad pinch as the board page takes it. WebKitGTK does not turn a
// pinch into the Ctrl+wheel events a browser sends, so the shell reads the
// gesture itself and hands the page those wheel events: the page's camera
// then has one zoom path for the wheel, a pinch and the keys.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mivora::platform {

// The page function the shell calls with a pinch: (clientX, clientY, [deltaY, …]).
inline constexpr std::string_view kPagePinchEntry = "__mivoraPinch";

// The largest wheel delta the page's camera counts for one pinch event, and
// the divisor that turns it into a change of log zoom.
inline constexpr double kPinchWheelClamp = 40.0;
inline constexpr double kPinchWheelScale = 100.0;

enum class PinchPhase { Begin, Update, End, Cancel };

// One touchpad pinch event: its phase, its scale relative to the start of the
// gesture, and the gesture's centre in the web view's widget coordinates.
struct PinchSample {
  PinchPhase phase = PinchPhase::Begin;
  double scale = 1.0;
  double x = 0.0;
  double y = 0.0;
};

// What the page receives for one sample: where, in its CSS pixels, and the
// deltaY of each Ctrl+wheel event to dispatch there, in order.
struct PagePinch {
  double client_x = 0.0;
  double client_y = 0.0;
  std::vector<double> wheel_deltas;
};

// The pinch-mode wheel deltas that change the page's zoom by the factor
// scale / previous_scale, each within the camera's clamp so none is cut
// short. Empty when the scale did not change or either scale is unusable.
std::vector<double> pinch_wheel_deltas(double previous_scale, double scale);

// Follows one gesture at a time: each update zooms by its change from the
// sample before, so the page's zoom tracks the fingers.
class PinchTracker {
 public:
  // `page_zoom` is the web view's own zoom level, by which widget pixels
  // exceed CSS pixels.
  std::optional<PagePinch> feed(const PinchSample& sample, double page_zoom);

 private:
  std::optional<double> last_scale_;
};

// The script that hands `pinch` to the page; it does nothing on a page
// without the entry.
std::string page_pinch_script(const PagePinch& pinch);

}  // namespace mivora::platform
