// Which action plays and which frame shows, and pushing that frame into the
// layered pet window. Runs about 60 times a second: nothing here allocates
// or touches pixels; it compares times and picks prepared bitmaps.

#include <algorithm>
#include <cmath>

#include "base/diag.h"
#include "base/format.h"
#include "shell/app.h"

namespace nimbet {

namespace {

// The duration of one frame: 1e9 / fps nanoseconds, truncated.
std::int64_t frameDuration(const loadedAnimation& anim) {
  return static_cast<std::int64_t>(1e9 / anim.fps);
}

// The elapsed time a tick stands for: a nominal 60 Hz tick the first time,
// otherwise the real interval bounded so that a stalled or hurried timer
// neither teleports a walk nor stalls it.
constexpr std::int64_t kFirstTick = 16'666'666;
constexpr std::int64_t kMinTick = 4'166'666;
constexpr std::int64_t kMaxTick = 100'000'000;

}  // namespace

bool App::play(std::string_view name, bool force) {
  auto it = sequences.find(name);
  if (it == sequences.end()) {
    if (name != "idle") play("idle");
    return false;
  }
  const loadedAnimation& anim = it->second;
  const bool isIdle = name == "idle";
  // A pose that freezes on its last frame only starts on the user's request.
  if (!isIdle && anim.holdLastFrame && !force) return false;
  // An action does not restart itself, except a forced restart of a frozen one.
  if (name == currentAction && !isIdle && !(force && holdingLastFrame)) return false;

  const TimePoint t = now();
  if (isIdle && force) {
    // The user asked for idle: show the idle animation itself for a while
    // before the gaze frame may take over again.
    const auto pass = static_cast<std::int64_t>(static_cast<double>(anim.frames.size()) / anim.fps * 1e9);
    gazeOverrideSuppressedUntil = t + std::max<std::int64_t>(500 * kMillisecond, pass);
  } else if (!isIdle) {
    gazeOverrideSuppressedUntil = 0;
  }
  if (!isIdle && !force) {
    if (currentAction != "idle") return false;
    if (t < nextAutomaticActionAllowedAt) return false;
  }
  if (isIdle && currentAction != "idle") {
    nextAutomaticActionAllowedAt = t + 1000 * kMillisecond + randomBetween(0, 2000) * kMillisecond;
  }
  if (name != "walk") {
    walking = false;
    mirrored = false;
  }
  currentAction.assign(name);
  frameIndex = (isIdle && force) ? anim.frames.size() / 4 : 0;
  holdingLastFrame = false;
  actionEndsAt = 0;
  nextFrameAt = t + frameDuration(anim);
  render();
  return true;
}

void App::advanceFrame(TimePoint t) {
  auto it = sequences.find(currentAction);
  if (it == sequences.end() || it->second.frames.empty()) return;
  const loadedAnimation& anim = it->second;
  const std::size_t count = anim.frames.size();
  const std::int64_t d = frameDuration(anim);

  // Frames a late timer skipped are caught up, so the speed follows the clock.
  const std::int64_t late = t - nextFrameAt;
  const std::int64_t steps = (late < 1 || d < 1) ? 1 : late / d + 1;
  const std::size_t next = frameIndex + static_cast<std::size_t>(steps);

  if (next < count) {
    frameIndex = next;
  } else if (anim.loop) {
    frameIndex = next % count;
  } else if (anim.holdLastFrame) {
    frameIndex = count - 1;
    if (!holdingLastFrame) {
      holdingLastFrame = true;
      diagnostic(format("动作 %s 停在末帧定格，等待用户交互", currentAction));
    }
    render();
    nextFrameAt = t + d;
    return;
  } else {
    play("idle");
    return;
  }
  render();
  nextFrameAt += d * steps;
  if (nextFrameAt <= t) nextFrameAt = t + d;
}

void App::tick() {
  const TimePoint t = now();
  const std::int64_t dt = lastTickAt == 0 ? kFirstTick : std::clamp(t - lastTickAt, kMinTick, kMaxTick);
  lastTickAt = t;
  if (t >= nextFrameAt) advanceFrame(t);
  if (actionEndsAt != 0 && t >= actionEndsAt) {
    actionEndsAt = 0;
    play("idle");
  }
  stepWalkIfNeeded(dt);
  updateGazeTracking(dt);
  updatePetted(t);
}

void App::render() {
  auto it = sequences.find(currentAction);
  const loadedAnimation* anim = it == sequences.end() ? nullptr : &it->second;
  std::size_t index = frameIndex;
  if (currentAction == "idle" && gazeTracking && gazeFrameActive && now() >= gazeOverrideSuppressedUntil) {
    auto gaze = sequences.find(gazeTracking->Action);
    if (gaze != sequences.end() && !gaze->second.frames.empty()) {
      anim = &gaze->second;
      const auto n = static_cast<std::int64_t>(anim->frames.size());
      // Nearest frame, halves away from zero, wrapped onto the ring.
      auto k = static_cast<std::int64_t>(std::round(gazeFramePosition)) % n;
      if (k < 0) k += n;
      index = static_cast<std::size_t>(k);
    }
  }
  if (anim == nullptr) return;
  const std::vector<BitmapHandle>& list =
      (mirrored && anim->mirrored.size() == anim->frames.size()) ? anim->mirrored : anim->frames;
  if (index >= list.size()) return;
  const BitmapHandle bitmap = list[index];
  if (bitmap == 0 || bitmap == lastRenderedBitmap) return;
  desktop.pushFrame(bitmap, width, height);
  lastRenderedBitmap = bitmap;
}

}  // namespace nimbet
