#pragma once
// Walking: the window moves horizontally, at its height, to a random spot in
// the work area at a steady speed, showing mirrored frames when it goes left.
//
// Window thread only. Walks start only through beginWalk; any other action
// that starts ends the walk.

#include <cstdint>

#include "anim/playback.h"
#include "base/random.h"
#include "platform/desktop.h"

namespace nimbet {

class Walk {
 public:
  Walk(PetWindowView& window, Playback& playback, RandomEngine& random)
      : window_(window), playback_(playback), random_(random) {}

  // Draws a target and starts "walk" (forced when the user asked for it). A
  // refused start leaves everything as it was; in particular a walk asked for
  // while one is under way carries on.
  void beginWalk(bool force);
  // Moves the window one step along the walk; `elapsed` in nanoseconds. No
  // step while the pet is held (`pressed`). On arrival the pet idles.
  void stepWalkIfNeeded(std::int64_t elapsed, bool pressed);
  // Ends a walk where the pet stands (its ground moved away under it).
  void stop();

  // A walk is in progress: it started here and "walk" still plays.
  bool walking() const { return walking_ && playback_.currentAction() == "walk"; }
  // The x coordinate the walk heads for.
  std::int32_t targetX() const { return walkTargetX_; }
  // The fractional window x during the walk.
  double positionX() const { return walkPosX_; }

 private:
  PetWindowView& window_;
  Playback& playback_;
  RandomEngine& random_;
  std::int32_t walkTargetX_ = 0;
  double walkPosX_ = 0;
  bool walking_ = false;
};

}  // namespace nimbet
