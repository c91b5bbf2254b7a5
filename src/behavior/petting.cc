#include "behavior/petting.h"

namespace nimbet {

namespace {

constexpr std::int64_t kDwell = 2 * kSecond;
constexpr std::int64_t kCooldown = 60 * kSecond;
constexpr int kLivelyAfter = 3;

}  // namespace

void Petting::resetHoverTracking() {
  hoverKnown_ = false;
  hoverSince_ = 0;
}

void Petting::updatePetted(TimePoint t, bool paused) {
  if (paused || !playback_.has("petted")) {
    resetHoverTracking();
    return;
  }
  const std::optional<Point> cursor = mouse_.cursorPos();
  if (!cursor) {
    resetHoverTracking();
    return;
  }
  // The whole window rectangle counts, transparent pixels included.
  const Rect window = window_.windowRect();
  if (cursor->x < window.left || cursor->x >= window.right || cursor->y < window.top || cursor->y >= window.bottom) {
    resetHoverTracking();
    return;
  }
  // Any movement at all starts the dwell again. The screen position is what
  // counts: a pet walking under a resting pointer keeps the dwell.
  if (!hoverKnown_ || *cursor != hoverCursor_) {
    hoverCursor_ = *cursor;
    hoverKnown_ = true;
    hoverSince_ = t;
    return;
  }
  if (t - hoverSince_ < kDwell) return;
  if (lastPettedAt_ != 0 && t - lastPettedAt_ < kCooldown) return;
  if (!playback_.play("petted", true)) return;
  lastPettedAt_ = t;
  hoverSince_ = t;
  ++pettedCount_;
  if (pettedCount_ >= kLivelyAfter && !livelyTimer_ && onLively) livelyTimer_ = onLively();
}

}  // namespace nimbet
