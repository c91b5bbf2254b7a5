// Walking: where a walk goes, how it moves, and how it ends.

#include <gtest/gtest.h>

#include <cmath>

#include "support/pet_window_rig.h"

namespace nimbet {
namespace {

// The candidate target beginWalk will draw next (it draws from the same
// generator), for a 100 px wide window in `work`.
std::int32_t nextCandidate(const PetWindow& petWindow, const Rect& work) {
  RandomEngine copy = petWindow.random();
  const std::int64_t minX = work.left + 8, maxX = work.right - 100 - 8;
  return static_cast<std::int32_t>(minX + std::uniform_int_distribution<std::int64_t>(0, maxX - minX - 1)(copy));
}

TEST(Walk, TargetsNearerThan80PixelsGoToTheFarSide) {
  const Rect work{0, 0, 1920, 1040};  // window x range 8..1812, middle 910
  struct Case {
    const char* what;
    int offset;         // window x relative to the drawn candidate
    bool takesCandidate;
  };
  const Case cases[] = {
      {"79 px to the right", 79, false}, {"79 px to the left", -79, false}, {"80 px to the right", 80, true},
      {"80 px to the left", -80, true},  {"on the candidate", 0, false},
  };
  for (std::uint64_t seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.what << ", seed " << seed);
      PetWindowRig rig(standardRigPet(), RigOptions{.work = work, .seed = seed});
      PetWindow& petWindow = *rig.petWindow;
      const std::int32_t candidate = nextCandidate(petWindow, work);
      const std::int32_t cur = candidate + c.offset;
      rig.sim.moveWindow({cur, 600});
      petWindow.walk().beginWalk(false);
      ASSERT_TRUE(petWindow.walk().walking());
      const std::int32_t farSide = cur < (1820 + 0) / 2 ? 1812 : 8;
      EXPECT_EQ(petWindow.walk().targetX(), c.takesCandidate ? candidate : farSide);
      EXPECT_EQ(petWindow.playback().mirrored(), petWindow.walk().targetX() < cur);
      EXPECT_EQ(petWindow.walk().positionX(), cur);
      EXPECT_EQ(petWindow.playback().currentAction(), "walk");
    }
  }
}

TEST(Walk, ANarrowWorkAreaStartsNothing) {
  // 100 px window: a walk needs the work area wider than 116 px.
  PetWindowRig rig(standardRigPet(), RigOptions{.work = {50, 0, 166, 800}, .windowAt = {58, 600}});
  const RandomEngine before = rig.petWindow->random();
  rig.petWindow->walk().beginWalk(true);
  EXPECT_FALSE(rig.petWindow->walk().walking());
  EXPECT_EQ(rig.playback().currentAction(), "idle");
  EXPECT_EQ(rig.petWindow->random(), before);
  // One pixel more leaves exactly one place to go: the left margin.
  PetWindowRig wider(standardRigPet(), RigOptions{.work = {50, 0, 167, 800}, .windowAt = {58, 600}});
  wider.petWindow->walk().beginWalk(true);
  EXPECT_TRUE(wider.petWindow->walk().walking());
  EXPECT_EQ(wider.petWindow->walk().targetX(), 58);
}

TEST(Walk, LeftwardsMirroredUntilArrival) {
  // 100 px window at 1000 in a work area whose right margin is at 1012: every
  // walk goes left (a near target goes to the far side, the left margin).
  for (std::uint64_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    PetWindowRig rig(standardRigPet(), RigOptions{.work = {0, 0, 1120, 1040}, .seed = seed});
    PetWindow& petWindow = *rig.petWindow;
    rig.sim.setTimer(1, 16);
    petWindow.walk().beginWalk(true);
    ASSERT_TRUE(petWindow.walk().walking());
    const std::int32_t target = petWindow.walk().targetX();
    ASSERT_LT(target, 1000);
    EXPECT_TRUE(petWindow.playback().mirrored());
    EXPECT_EQ(rig.lastPushed(), rig.frame("walk", 0, true));
    rig.sim.advanceMs(16);
    EXPECT_EQ(rig.sim.window.top, 600);
    // Steps of 84 px/s rounded to whole pixels: the first tick stands for
    // 1/60 s, the ones after it for 16 ms each.
    const int ticks = static_cast<int>((1000 - target) / (84 * 0.016)) - 2;
    rig.sim.advanceMs(16 * (ticks - 1));
    EXPECT_TRUE(petWindow.walk().walking());
    EXPECT_EQ(rig.sim.window.left, static_cast<std::int32_t>(std::lround(petWindow.walk().positionX())));
    EXPECT_NEAR(petWindow.walk().positionX(), 1000 - 84 * (0.016666666 + (ticks - 1) * 0.016), 1e-6);
    EXPECT_TRUE(petWindow.playback().mirrored());
    EXPECT_EQ(rig.lastPushed(), rig.frame("walk", (16 * ticks / 100) % 4, true));
    // Within a few more ticks it arrives, exactly on the target.
    for (int i = 0; i < 10 && petWindow.walk().walking(); ++i) rig.sim.advanceMs(16);
    EXPECT_FALSE(petWindow.walk().walking());
    EXPECT_EQ(rig.sim.window.left, target);
    EXPECT_EQ(rig.sim.window.top, 600);
    EXPECT_EQ(petWindow.playback().currentAction(), "idle");
    EXPECT_FALSE(petWindow.playback().mirrored());
    EXPECT_EQ(rig.lastPushed(), rig.frame("idle", 0));
    EXPECT_GT(petWindow.playback().nextAutomaticActionAllowedAt(), petWindow.playback().now());
  }
}

TEST(Walk, NoStepWhilePressedOrAfterAnotherActionStarts) {
  PetWindowRig rig(standardRigPet());
  PetWindow& petWindow = *rig.petWindow;
  petWindow.walk().beginWalk(true);
  ASSERT_TRUE(petWindow.walk().walking());
  petWindow.walk().stepWalkIfNeeded(100'000'000, true);  // held
  EXPECT_EQ(rig.sim.window.left, 1000);
  petWindow.play("react", true);  // any other action ends the walk
  EXPECT_FALSE(petWindow.walk().walking());
  EXPECT_FALSE(petWindow.playback().mirrored());
  petWindow.walk().stepWalkIfNeeded(100'000'000, false);
  EXPECT_EQ(rig.sim.window.left, 1000);
}

TEST(Walk, AWalkAskedForDuringAWalkCarriesOn) {
  PetWindowRig rig(standardRigPet());
  PetWindow& petWindow = *rig.petWindow;
  rig.sim.setTimer(1, 16);
  petWindow.walk().beginWalk(true);
  const std::int32_t target = petWindow.walk().targetX();
  const bool mirrored = petWindow.playback().mirrored();
  rig.sim.advanceMs(500);
  const double pos = petWindow.walk().positionX();
  petWindow.playMenuAction("walk");  // refused: the walk is already playing
  EXPECT_TRUE(petWindow.walk().walking());
  EXPECT_EQ(petWindow.walk().targetX(), target);
  EXPECT_EQ(petWindow.playback().mirrored(), mirrored);
  EXPECT_EQ(petWindow.walk().positionX(), pos);
  rig.sim.advanceMs(30'000);
  EXPECT_EQ(rig.sim.window.left, target);
  EXPECT_EQ(petWindow.playback().currentAction(), "idle");
}

}  // namespace
}  // namespace nimbet
