#pragma once
// Petting: a pointer resting on the pet for two seconds strokes it. At most
// once a minute; from the third petting on the pet stays livelier (the
// behaviour timer runs every 5 s instead of 7.5 s).
//
// Window thread only.

#include "anim/playback.h"
#include "base/time.h"
#include "platform/desktop.h"

namespace nimbet {

class Petting {
 public:
  Petting(Desktop& desktop, Playback& playback) : desktop_(desktop), playback_(playback) {}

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
  // The behaviour timer runs at its lively period.
  bool livelyTimer() const { return livelyTimer_; }

 private:
  Desktop& desktop_;
  Playback& playback_;
  Point hoverCursor_;
  bool hoverKnown_ = false;
  TimePoint hoverSince_ = 0;
  TimePoint lastPettedAt_ = 0;
  int pettedCount_ = 0;
  bool livelyTimer_ = false;
};

}  // namespace nimbet
