#include "behavior/walk.h"

#include <cmath>
#include <cstdlib>

#include "behavior/behavior.h"

namespace nimbet {

void Walk::beginWalk(bool force) {
  if (!playback_.has("walk")) return;
  const Rect work = window_.workArea();
  const std::int64_t left = work.left;
  const std::int64_t maxLeft = static_cast<std::int64_t>(work.right) - playback_.width();
  const std::int64_t minX = left + kWalkMargin;
  const std::int64_t maxX = maxLeft - kWalkMargin;
  if (maxX <= minX) return;  // no room to walk

  const std::int64_t cur = window_.windowRect().left;
  std::int64_t target = minX + randomBetween(random_, 0, maxX - minX - 1);
  // A step too small to read as a walk goes to the far side instead.
  if (std::llabs(target - cur) < kWalkMinDistance) {
    const std::int64_t mid = (maxLeft + left) / 2;  // truncated toward zero
    target = cur < mid ? maxX : minX;
  }
  // The first frame is drawn by the start, so the direction is set before it
  // and taken back when the start is refused.
  const bool wasMirrored = playback_.mirrored();
  playback_.setMirrored(target < cur);
  if (!playback_.play("walk", force)) {
    playback_.setMirrored(wasMirrored);
    return;
  }
  walkTargetX_ = static_cast<std::int32_t>(target);
  walkPosX_ = static_cast<double>(cur);
  walking_ = true;
}

void Walk::stop() {
  if (!walking()) return;
  walking_ = false;
  playback_.play("idle");
}

void Walk::stepWalkIfNeeded(std::int64_t elapsed, bool pressed) {
  if (!walking()) {
    walking_ = false;
    return;
  }
  if (pressed) return;
  const std::int32_t top = window_.windowRect().top;
  const double step = kWalkSpeed * static_cast<double>(elapsed) / 1e9;
  const double remaining = static_cast<double>(walkTargetX_) - walkPosX_;
  if (step >= std::fabs(remaining)) {
    window_.moveWindow({walkTargetX_, top});
    walking_ = false;
    playback_.play("idle");
    return;
  }
  walkPosX_ += remaining < 0 ? -step : step;
  window_.moveWindow({static_cast<std::int32_t>(std::lround(walkPosX_)), top});
}

}  // namespace nimbet
