#include "anim/playback.h"

#include <algorithm>
#include <cmath>

#include "base/diag.h"
#include "base/format.h"

namespace nimbet {

namespace {

// The duration of one frame: 1e9 / fps nanoseconds, truncated.
std::int64_t frameDuration(const loadedAnimation& anim) { return static_cast<std::int64_t>(1e9 / anim.fps); }

constexpr std::int64_t kFirstTick = 16'666'666;
constexpr std::int64_t kMinTick = 4'166'666;
constexpr std::int64_t kMaxTick = 100'000'000;

}  // namespace

Playback::Playback(Clock& clock, PetWindowView& window, RandomEngine& random, AnimationSet set)
    : clock_(clock), window_(window), random_(random), set_(std::move(set)) {}

AnimationSet Playback::replaceSet(AnimationSet set) {
  AnimationSet old = std::exchange(set_, std::move(set));
  lastRenderedBitmap_ = 0;  // the next draw must not be skipped
  currentAction_ = "idle";
  frameIndex_ = 0;
  actionEndsAt_ = 0;
  nextAutomaticActionAllowedAt_ = 0;
  mirrored_ = false;
  frameHeld_ = false;
  return old;
}

void Playback::resumeAfter(std::int64_t pause) {
  auto later = [pause](TimePoint& t) {
    if (t != 0) t += pause;
  };
  later(nextFrameAt_);
  later(actionEndsAt_);
  later(nextAutomaticActionAllowedAt_);
  later(gazeOverrideSuppressedUntil_);
  lastTickAt_ = 0;
}

bool Playback::isAutonomousCandidate(std::string_view name) const {
  auto it = set_.sequences.find(name);
  return it != set_.sequences.end() && !it->second.holdLastFrame;
}

bool Playback::play(std::string_view name, bool force) {
  if (frameHeld_) return false;
  auto it = set_.sequences.find(name);
  if (it == set_.sequences.end()) {
    if (name != "idle") play("idle");
    return false;
  }
  const loadedAnimation& anim = it->second;
  const bool isIdle = name == "idle";
  // A pose that freezes on its last frame only starts on the user's request.
  if (!isIdle && anim.holdLastFrame && !force) return false;
  // An action does not restart itself, except a forced restart of a frozen one.
  if (name == currentAction_ && !isIdle && !(force && holdingLastFrame_)) return false;

  const TimePoint t = now();
  if (isIdle && force) {
    // The user asked for idle: show the idle animation itself for a while
    // before the gaze frame may take over again.
    const auto pass = static_cast<std::int64_t>(static_cast<double>(anim.frames.size()) / anim.fps * 1e9);
    gazeOverrideSuppressedUntil_ = t + std::max<std::int64_t>(500 * kMillisecond, pass);
  } else if (!isIdle) {
    gazeOverrideSuppressedUntil_ = 0;
  }
  if (!isIdle && !force) {
    if (!idle()) return false;
    if (t < nextAutomaticActionAllowedAt_) return false;
  }
  if (isIdle && !idle()) {
    nextAutomaticActionAllowedAt_ = t + 1000 * kMillisecond + randomBetween(random_, 0, 2000) * kMillisecond;
  }
  if (name != "walk") mirrored_ = false;
  currentAction_.assign(name);
  frameIndex_ = (isIdle && force) ? anim.frames.size() / 4 : 0;
  holdingLastFrame_ = false;
  actionEndsAt_ = 0;
  nextFrameAt_ = t + frameDuration(anim);
  render();
  return true;
}

void Playback::advanceFrame(TimePoint t) {
  auto it = set_.sequences.find(currentAction_);
  if (it == set_.sequences.end() || it->second.frames.empty()) return;
  const loadedAnimation& anim = it->second;
  const std::size_t count = anim.frames.size();
  const std::int64_t d = frameDuration(anim);

  // Frames a late timer skipped are caught up, so the speed follows the clock.
  const std::int64_t late = t - nextFrameAt_;
  const std::int64_t steps = (late < 1 || d < 1) ? 1 : late / d + 1;
  const std::size_t next = frameIndex_ + static_cast<std::size_t>(steps);

  if (next < count) {
    frameIndex_ = next;
  } else if (anim.loop) {
    frameIndex_ = next % count;
  } else if (anim.holdLastFrame) {
    frameIndex_ = count - 1;
    if (!holdingLastFrame_) {
      holdingLastFrame_ = true;
      diagnostic(format("动作 %s 停在末帧定格，等待用户交互", currentAction_));
    }
    render();
    nextFrameAt_ = t + d;
    return;
  } else {
    play("idle");
    return;
  }
  render();
  nextFrameAt_ += d * steps;
  if (nextFrameAt_ <= t) nextFrameAt_ = t + d;
}

bool Playback::holdFrame(std::string_view name, std::size_t index) {
  auto it = set_.sequences.find(name);
  if (it == set_.sequences.end() || index >= it->second.frames.size()) return false;
  frameHeld_ = true;
  if (currentAction_ != name) mirrored_ = false;
  currentAction_.assign(name);
  frameIndex_ = index;
  holdingLastFrame_ = false;
  actionEndsAt_ = 0;
  render();
  return true;
}

void Playback::stepHeldFrame(int delta) {
  auto it = set_.sequences.find(currentAction_);
  if (!frameHeld_ || it == set_.sequences.end() || it->second.frames.empty()) return;
  const auto count = static_cast<std::int64_t>(it->second.frames.size());
  const std::int64_t index = (static_cast<std::int64_t>(frameIndex_) + delta % count + count) % count;
  frameIndex_ = static_cast<std::size_t>(index);
  render();
}

void Playback::releaseFrame() {
  if (!frameHeld_) return;
  frameHeld_ = false;
  auto it = set_.sequences.find(currentAction_);
  if (it != set_.sequences.end()) nextFrameAt_ = now() + frameDuration(it->second);
  render();
}

std::int64_t Playback::tick() {
  const TimePoint t = now();
  const std::int64_t elapsed = lastTickAt_ == 0 ? kFirstTick : std::clamp(t - lastTickAt_, kMinTick, kMaxTick);
  lastTickAt_ = t;
  if (frameHeld_) return elapsed;
  if (t >= nextFrameAt_) advanceFrame(t);
  if (actionEndsAt_ != 0 && t >= actionEndsAt_) {
    actionEndsAt_ = 0;
    play("idle");
  }
  return elapsed;
}

void Playback::render() {
  BitmapHandle frame = 0;
  BitmapHandle next = 0;
  if (overlay_ != nullptr && overlayAllowed(now())) frame = overlay_->idleOverlayFrame(set_.sequences);
  if (frame == 0) {
    auto it = set_.sequences.find(currentAction_);
    if (it == set_.sequences.end()) return;
    const loadedAnimation& anim = it->second;
    const std::vector<BitmapHandle>& list =
        (mirrored_ && anim.mirrored.size() == anim.frames.size()) ? anim.mirrored : anim.frames;
    if (frameIndex_ >= list.size()) return;
    frame = list[frameIndex_];
    next = list[(frameIndex_ + 1) % list.size()];
  }
  if (frame == 0 || frame == lastRenderedBitmap_) return;
  // A frame that cannot be made is not asked for again on every tick: the
  // window keeps its picture until the next frame is due.
  lastRenderedBitmap_ = frame;
  const BitmapHandle bitmap = set_.bitmapFor(frame);
  if (bitmap == 0) return;
  window_.pushFrame(bitmap, set_.width, set_.height);
  // A pet over its memory budget makes the coming frame now, in the time
  // this one shows, rather than when it is due.
  if (next != 0) set_.prepare(next);
}

}  // namespace nimbet
