// Walking: the window moves horizontally, at its height, to a random spot in
// the work area at a steady speed, showing mirrored frames when it goes left.

#include <cmath>
#include <cstdlib>

#include "shell/app.h"

namespace nimbet {

void App::beginWalk(bool force) {
  if (!sequences.contains("walk")) return;
  const Rect work = desktop.workArea();
  const std::int64_t left = work.left;
  const std::int64_t maxLeft = static_cast<std::int64_t>(work.right) - width;
  const std::int64_t minX = left + kWalkMargin;
  const std::int64_t maxX = maxLeft - kWalkMargin;
  if (maxX <= minX) return;  // no room to walk

  const std::int64_t cur = desktop.windowRect().left;
  std::int64_t target = minX + randomBetween(0, maxX - minX - 1);
  // A step too small to read as a walk goes to the far side instead.
  if (std::llabs(target - cur) < kWalkMinDistance) {
    const std::int64_t mid = (maxLeft + left) / 2;  // truncated toward zero
    target = cur < mid ? maxX : minX;
  }
  // A refused start leaves the pet as it was. In particular a walk asked for
  // while one is under way carries on: clearing its fields would leave the
  // walk animation looping on the spot.
  const bool wasWalking = walking, wasMirrored = mirrored;
  const std::int32_t oldTarget = walkTargetX;
  const double oldPos = walkPosX;
  mirrored = target < cur;
  walkTargetX = static_cast<std::int32_t>(target);
  walkPosX = static_cast<double>(cur);
  walking = true;
  if (!play("walk", force)) {
    walking = wasWalking;
    mirrored = wasMirrored;
    walkTargetX = oldTarget;
    walkPosX = oldPos;
  }
}

void App::stepWalkIfNeeded(std::int64_t elapsed) {
  if (currentAction != "walk" || !walking || pressed) return;
  const std::int32_t top = desktop.windowRect().top;
  const double step = kWalkSpeed * static_cast<double>(elapsed) / 1e9;
  const double remaining = static_cast<double>(walkTargetX) - walkPosX;
  if (step >= std::fabs(remaining)) {
    desktop.moveWindow({walkTargetX, top});
    walking = false;
    play("idle");
    return;
  }
  walkPosX += remaining < 0 ? -step : step;
  desktop.moveWindow({static_cast<std::int32_t>(std::lround(walkPosX)), top});
}

}  // namespace nimbet
