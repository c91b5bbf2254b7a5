// The behaviour scheduler: weights by day and night, what suppresses it, and
// how long a sleep lasts.

#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "support/pet_window_rig.h"

namespace nimbet {
namespace {

// Runs the scheduler `runs` times, each from idle with its cool-down over,
// and counts which action each run started ("" when none).
std::map<std::string, int> drawMany(PetWindowRig& rig, int runs) {
  std::map<std::string, int> counts;
  PetWindow& petWindow = *rig.petWindow;
  for (int i = 0; i < runs; ++i) {
    petWindow.play("idle");
    rig.sim.advanceMs(3000);  // the longest cool-down
    petWindow.behaviorTick();
    const std::string& started = petWindow.playback().currentAction();
    // A run that leaves the pet idle is counted under "", so a run that starts nothing is counted
    // too.
    ++counts[started == "idle" ? "" : started];
  }
  return counts;
}

// Each observed share must lie within five standard deviations of its
// expected probability (a false alarm is far rarer than one in a million).
void expectShares(const std::map<std::string, int>& counts, const std::map<std::string, double>& expected, int runs) {
  for (const auto& [action, p] : expected) {
    const double observed = counts.contains(action) ? counts.at(action) / static_cast<double>(runs) : 0.0;
    // This is the binomial standard deviation of a share; for p = 30/136 over 20000 runs it is
    // about 0.0029, so shares may differ by about 0.015. The 1e-12 keeps p = 0 from needing an
    // exact match.
    const double sigma = std::sqrt(p * (1 - p) / runs);
    EXPECT_NEAR(observed, p, 5 * sigma + 1e-12) << action;
  }
  // A started action missing from the expected map fails the test, not only a share out of range.
  for (const auto& [action, n] : counts) EXPECT_TRUE(expected.contains(action)) << action << " started " << n;
}

TEST(Scheduler, DayWeights) {
  PetWindowRig rig(standardRigPet());
  rig.sim.setLocalHour(12);
  const int runs = 20000;
  // Weights 30+30+25+15+12+14+10 sum to 136; each share is its weight over that sum.
  expectShares(drawMany(rig, runs),
               {{"walk", 30 / 136.0}, {"sleep", 30 / 136.0}, {"stretch", 25 / 136.0}, {"react", 15 / 136.0},
                {"kiss", 12 / 136.0}, {"hug", 14 / 136.0}, {"hoist", 10 / 136.0}},
               runs);
}

TEST(Scheduler, NightFavoursSleep) {
  for (int hour : {23, 0, 6}) {
    SCOPED_TRACE(hour);
    // Each hour gets its own seed.
    PetWindowRig rig(standardRigPet(), RigOptions{.seed = static_cast<std::uint64_t>(hour) + 7});
    rig.sim.setLocalHour(hour);
    const int runs = 20000;
    // At night sleep gets 0.7, and the other 0.3 is split by the remaining weights, which sum to
    // 106 (136 - 30).
    const double rest = 0.3 / 106;
    expectShares(drawMany(rig, runs),
                 {{"sleep", 0.7}, {"walk", 30 * rest}, {"stretch", 25 * rest}, {"react", 15 * rest},
                  {"kiss", 12 * rest}, {"hug", 14 * rest}, {"hoist", 10 * rest}},
                 runs);
  }
}

TEST(Scheduler, MissingAndFrozenActionsDropOut) {
  // At night without a usable sleep the full list applies; hug freezes on its
  // last frame and never starts on its own.
  PetWindowRig rig({{"idle", 2, 8, true},
              {"sleep", 2, 2, false, true},
              {"walk", 2, 10, true},
              {"react", 2, 10},
              {"hug", 2, 10, false, true}});
  rig.sim.setLocalHour(2);
  const int runs = 10000;
  // Without a usable sleep the night split falls back to plain weights: walk 30 and react 15, over
  // 45.
  expectShares(drawMany(rig, runs), {{"walk", 30 / 45.0}, {"react", 15 / 45.0}}, runs);
}

TEST(Scheduler, NothingToDraw) {
  for (const std::vector<RigAction>& pet : {
           std::vector<RigAction>{{"idle", 2, 8, true}},
           std::vector<RigAction>{{"idle", 2, 8, true}, {"walk", 2, 8, true, true}, {"hug", 2, 8, false, true}},
       }) {
    PetWindowRig rig(pet);
    for (int hour : {12, 23}) {
      rig.sim.setLocalHour(hour);
      // With only idle or only frozen actions, every run starts nothing, by day and by night.
      EXPECT_EQ(drawMany(rig, 50), (std::map<std::string, int>{{"", 50}}));
    }
  }
}

TEST(Scheduler, Suppression) {
  struct Case {
    const char* what;
    void (*set)(PetWindowRig&);
  };
  const Case cases[] = {
      {"quiet mode", [](PetWindowRig& r) { r.petWindow->toggleQuietMode(); }},
      {"hidden", [](PetWindowRig& r) { r.petWindow->hideUntilRestored(); }},
      {"pressed", [](PetWindowRig& r) {
         r.sim.setCursor(Point{1030, 640});
         r.sim.send(wm::lButtonDown);
       }},
      {"another action plays", [](PetWindowRig& r) { r.petWindow->play("stretch", true); }},
      {"cool-down", [](PetWindowRig& r) {
         r.petWindow->play("react", true);
         r.petWindow->play("idle");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PetWindowRig rig(standardRigPet());
    c.set(rig);
    const std::string before = rig.playback().currentAction();
    // RandomEngine is compared by value: an unchanged engine after 50 ticks shows that no number
    // was drawn.
    const RandomEngine random = rig.petWindow->random();
    for (int i = 0; i < 50; ++i) rig.petWindow->behaviorTick();
    EXPECT_EQ(rig.playback().currentAction(), before);
    EXPECT_EQ(rig.petWindow->random(), random);  // nothing drawn, nothing queued
  }
}

TEST(Scheduler, TheFirstRunMayActAtOnce) {
  PetWindowRig rig(standardRigPet());
  rig.startTimers();
  // The behaviour timer's first tick, at 7500 ms, draws at once, with no cool-down from startup;
  // with the rig's seed that draw starts something.
  rig.sim.advanceMs(7499);
  EXPECT_EQ(rig.playback().currentAction(), "idle");
  rig.sim.advanceMs(1);
  EXPECT_NE(rig.playback().currentAction(), "idle");
}

TEST(Sleep, LastsByTheHourItStarts) {
  struct Case {
    int hour;
    bool force;
    std::int64_t length;
  };
  // Sleeps last 60 s when started at 23 or 6, and 6.5 s at 7, 12 and 22, so night runs from 23
  // through 6.
  const Case cases[] = {
      {12, false, 6500 * kMillisecond}, {22, false, 6500 * kMillisecond}, {23, false, 60 * kSecond},
      {6, true, 60 * kSecond},          {7, true, 6500 * kMillisecond},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hour);
    PetWindowRig rig(standardRigPet());
    rig.sim.setLocalHour(c.hour);
    rig.petWindow->scheduler().beginSleep(c.force);
    EXPECT_EQ(rig.playback().currentAction(), "sleep");
    EXPECT_EQ(rig.playback().actionEndsAt(), rig.playback().now() + c.length);
    // The animation tick wakes it at that time.
    rig.sim.setTimer(1, 16);
    // 20 ms before the deadline the pet still sleeps; 40 ms later the deadline is past and the
    // next 16 ms tick returns it to idle.
    rig.sim.advance(c.length - 20 * kMillisecond);
    EXPECT_EQ(rig.playback().currentAction(), "sleep");
    rig.sim.advanceMs(40);
    EXPECT_EQ(rig.playback().currentAction(), "idle");
  }
}

TEST(Sleep, RefusedOrMissingSleepSetsNoDeadline) {
  PetWindowRig rig(standardRigPet());
  rig.petWindow->play("stretch", true);
  rig.petWindow->scheduler().beginSleep(false);  // autonomous: refused while another action plays
  EXPECT_EQ(rig.playback().currentAction(), "stretch");
  // An actionEndsAt of 0 means no deadline was set: the refused or missing sleep leaves the
  // current action untouched.
  EXPECT_EQ(rig.playback().actionEndsAt(), 0);
  PetWindowRig noSleep({{"idle", 2, 8, true}});
  noSleep.petWindow->scheduler().beginSleep(true);
  EXPECT_EQ(noSleep.playback().currentAction(), "idle");
  EXPECT_EQ(noSleep.playback().actionEndsAt(), 0);
}

}  // namespace
}  // namespace nimbet
