#include "platform/touchpad_pinch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace mivora::platform {
namespace {

// What the page's camera does with one pinch-mode wheel event: a change of
// log zoom of -clamp(deltaY, -40, 40) / 100.
double page_log_zoom(const std::vector<double>& deltas) {
  double total = 0.0;
  for (double delta : deltas) total += -std::clamp(delta, -kPinchWheelClamp, kPinchWheelClamp) / kPinchWheelScale;
  return total;
}

TEST(TouchpadPinch, WheelDeltasZoomThePageByTheScaleChangeWithoutBeingClamped) {
  struct Case {
    double previous;
    double scale;
    std::size_t events;
  };
  const std::vector<Case> cases = {
      {1.0, 1.1, 1},   // spread: zoom in, negative deltaY as a wheel turned up
      {1.0, 0.9, 1},   // squeeze: zoom out
      {1.0, 1.49, 1},  // 100·ln 1.49 ≈ 39.9, just under the clamp
      {1.0, 1.5, 2},   // 100·ln 1.5 ≈ 40.5, over it: split in two
      {1.0, 4.0, 4},   // one large jump between two samples
      {2.0, 0.5, 4},
      {1.2, 1.3, 1},   // relative to the sample before, not to the gesture's start
  };
  for (const Case& item : cases) {
    std::vector<double> deltas = pinch_wheel_deltas(item.previous, item.scale);
    ASSERT_EQ(deltas.size(), item.events) << item.previous << " → " << item.scale;
    for (double delta : deltas) EXPECT_LE(std::abs(delta), kPinchWheelClamp);
    EXPECT_NEAR(std::exp(page_log_zoom(deltas)), item.scale / item.previous, 1e-12)
        << item.previous << " → " << item.scale;
    EXPECT_EQ(deltas.front() < 0, item.scale > item.previous);
  }
}

TEST(TouchpadPinch, NoWheelEventsForAnUnchangedOrUnusableScale) {
  constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  const std::vector<std::pair<double, double>> cases = {
      {1.0, 1.0}, {1.3, 1.3}, {1.0, 0.0}, {0.0, 1.0}, {1.0, -2.0}, {1.0, kNan}, {kNan, 1.0}, {1.0, kInfinity},
  };
  for (const auto& [previous, scale] : cases) {
    EXPECT_TRUE(pinch_wheel_deltas(previous, scale).empty()) << previous << " → " << scale;
  }
}

TEST(TouchpadPinch, TrackerZoomsEachUpdateByItsChangeFromTheSampleBefore) {
  PinchTracker tracker;
  EXPECT_FALSE(tracker.feed({PinchPhase::Begin, 1.0, 100, 50}, 1.0));
  double zoom = 1.0;
  for (double scale : {1.1, 1.3, 1.25, 2.0}) {
    auto pinch = tracker.feed({PinchPhase::Update, scale, 100, 50}, 1.0);
    ASSERT_TRUE(pinch) << scale;
    zoom *= std::exp(page_log_zoom(pinch->wheel_deltas));
  }
  // The end repeats the last scale: nothing more to zoom.
  EXPECT_FALSE(tracker.feed({PinchPhase::End, 2.0, 100, 50}, 1.0));
  EXPECT_NEAR(zoom, 2.0, 1e-12);

  // A new gesture's scales start from 1 again.
  EXPECT_FALSE(tracker.feed({PinchPhase::Begin, 1.0, 0, 0}, 1.0));
  auto next = tracker.feed({PinchPhase::Update, 1.1, 0, 0}, 1.0);
  ASSERT_TRUE(next);
  EXPECT_NEAR(std::exp(page_log_zoom(next->wheel_deltas)), 1.1, 1e-12);
}

TEST(TouchpadPinch, TrackerHandlesEndsCancelsAndUpdatesWithoutABegin) {
  PinchTracker tracker;
  // The gesture began elsewhere: its first update here only sets the base.
  EXPECT_FALSE(tracker.feed({PinchPhase::Update, 1.4, 10, 10}, 1.0));
  auto after = tracker.feed({PinchPhase::Update, 1.54, 10, 10}, 1.0);
  ASSERT_TRUE(after);
  EXPECT_NEAR(std::exp(page_log_zoom(after->wheel_deltas)), 1.1, 1e-12);
  // An end that moved on still zooms by its change.
  auto end = tracker.feed({PinchPhase::End, 1.694, 10, 10}, 1.0);
  ASSERT_TRUE(end);
  EXPECT_NEAR(std::exp(page_log_zoom(end->wheel_deltas)), 1.1, 1e-12);

  // A cancelled gesture leaves nothing behind for the next.
  EXPECT_FALSE(tracker.feed({PinchPhase::Begin, 1.0, 0, 0}, 1.0));
  ASSERT_TRUE(tracker.feed({PinchPhase::Update, 3.0, 0, 0}, 1.0));
  EXPECT_FALSE(tracker.feed({PinchPhase::Cancel, 3.0, 0, 0}, 1.0));
  EXPECT_FALSE(tracker.feed({PinchPhase::Update, 0.5, 0, 0}, 1.0));

  // An unusable scale is skipped and the next usable one zooms from the last good one.
  EXPECT_FALSE(tracker.feed({PinchPhase::Begin, 1.0, 0, 0}, 1.0));
  EXPECT_FALSE(tracker.feed({PinchPhase::Update, 0.0, 0, 0}, 1.0));
  auto resumed = tracker.feed({PinchPhase::Update, 1.2, 0, 0}, 1.0);
  ASSERT_TRUE(resumed);
  EXPECT_NEAR(std::exp(page_log_zoom(resumed->wheel_deltas)), 1.2, 1e-12);
}

TEST(TouchpadPinch, CentreIsInThePagesCssPixels) {
  struct Case {
    double page_zoom;
    double client_x;
    double client_y;
  };
  const std::vector<Case> cases = {
      {1.0, 300, 120}, {2.0, 150, 60}, {0.5, 600, 240},
      // A zoom level that cannot be right leaves the point as it is.
      {0.0, 300, 120}, {-1.0, 300, 120}, {std::numeric_limits<double>::quiet_NaN(), 300, 120},
  };
  for (const Case& item : cases) {
    PinchTracker tracker;
    tracker.feed({PinchPhase::Begin, 1.0, 300, 120}, item.page_zoom);
    auto pinch = tracker.feed({PinchPhase::Update, 1.2, 300, 120}, item.page_zoom);
    ASSERT_TRUE(pinch) << item.page_zoom;
    EXPECT_DOUBLE_EQ(pinch->client_x, item.client_x) << item.page_zoom;
    EXPECT_DOUBLE_EQ(pinch->client_y, item.client_y) << item.page_zoom;
  }
  PinchTracker tracker;
  tracker.feed({PinchPhase::Begin, 1.0, 0, 0}, 1.0);
  EXPECT_FALSE(tracker.feed({PinchPhase::Update, 1.2, std::numeric_limits<double>::infinity(), 0}, 1.0));
}

TEST(TouchpadPinch, ScriptCallsThePageEntryWithExactNumbers) {
  EXPECT_EQ(page_pinch_script({12.5, 40, {-9.531017980432493, 20}}),
            "window.__mivoraPinch?.(12.5,40,[-9.531017980432493,20]);");
  EXPECT_EQ(page_pinch_script({0, 0, {}}), "window.__mivoraPinch?.(0,0,[]);");
}

}  // namespace
}  // namespace mivora::platform
