// Walking: where a walk goes, how it moves, and how it ends.

#include <gtest/gtest.h>

#include <cmath>

#include "support/app_rig.h"

namespace nimbet {
namespace {

// The candidate target beginWalk will draw next (it draws from the same
// generator), for a 100 px wide window in `work`.
std::int32_t nextCandidate(const App& app, const Rect& work) {
  RandomEngine copy = app.random();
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
      app.walk().beginWalk(false);
      ASSERT_TRUE(app.walk().walking());
      const std::int32_t farSide = cur < (1820 + 0) / 2 ? 1812 : 8;
      EXPECT_EQ(app.walk().targetX(), c.takesCandidate ? candidate : farSide);
      EXPECT_EQ(app.playback().mirrored(), app.walk().targetX() < cur);
      EXPECT_EQ(app.walk().positionX(), cur);
      EXPECT_EQ(app.playback().currentAction(), "walk");
    }
  }
}

TEST(Walk, ANarrowWorkAreaStartsNothing) {
  // 100 px window: a walk needs the work area wider than 116 px.
  AppRig rig(standardRigPet(), RigOptions{.work = {50, 0, 166, 800}, .windowAt = {58, 600}});
  const RandomEngine before = rig.app->random();
  rig.app->walk().beginWalk(true);
  EXPECT_FALSE(rig.app->walk().walking());
  EXPECT_EQ(rig.playback().currentAction(), "idle");
  EXPECT_EQ(rig.app->random(), before);
  // One pixel more leaves exactly one place to go: the left margin.
  AppRig wider(standardRigPet(), RigOptions{.work = {50, 0, 167, 800}, .windowAt = {58, 600}});
  wider.app->walk().beginWalk(true);
  EXPECT_TRUE(wider.app->walk().walking());
  EXPECT_EQ(wider.app->walk().targetX(), 58);
}

TEST(Walk, LeftwardsMirroredUntilArrival) {
  // 100 px window at 1000 in a work area whose right margin is at 1012: every
  // walk goes left (a near target goes to the far side, the left margin).
  for (std::uint64_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    AppRig rig(standardRigPet(), RigOptions{.work = {0, 0, 1120, 1040}, .seed = seed});
    App& app = *rig.app;
    rig.sim.setTimer(1, 16);
    app.walk().beginWalk(true);
    ASSERT_TRUE(app.walk().walking());
    const std::int32_t target = app.walk().targetX();
    ASSERT_LT(target, 1000);
    EXPECT_TRUE(app.playback().mirrored());
    EXPECT_EQ(rig.lastPushed(), rig.frame("walk", 0, true));
    rig.sim.advanceMs(16);
    EXPECT_EQ(rig.sim.window.top, 600);
    // Steps of 84 px/s rounded to whole pixels: the first tick stands for
    // 1/60 s, the ones after it for 16 ms each.
    const int ticks = static_cast<int>((1000 - target) / (84 * 0.016)) - 2;
    rig.sim.advanceMs(16 * (ticks - 1));
    EXPECT_TRUE(app.walk().walking());
    EXPECT_EQ(rig.sim.window.left, static_cast<std::int32_t>(std::lround(app.walk().positionX())));
    EXPECT_NEAR(app.walk().positionX(), 1000 - 84 * (0.016666666 + (ticks - 1) * 0.016), 1e-6);
    EXPECT_TRUE(app.playback().mirrored());
    EXPECT_EQ(rig.lastPushed(), rig.frame("walk", (16 * ticks / 100) % 4, true));
    // Within a few more ticks it arrives, exactly on the target.
    for (int i = 0; i < 10 && app.walk().walking(); ++i) rig.sim.advanceMs(16);
    EXPECT_FALSE(app.walk().walking());
    EXPECT_EQ(rig.sim.window.left, target);
    EXPECT_EQ(rig.sim.window.top, 600);
    EXPECT_EQ(app.playback().currentAction(), "idle");
    EXPECT_FALSE(app.playback().mirrored());
    EXPECT_EQ(rig.lastPushed(), rig.frame("idle", 0));
    EXPECT_GT(app.playback().nextAutomaticActionAllowedAt(), app.playback().now());
  }
}

TEST(Walk, NoStepWhilePressedOrAfterAnotherActionStarts) {
  AppRig rig(standardRigPet());
  App& app = *rig.app;
  app.walk().beginWalk(true);
  ASSERT_TRUE(app.walk().walking());
  app.walk().stepWalkIfNeeded(100'000'000, true);  // held
  EXPECT_EQ(rig.sim.window.left, 1000);
  app.play("react", true);  // any other action ends the walk
  EXPECT_FALSE(app.walk().walking());
  EXPECT_FALSE(app.playback().mirrored());
  app.walk().stepWalkIfNeeded(100'000'000, false);
  EXPECT_EQ(rig.sim.window.left, 1000);
}

TEST(Walk, AWalkAskedForDuringAWalkCarriesOn) {
  AppRig rig(standardRigPet());
  App& app = *rig.app;
  rig.sim.setTimer(1, 16);
  app.walk().beginWalk(true);
  const std::int32_t target = app.walk().targetX();
  const bool mirrored = app.playback().mirrored();
  rig.sim.advanceMs(500);
  const double pos = app.walk().positionX();
  app.playMenuAction("walk");  // refused: the walk is already playing
  EXPECT_TRUE(app.walk().walking());
  EXPECT_EQ(app.walk().targetX(), target);
  EXPECT_EQ(app.playback().mirrored(), mirrored);
  EXPECT_EQ(app.walk().positionX(), pos);
  rig.sim.advanceMs(30'000);
  EXPECT_EQ(rig.sim.window.left, target);
  EXPECT_EQ(app.playback().currentAction(), "idle");
}

}  // namespace
}  // namespace nimbet
