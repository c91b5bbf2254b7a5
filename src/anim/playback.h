#pragma once
// Playback: which action of the pet plays and which frame shows, and pushing
// that frame into the layered pet window. It owns the animation set of the
// pet on screen.
//
// Window thread only. The tick runs about 60 times a second: nothing on that
// path allocates or touches pixels; it compares times and picks prepared
// bitmaps. Only a pet over its memory budget makes a bitmap there, once per
// frame change, for the frame that comes next.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "anim/animation_set.h"
#include "base/random.h"
#include "base/time.h"
#include "platform/desktop.h"

namespace nimbet {

// A frame that may be shown instead of the idle animation's own while the pet
// idles (the gaze, whose frame follows the pointer).
class IdleOverlay {
 public:
  // The frame to show instead, or 0 for the idle animation's own frame.
  virtual BitmapHandle idleOverlayFrame(const AnimationMap& sequences) const = 0;

 protected:
  ~IdleOverlay() = default;
};

class Playback {
 public:
  // `clock` times the frames and `window` shows them; `random` draws the
  // cool-down after an action. Nothing is drawn until the first play().
  Playback(Clock& clock, PetWindowView& window, RandomEngine& random, AnimationSet set);
  Playback(const Playback&) = delete;
  Playback& operator=(const Playback&) = delete;

  // --- The pet's animations.
  const AnimationMap& sequences() const { return set_.sequences; }
  bool has(std::string_view name) const { return set_.sequences.contains(name); }
  // The frame size, which is also the window size.
  std::int32_t width() const { return set_.width; }
  std::int32_t height() const { return set_.height; }
  // Shows another set from now on: every action, frame and deadline starts
  // afresh and the next draw is never skipped. Nothing is drawn here. Gives
  // the previous set back; the caller deletes it once the window shows a
  // frame of the new one.
  [[nodiscard]] AnimationSet replaceSet(AnimationSet set);

  // --- Playing.
  // Starts an action; true when it started. `force` marks user-driven starts,
  // which bypass the idle requirement and the cool-down. A missing action
  // falls back to idle.
  bool play(std::string_view name, bool force = false);
  // Steps the frames of the current action; called when a frame is due.
  void advanceFrame(TimePoint now);
  // The playback part of the animation tick: the due frame, then the end of a
  // timed action. Gives the elapsed time the tick stands for: a nominal 60 Hz
  // tick the first time, otherwise the real interval bounded so that a
  // stalled or hurried timer neither teleports a walk nor stalls it.
  std::int64_t tick();
  // Draws the current frame (or the idle overlay's) if it changed.
  void render();

  // A timed action (a sleep, a pick-up from the menu) falls back to idle at
  // `when`; 0 for none. Cleared by every start.
  void endActionAt(TimePoint when) { actionEndsAt_ = when; }
  // Draws the mirrored frames where the action has them (walking leftwards).
  // Every start of another action than "walk" clears it.
  void setMirrored(bool mirrored) { mirrored_ = mirrored; }
  // After a pause of `pause` nanoseconds in which nothing was drawn (the
  // screen locked, the pet stepped aside): every deadline moves on by it,
  // so the pet goes on where it stopped instead of catching up, and the
  // next tick counts as the first.
  void resumeAfter(std::int64_t pause);
  // --- Holding one frame still (an author looking at their frames one by
  // one). Shows frame `index` of the action `name` and keeps it: no frame
  // advances, no timed action ends, nothing else starts (play() refuses)
  // and the idle overlay does not replace it. False, and nothing changes,
  // when the pet has no such frame.
  bool holdFrame(std::string_view name, std::size_t index);
  // The held action's frame `delta` frames on, wrapping around its frames.
  void stepHeldFrame(int delta);
  // The held frame plays on as its action would.
  void releaseFrame();
  bool frameHeld() const { return frameHeld_; }

  // The gaze frame may replace the idle animation's frames; none by default.
  void setIdleOverlay(const IdleOverlay* overlay) { overlay_ = overlay; }

  // --- State.
  TimePoint now() const { return clock_.monotonicNanos(); }
  const std::string& currentAction() const { return currentAction_; }
  bool idle() const { return currentAction_ == "idle"; }
  std::size_t frameIndex() const { return frameIndex_; }
  TimePoint nextFrameAt() const { return nextFrameAt_; }
  TimePoint lastTickAt() const { return lastTickAt_; }
  TimePoint actionEndsAt() const { return actionEndsAt_; }
  // The earliest time an action that is not forced may start from idle.
  TimePoint nextAutomaticActionAllowedAt() const { return nextAutomaticActionAllowedAt_; }
  bool holdingLastFrame() const { return holdingLastFrame_; }
  bool mirrored() const { return mirrored_; }
  // Until then the idle overlay may not replace the idle frames: idle asked
  // for by the user shows the idle animation itself for a while.
  TimePoint gazeOverrideSuppressedUntil() const { return gazeOverrideSuppressedUntil_; }
  bool overlayAllowed(TimePoint now) const {
    return idle() && !frameHeld_ && now >= gazeOverrideSuppressedUntil_;
  }
  // The pet has the action and it does not freeze on its last frame.
  bool isAutonomousCandidate(std::string_view name) const;

 private:
  Clock& clock_;
  PetWindowView& window_;
  RandomEngine& random_;
  const IdleOverlay* overlay_ = nullptr;
  AnimationSet set_;

  std::string currentAction_ = "idle";
  std::size_t frameIndex_ = 0;
  TimePoint nextFrameAt_ = 0;
  TimePoint lastTickAt_ = 0;
  TimePoint actionEndsAt_ = 0;
  TimePoint nextAutomaticActionAllowedAt_ = 0;
  TimePoint gazeOverrideSuppressedUntil_ = 0;
  bool holdingLastFrame_ = false;
  bool mirrored_ = false;
  bool frameHeld_ = false;
  BitmapHandle lastRenderedBitmap_ = 0;  // the list entry drawn last
};

}  // namespace nimbet
