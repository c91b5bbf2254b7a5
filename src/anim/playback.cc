// Which action plays and which frame shows, and pushing that frame into the
// layered pet window.

#include <algorithm>
#include <cmath>

#include "shell/app.h"

namespace nimbet {

namespace {

// The duration of one frame: 1e9 / fps nanoseconds, truncated.
std::int64_t frameDuration(const loadedAnimation& anim) {
  return static_cast<std::int64_t>(1e9 / anim.fps);
}

}  // namespace

bool App::play(std::string_view name, bool force) {
  auto it = sequences.find(std::string(name));
  if (it == sequences.end()) {
    if (name != "idle") play("idle");
    return false;
  }
  const loadedAnimation& anim = it->second;
  const bool isIdle = name == "idle";
  if (!isIdle && anim.holdLastFrame && !force) return false;
  if (name == currentAction && !isIdle && !(force && holdingLastFrame)) return false;

  const TimePoint t = now();
  if (isIdle && force) {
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
  currentAction = std::string(name);
  frameIndex = (isIdle && force) ? anim.frames.size() / 4 : 0;
  holdingLastFrame = false;
  actionEndsAt = 0;
  nextFrameAt = t + frameDuration(anim);
  render();
  return true;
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
