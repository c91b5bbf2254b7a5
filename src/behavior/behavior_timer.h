#pragma once
// The period of the behaviour timer (timer 2), decided and set in this one
// place: 7.5 s, 5 s once petting made the pet livelier, a minute while it
// rests (nobody can see it: only the spool poll matters then). Resting wins
// over lively. The timer is set only when its period changes, since setting
// it again starts its wait again.
//
// Window thread only.

#include "platform/desktop.h"

namespace nimbet {

class BehaviorTimer {
 public:
  explicit BehaviorTimer(WindowTimers& timers) : timers_(timers) {}

  // Starts the timer at the period the pet's state asks for.
  void start() { (void)apply(); }
  // The pet rests or wakes. A period that cannot be set is tried again at
  // the next call.
  void setResting(bool resting);
  // Petting made the pet livelier. False when that needed the timer set and
  // it could not be: the pet stays as lively as before, and may be told
  // again.
  bool makeLively();

  bool resting() const { return resting_; }
  bool lively() const { return lively_; }
  // The period the timer was last set to; 0 before it was set.
  unsigned periodMs() const { return periodMs_; }

 private:
  // Sets the period the state asks for, when it differs; false when that failed.
  bool apply();

  WindowTimers& timers_;
  bool resting_ = false;
  bool lively_ = false;
  unsigned periodMs_ = 0;
};

}  // namespace nimbet
