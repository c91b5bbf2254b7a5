#include "behavior/behavior_timer.h"

#include "behavior/timers.h"

namespace nimbet {

void BehaviorTimer::setResting(bool resting) {
  resting_ = resting;
  (void)apply();
}

bool BehaviorTimer::makeLively() {
  lively_ = true;
  if (!apply()) lively_ = false;
  return lively_;
}

bool BehaviorTimer::apply() {
  const unsigned period = resting_  ? timer::restingBehaviorPeriodMs
                          : lively_ ? timer::livelyBehaviorPeriodMs
                                    : timer::behaviorPeriodMs;
  if (period == periodMs_) return true;
  if (!timers_.setTimer(timer::behavior, period)) return false;
  periodMs_ = period;
  return true;
}

}  // namespace nimbet
