#include "platform/touchpad_pinch.h"

#include <array>
#include <charconv>
#include <cmath>

namespace mivora::platform {

namespace {

// Below this the pinch moved the fingers by nothing a person can see; the
// page would ignore the event anyway.
constexpr double kSmallestDelta = 1e-9;

bool usable_scale(double scale) { return std::isfinite(scale) && scale > 0.0; }

double css_pixels(double widget_pixels, double page_zoom) {
  bool usable_zoom = std::isfinite(page_zoom) && page_zoom > 0.0;
  return usable_zoom ? widget_pixels / page_zoom : widget_pixels;
}

// Shortest text that reads back as the same double.
std::string number_text(double value) {
  std::array<char, 32> buffer{};
  auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  return error == std::errc() ? std::string(buffer.data(), end) : std::string("0");
}

}  // namespace

std::vector<double> pinch_wheel_deltas(double previous_scale, double scale) {
  if (!usable_scale(previous_scale) || !usable_scale(scale)) return {};
  // The page zooms by e^(-deltaY / 100) per pinch event.
  double total = -kPinchWheelScale * std::log(scale / previous_scale);
  if (std::abs(total) < kSmallestDelta) return {};
  auto count = static_cast<std::size_t>(std::ceil(std::abs(total) / kPinchWheelClamp));
  return std::vector<double>(count, total / static_cast<double>(count));
}

std::optional<PagePinch> PinchTracker::feed(const PinchSample& sample, double page_zoom) {
  switch (sample.phase) {
    case PinchPhase::Begin:
      last_scale_ = 1.0;
      return std::nullopt;
    case PinchPhase::Cancel:
      last_scale_.reset();
      return std::nullopt;
    case PinchPhase::Update:
    case PinchPhase::End:
      break;
  }
  // An update without its begin (the gesture began over another widget) starts here.
  double previous = last_scale_.value_or(sample.scale);
  if (sample.phase == PinchPhase::End) {
    last_scale_.reset();
  } else if (usable_scale(sample.scale)) {
    last_scale_ = sample.scale;
  }
  std::vector<double> deltas = pinch_wheel_deltas(previous, sample.scale);
  if (deltas.empty() || !std::isfinite(sample.x) || !std::isfinite(sample.y)) return std::nullopt;
  return PagePinch{css_pixels(sample.x, page_zoom), css_pixels(sample.y, page_zoom), std::move(deltas)};
}

std::string page_pinch_script(const PagePinch& pinch) {
  std::string deltas;
  for (double delta : pinch.wheel_deltas) {
    if (!deltas.empty()) deltas += ',';
    deltas += number_text(delta);
  }
  return "window." + std::string(kPagePinchEntry) + "?.(" + number_text(pinch.client_x) + ',' +
         number_text(pinch.client_y) + ",[" + deltas + "]);";
}

}  // namespace mivora::platform
