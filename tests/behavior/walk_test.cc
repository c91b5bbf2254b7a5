// Walking: where a walk goes, how it moves, and how it ends.

#include <gtest/gtest.h>

#include <random>

#include "support/app_rig.h"

namespace nimbet {
namespace {

// The candidate target beginWalk will draw next (it draws from the same
// generator), for a 100 px wide window in `work`.
std::int32_t nextCandidate(const App& app, const Rect& work) {
  std::mt19937_64 copy = app.random;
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
      AppRig rig(standardRigPet(), RigOptions{.work = work, .seed = seed});
      App& app = *rig.app;
      const std::int32_t candidate = nextCandidate(app, work);
      const std::int32_t cur = candidate + c.offset;
      rig.sim.moveWindow({cur, 600});
      app.beginWalk(false);
      ASSERT_TRUE(app.walking);
      const std::int32_t farSide = cur < (1820 + 0) / 2 ? 1812 : 8;
      EXPECT_EQ(app.walkTargetX, c.takesCandidate ? candidate : farSide);
      EXPECT_EQ(app.mirrored, app.walkTargetX < cur);
      EXPECT_EQ(app.walkPosX, cur);
      EXPECT_EQ(app.currentAction, "walk");
    }
  }
}

TEST(Walk, ANarrowWorkAreaStartsNothing) {
  // 100 px window: a walk needs the work area wider than 116 px.
  AppRig rig(standardRigPet(), RigOptions{.work = {50, 0, 166, 800}, .windowAt = {58, 600}});
  const std::mt19937_64 before = rig.app->random;
  rig.app->beginWalk(true);
  EXPECT_FALSE(rig.app->walking);
  EXPECT_EQ(rig.app->currentAction, "idle");
  EXPECT_EQ(rig.app->random, before);
  // One pixel more leaves exactly one place to go: the left margin.
  AppRig wider(standardRigPet(), RigOptions{.work = {50, 0, 167, 800}, .windowAt = {58, 600}});
  wider.app->beginWalk(true);
  EXPECT_TRUE(wider.app->walking);
  EXPECT_EQ(wider.app->walkTargetX, 58);
}

TEST(Walk, LeftwardsMirroredUntilArrival) {
  AppRig rig(standardRigPet());
  App& app = *rig.app;
  rig.sim.setTimer(1, 16);
  app.walking = true;
  app.mirrored = true;
  app.walkTargetX = 900;
  app.walkPosX = 1000;
  ASSERT_TRUE(app.play("walk", true));
  rig.sim.advanceMs(16);
  EXPECT_EQ(rig.lastPushed(), rig.frame("walk", 0, true));
  EXPECT_EQ(rig.sim.window.top, 600);
  // 100 px at 84 px/s: about 1.19 s, in steps rounded to whole pixels.
  rig.sim.advanceMs(1000);
  EXPECT_TRUE(app.walking);
  EXPECT_EQ(rig.sim.window.left, static_cast<std::int32_t>(std::lround(app.walkPosX)));
  // The first tick stands for 1/60 s, the 62 after it for 16 ms each.
  EXPECT_NEAR(app.walkPosX, 1000 - 84 * (0.016666666 + 62 * 0.016), 1e-6);
  EXPECT_TRUE(app.mirrored);
  EXPECT_EQ(rig.lastPushed(), rig.frame("walk", (1008 / 100) % 4, true));
  rig.sim.advanceMs(200);
  EXPECT_FALSE(app.walking);
  EXPECT_EQ(rig.sim.window.left, 900);
  EXPECT_EQ(rig.sim.window.top, 600);
  EXPECT_EQ(app.currentAction, "idle");
  EXPECT_FALSE(app.mirrored);
  EXPECT_EQ(rig.lastPushed(), rig.frame("idle", 0));
  EXPECT_GT(app.nextAutomaticActionAllowedAt, app.now());
}

TEST(Walk, NoStepWhilePressedOrAfterAnotherActionStarts) {
  AppRig rig(standardRigPet());
  App& app = *rig.app;
  app.beginWalk(true);
  ASSERT_TRUE(app.walking);
  app.pressed = true;
  app.stepWalkIfNeeded(100'000'000);
  EXPECT_EQ(rig.sim.window.left, 1000);
  app.pressed = false;
  app.play("react", true);  // any other action ends the walk
  EXPECT_FALSE(app.walking);
  EXPECT_FALSE(app.mirrored);
  app.stepWalkIfNeeded(100'000'000);
  EXPECT_EQ(rig.sim.window.left, 1000);
}

TEST(Walk, AWalkAskedForDuringAWalkCarriesOn) {
  AppRig rig(standardRigPet());
  App& app = *rig.app;
  rig.sim.setTimer(1, 16);
  app.beginWalk(true);
  const std::int32_t target = app.walkTargetX;
  const bool mirrored = app.mirrored;
  rig.sim.advanceMs(500);
  const double pos = app.walkPosX;
  app.playMenuAction("walk");  // refused: the walk is already playing
  EXPECT_TRUE(app.walking);
  EXPECT_EQ(app.walkTargetX, target);
  EXPECT_EQ(app.mirrored, mirrored);
  EXPECT_EQ(app.walkPosX, pos);
  rig.sim.advanceMs(30'000);
  EXPECT_EQ(rig.sim.window.left, target);
  EXPECT_EQ(app.currentAction, "idle");
}

}  // namespace
}  // namespace nimbet
