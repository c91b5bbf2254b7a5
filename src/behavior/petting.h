#pragma once
// Petting: a pointer resting on the pet for two seconds strokes it. At most
// once a minute; from the third petting on the pet stays livelier (the
// behaviour timer runs every 5 s instead of 7.5 s: petting says so through
// onLively, and the timer's owner sets it).
//
// Window thread only.

#include <functional>

#include "anim/playback.h"
#include "base/time.h"
#include "platform/desktop.h"

namespace nimbet {

class Petting {
 public:
  Petting(Mouse& mouse, PetWindowView& window, Playback& playback)
      : mouse_(mouse), window_(window), playback_(playback) {}

  // Told at the third petting that the pet is livelier now, and at every
  // petting after until it answers true: the behaviour timer follows (or
  // will, once the pet stops resting). False when the timer could not be
  // set; the next petting tells again.
  std::function<bool()> onLively;

  // The petting check of the animation tick. While `paused` (the pet is
  // hidden or held) nothing is tracked.
  void updatePetted(TimePoint now, bool paused);
  // Forgets where the pointer rested: the dwell starts again.
  void resetHoverTracking();

  bool hoverKnown() const { return hoverKnown_; }
  // When the pointer came to rest where it is; 0 when not known.
  TimePoint hoverSince() const { return hoverSince_; }
  TimePoint lastPettedAt() const { return lastPettedAt_; }
  int pettedCount() const { return pettedCount_; }
  // The behaviour timer took the lively period (onLively answered true).
  bool livelyTimer() const { return livelyTimer_; }

 private:
  Mouse& mouse_;
  PetWindowView& window_;
  Playback& playback_;
  Point hoverCursor_;
  bool hoverKnown_ = false;
  TimePoint hoverSince_ = 0;
  TimePoint lastPettedAt_ = 0;
  int pettedCount_ = 0;
  bool livelyTimer_ = false;
};

}  // namespace nimbet
