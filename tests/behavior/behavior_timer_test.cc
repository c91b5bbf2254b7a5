// The behaviour timer's one owner: its period follows whether the pet rests
// and whether petting made it lively, and it is set only when that changes.

#include "behavior/behavior_timer.h"

#include <gtest/gtest.h>

#include <vector>

#include "behavior/timers.h"

namespace nimbet {
namespace {

// The periods the timer was set to, in order; a set may be made to fail.
struct TimerLog final : WindowTimers {
  bool setTimer(unsigned id, unsigned milliseconds) override {
    EXPECT_EQ(id, timer::behavior);
    if (failNext) {
      failNext = false;
      return false;
    }
    periods.push_back(milliseconds);
    return true;
  }
  void killTimer(unsigned) override { ADD_FAILURE() << "the behaviour timer is never killed"; }
  std::vector<unsigned> periods;
  bool failNext = false;
};

enum class Step { start, rest, wake, lively, failNext };

TEST(BehaviorTimer, ThePeriodFollowsRestAndLivelinessAndIsSetOnlyWhenItChanges) {
  using enum Step;
  constexpr unsigned kNormal = timer::behaviorPeriodMs, kLively = timer::livelyBehaviorPeriodMs,
                     kResting = timer::restingBehaviorPeriodMs;
  struct Case {
    const char* what;
    std::vector<Step> steps;
    std::vector<unsigned> periods;  // as set, in order
  };
  const Case cases[] = {
      {"start", {start}, {kNormal}},
      {"rest and wake", {start, rest, wake}, {kNormal, kResting, kNormal}},
      {"told twice", {start, rest, rest, wake, wake, lively, lively}, {kNormal, kResting, kNormal, kLively}},
      {"resting wins over lively", {start, rest, lively, wake, rest}, {kNormal, kResting, kLively, kResting}},
      {"a failed rest is tried again", {start, failNext, rest, rest}, {kNormal, kResting}},
      {"a failed lively is forgotten", {start, failNext, lively, rest, wake}, {kNormal, kResting, kNormal}},
      {"a failed start is made up", {failNext, start, rest, wake}, {kResting, kNormal}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TimerLog log;
    BehaviorTimer behaviorTimer(log);
    for (Step step : c.steps) {
      switch (step) {
        case start:
          behaviorTimer.start();
          break;
        case rest:
          behaviorTimer.setResting(true);
          break;
        case wake:
          behaviorTimer.setResting(false);
          break;
        case lively:
          (void)behaviorTimer.makeLively();
          break;
        case failNext:
          log.failNext = true;
          break;
      }
    }
    EXPECT_EQ(log.periods, c.periods);
    EXPECT_EQ(behaviorTimer.periodMs(), c.periods.back());
  }
}

TEST(BehaviorTimer, PettingLearnsWhetherThePetBecameLively) {
  TimerLog log;
  BehaviorTimer behaviorTimer(log);
  behaviorTimer.start();
  log.failNext = true;
  EXPECT_FALSE(behaviorTimer.makeLively());
  EXPECT_FALSE(behaviorTimer.lively());
  EXPECT_TRUE(behaviorTimer.makeLively());
  EXPECT_TRUE(behaviorTimer.lively());
  // While resting nothing needs setting: the pet is lively when it wakes.
  TimerLog restingLog;
  BehaviorTimer resting(restingLog);
  resting.start();
  resting.setResting(true);
  restingLog.failNext = true;
  EXPECT_TRUE(resting.makeLively());
  EXPECT_EQ(resting.periodMs(), timer::restingBehaviorPeriodMs);
}

}  // namespace
}  // namespace nimbet
