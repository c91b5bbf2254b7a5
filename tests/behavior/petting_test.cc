// Petting: a resting pointer strokes the pet after two seconds, at most once
// a minute, and the third petting makes the pet livelier.

#include <gtest/gtest.h>

#include "support/pet_window_rig.h"

namespace nimbet {
namespace {

// kOnPet lies 50 px right and 40 px down from the window's corner, inside it.
constexpr Point kOnPet{1050, 640};  // the window is 100 x 80 at (1000, 600)

struct PettingRig : PetWindowRig {
  // Starting the timers lets the simulated clock fire the animation and behaviour ticks.
  explicit PettingRig(RigOptions options = {}) : PetWindowRig(standardRigPet(), options) { startTimers(); }
};

TEST(Petting, TwoSecondsOfStillnessPetTheCat) {
  PettingRig rig;
  rig.petWindow->toggleQuietMode();  // petting does not depend on the scheduler
  rig.sim.setCursor(kOnPet);
  rig.sim.advanceMs(1900);
  EXPECT_EQ(rig.playback().currentAction(), "idle");
  // One pixel of movement starts the wait again, from when the pointer is
  // next read (a resting pointer is read every 100 ms).
  rig.sim.setCursor(Point{kOnPet.x + 1, kOnPet.y});
  rig.sim.advanceMs(1900);
  EXPECT_EQ(rig.playback().currentAction(), "idle");
  EXPECT_EQ(rig.petWindow->petting().pettedCount(), 0);
  rig.sim.advanceMs(250);
  EXPECT_EQ(rig.playback().currentAction(), "petted");
  EXPECT_EQ(rig.petWindow->petting().pettedCount(), 1);
  // Once a petting happens, lastPettedAt and hoverSince hold the same time.
  EXPECT_EQ(rig.petWindow->petting().lastPettedAt(), rig.petWindow->petting().hoverSince());
}

TEST(Petting, OnceAMinuteWhileThePointerRests) {
  PettingRig rig;
  rig.petWindow->toggleQuietMode();
  rig.sim.setCursor(kOnPet);
  rig.sim.advanceMs(2100);
  ASSERT_EQ(rig.petWindow->petting().pettedCount(), 1);
  const TimePoint first = rig.petWindow->petting().lastPettedAt();
  rig.sim.advanceMs(59'000);
  EXPECT_EQ(rig.petWindow->petting().pettedCount(), 1);
  EXPECT_EQ(rig.playback().currentAction(), "idle");  // "petted" ended long ago
  // The second petting falls 60 s after the first, within 20 ms, about one tick, of it; at 59 s
  // nothing happened.
  rig.sim.advanceMs(1'100);
  EXPECT_EQ(rig.petWindow->petting().pettedCount(), 2);
  EXPECT_GE(rig.petWindow->petting().lastPettedAt() - first, 60 * kSecond);
  EXPECT_LT(rig.petWindow->petting().lastPettedAt() - first, 60 * kSecond + 20 * kMillisecond);
}

TEST(Petting, TheThirdPettingMakesThePetLivelier) {
  PettingRig rig;
  rig.petWindow->toggleQuietMode();
  rig.sim.setCursor(kOnPet);
  // Timer 2 is the behaviour timer: its period is 7500 ms until the third petting makes it 5000.
  rig.sim.advanceMs(2100 + 60'000);
  EXPECT_EQ(rig.petWindow->petting().pettedCount(), 2);
  EXPECT_EQ(rig.sim.timers.at(2).period, 7500u);
  rig.sim.advanceMs(60'000);
  EXPECT_EQ(rig.petWindow->petting().pettedCount(), 3);
  EXPECT_EQ(rig.sim.timers.at(2).period, 5000u);
  EXPECT_TRUE(rig.petWindow->petting().livelyTimer());
  // Later pettings leave the timer alone.
  rig.sim.killTimer(2);
  rig.sim.advanceMs(60'000);
  EXPECT_EQ(rig.petWindow->petting().pettedCount(), 4);
  EXPECT_FALSE(rig.sim.timers.contains(2));
}

TEST(Petting, ALivelyTimerThatCannotBeSetIsTriedAgain) {
  PettingRig rig;
  rig.petWindow->toggleQuietMode();
  rig.sim.setCursor(kOnPet);
  rig.sim.advanceMs(2100 + 60'000);
  ASSERT_EQ(rig.petWindow->petting().pettedCount(), 2);
  // failTimers(1) makes the next timer set fail, so the third petting's lively period is not
  // applied and livelyTimer stays false.
  rig.sim.failTimers(1);
  rig.sim.advanceMs(60'000);
  EXPECT_EQ(rig.petWindow->petting().pettedCount(), 3);
  EXPECT_FALSE(rig.petWindow->petting().livelyTimer());
  EXPECT_EQ(rig.sim.timers.at(2).period, 7500u);
  rig.sim.advanceMs(60'000);  // the fourth petting
  EXPECT_EQ(rig.petWindow->petting().pettedCount(), 4);
  // The fourth petting retries the failed set and succeeds.
  EXPECT_TRUE(rig.petWindow->petting().livelyTimer());
  EXPECT_EQ(rig.sim.timers.at(2).period, 5000u);
}

// Walks, sleep and stretch started from the menu give way to petting; the walk also stops and the
// mirrored image is undone.
TEST(Petting, InterruptsWalksAndSleep) {
  for (const char* action : {"walk", "sleep", "stretch"}) {
    SCOPED_TRACE(action);
    // Wide enough to walk under the pointer for 2 s, in a work area where
    // every walk goes left.
    PettingRig rig(RigOptions{.frameWidth = 400, .work = {0, 0, 1420, 1040}});
    rig.petWindow->playMenuAction(action);
    ASSERT_EQ(rig.playback().currentAction(), action);
    rig.sim.setCursor(Point{1010, 640});
    rig.sim.advanceMs(2050);
    EXPECT_EQ(rig.playback().currentAction(), "petted");
    EXPECT_FALSE(rig.petWindow->walk().walking());
    EXPECT_FALSE(rig.playback().mirrored());
  }
}

TEST(Petting, WhatEndsTheDwell) {
  struct Case {
    const char* what;
    void (*disturb)(PettingRig&);
  };
  const Case cases[] = {
      {"pressed", [](PettingRig& r) { r.sim.send(wm::lButtonDown); }},
      {"hidden", [](PettingRig& r) { r.petWindow->hideUntilRestored(); }},
      {"pointer leaves the window", [](PettingRig& r) { r.sim.setCursor(Point{1100, 640}); }},
      {"pointer unknown", [](PettingRig& r) { r.sim.setCursor(std::nullopt); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PettingRig rig;
    rig.petWindow->toggleQuietMode();
    rig.sim.setCursor(kOnPet);
    rig.sim.advanceMs(1500);
    ASSERT_TRUE(rig.petWindow->petting().hoverKnown());
    c.disturb(rig);
    // Within 100 ms each disturbance clears the dwell (hoverKnown false, hoverSince 0), and no
    // petting follows in the next five seconds.
    rig.sim.advanceMs(100);
    EXPECT_FALSE(rig.petWindow->petting().hoverKnown());
    EXPECT_EQ(rig.petWindow->petting().hoverSince(), 0);
    rig.sim.advanceMs(5000);
    EXPECT_EQ(rig.petWindow->petting().pettedCount(), 0);
  }
}

// Without a "petted" action the dwell is never tracked at all, so hoverKnown stays false even with
// the pointer resting on the pet.
TEST(Petting, APetWithoutPettedNeverCountsAPetting) {
  PetWindowRig rig({{"idle", 2, 8, true}, {"react", 2, 8}});
  rig.startTimers();
  rig.petWindow->toggleQuietMode();
  rig.sim.setCursor(kOnPet);
  rig.sim.advanceMs(10'000);
  EXPECT_EQ(rig.petWindow->petting().pettedCount(), 0);
  EXPECT_FALSE(rig.petWindow->petting().hoverKnown());
}

}  // namespace
}  // namespace nimbet
