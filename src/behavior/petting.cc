// Petting: a pointer resting on the pet for two seconds strokes it. At most
// once a minute; from the third petting on the pet stays livelier.

#include "shell/app.h"

namespace nimbet {

namespace {

constexpr std::int64_t kDwell = 2 * kSecond;
constexpr std::int64_t kCooldown = 60 * kSecond;
constexpr int kLivelyAfter = 3;
constexpr unsigned kBehaviorTimer = 2;
constexpr unsigned kLivelyPeriodMs = 5000;

}  // namespace

void App::resetHoverTracking() {
  hoverKnown = false;
  hoverSince = 0;
}

void App::updatePetted(TimePoint t) {
  if (hidden || pressed || !sequences.contains("petted")) {
    resetHoverTracking();
    return;
  }
  const std::optional<Point> cursor = desktop.cursorPos();
  if (!cursor) {
    resetHoverTracking();
    return;
  }
  // The whole window rectangle counts, transparent pixels included.
  const Rect window = desktop.windowRect();
  if (cursor->x < window.left || cursor->x >= window.right || cursor->y < window.top || cursor->y >= window.bottom) {
    resetHoverTracking();
    return;
  }
  // Any movement at all starts the dwell again. The screen position is what
  // counts: a pet walking under a resting pointer keeps the dwell.
  if (!hoverKnown || *cursor != hoverCursor) {
    hoverCursor = *cursor;
    hoverKnown = true;
    hoverSince = t;
    return;
  }
  if (t - hoverSince < kDwell) return;
  if (lastPettedAt != 0 && t - lastPettedAt < kCooldown) return;
  if (!play("petted", true)) return;
  lastPettedAt = t;
  hoverSince = t;
  ++pettedCount;
  if (pettedCount >= kLivelyAfter && !livelyTimer) {
    // Re-arms the behaviour timer; a failure is retried at the next petting.
    if (desktop.setTimer(kBehaviorTimer, kLivelyPeriodMs)) livelyTimer = true;
  }
}

}  // namespace nimbet
