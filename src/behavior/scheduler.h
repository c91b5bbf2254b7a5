#pragma once
// The autonomous behaviour: every run of the behaviour timer may start one
// action, drawn by weight, once the pet has idled through its cool-down.
// Nights favour sleep.
//
// Window thread only.

#include <span>

#include "anim/playback.h"
#include "base/random.h"
#include "behavior/behavior.h"
#include "behavior/walk.h"
#include "platform/desktop.h"

namespace nimbet {

class Scheduler {
 public:
  Scheduler(Clock& clock, Playback& playback, Walk& walk, RandomEngine& random)
      : clock_(clock), playback_(playback), walk_(walk), random_(random) {}

  // One scheduler run (timer 2, after the spool poll). The caller has checked
  // that the pet is neither quiet, hidden nor held; here it must idle and its
  // cool-down must be over.
  void behaviorTick();
  // Draws one available entry by weight and starts it.
  void playWeightedBehavior(std::span<const behaviorChoice> choices);
  // Starts "sleep" (forced when the user asked for it) until a deadline: a
  // short nap by day, a long sleep by night, by the hour it starts.
  void beginSleep(bool force);
  // Day is 07:00 to 22:59 local time.
  bool isDaytime();

 private:
  Clock& clock_;
  Playback& playback_;
  Walk& walk_;
  RandomEngine& random_;
};

}  // namespace nimbet
