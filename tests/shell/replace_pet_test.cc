// Switching the shown animation set: where the window goes, what is reset
// and what is kept, and that the old bitmaps go only after the switch.

#include <gtest/gtest.h>

#include <set>

#include "anim/animation_set.h"
#include "support/app_rig.h"
#include "support/pet_fixture.h"

namespace nimbet {
namespace {

// Loads a second pet of the given frame size from a folder of its own.
struct OtherPet {
  OtherPet(SimDesktop& sim, int w, int h, const std::string& extra = "") {
    std::filesystem::create_directories(std::filesystem::path(dir.path()) / "frames");
    writeRigPet(dir.path(), {{"idle", 3, 8, true}, {"look", 8, 1}, {"walk", 2, 8, true}},
                RigOptions{.frameWidth = w, .frameHeight = h, .manifestExtra = extra});
    testing::internal::CaptureStderr();
    Result<AnimationSet> loaded = loadAnimations(sim, dir.path(), 1.0);
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(loaded.ok());
    if (loaded.ok()) set = std::move(loaded).value();
  }
  TempDir dir;
  AnimationSet set;
};

TEST(ReplacePet, KeepsTheBottomEdgeAndTheHorizontalCentreInsideTheWorkArea) {
  struct Case {
    const char* what;
    Rect work;
    Point at;
    int oldW, oldH, newW, newH;
    Point expected;
  };
  const Case cases[] = {
      {"smaller pet", {0, 0, 1920, 1040}, {1000, 600}, 200, 200, 150, 100, {1025, 700}},
      {"odd difference truncates toward zero", {0, 0, 1920, 1040}, {1000, 600}, 100, 80, 103, 80, {999, 600}},
      {"bigger pet near the bottom-right corner", {0, 0, 1280, 800}, {1170, 760}, 100, 80, 300, 200, {980, 600}},
      {"bigger than the work area", {100, 50, 600, 450}, {200, 100}, 100, 80, 600, 500, {100, 50}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AppRig rig({{"idle", 2, 8, true}},
               RigOptions{.frameWidth = c.oldW, .frameHeight = c.oldH, .work = c.work, .windowAt = c.at});
    OtherPet other(rig.sim, c.newW, c.newH);
    rig.app->replacePet("", other.dir.path(), std::move(other.set));
    EXPECT_EQ(rig.sim.window, (Rect{c.expected.x, c.expected.y, c.expected.x + c.newW, c.expected.y + c.newH}));
    EXPECT_EQ(rig.app->width, c.newW);
    EXPECT_EQ(rig.app->height, c.newH);
  }
}

TEST(ReplacePet, ResetsPlaybackKeepsPettingAndFreesTheOldFramesAfterTheSwitch) {
  AppRig rig(standardRigPet());
  App& app = *rig.app;
  std::set<BitmapHandle> oldBitmaps;
  for (const auto& [handle, bitmap] : rig.sim.bitmaps) oldBitmaps.insert(handle);
  app.beginWalk(true);
  app.actionEndsAt = app.now() + kSecond;
  app.nextAutomaticActionAllowedAt = app.now() + kSecond;
  app.hoverKnown = true;
  app.pettedCount = 3;
  app.livelyTimer = true;
  app.lastPettedAt = app.now();
  app.quietMode = true;
  app.gazeFrameActive = true;

  OtherPet other(rig.sim, 100, 80, R"("gaze_tracking":{"action":"look","anchor":{"x":0.5,"y":0.5},)"
                                   R"("direction_frames":{"n":0,"ne":1,"e":2,"se":3,"s":4,"sw":5,"w":6,"nw":7}})");
  const BitmapHandle newIdle = other.set.sequences.at("idle").frames.at(0);
  app.replacePet("pet-2", other.dir.path(), std::move(other.set));

  EXPECT_EQ(app.activePetID, "pet-2");
  EXPECT_EQ(app.baseDir, other.dir.path());
  EXPECT_EQ(app.currentAction, "idle");
  EXPECT_EQ(app.frameIndex, 0u);
  EXPECT_FALSE(app.walking);
  EXPECT_FALSE(app.mirrored);
  EXPECT_EQ(app.actionEndsAt, 0);
  EXPECT_EQ(app.nextAutomaticActionAllowedAt, 0);
  EXPECT_FALSE(app.hoverKnown);
  EXPECT_FALSE(app.gazeFrameActive);
  ASSERT_TRUE(app.gazeTracking);  // the new pet's block, validated afresh
  EXPECT_EQ(app.gazeTracking->DeadZone, 0.09);
  EXPECT_EQ(app.pettedCount, 3);
  EXPECT_TRUE(app.livelyTimer);
  EXPECT_NE(app.lastPettedAt, 0);
  EXPECT_TRUE(app.quietMode);

  EXPECT_EQ(rig.lastPushed(), newIdle);
  EXPECT_EQ(std::set<BitmapHandle>(rig.sim.deletedBitmaps.begin(), rig.sim.deletedBitmaps.end()), oldBitmaps);
  EXPECT_TRUE(rig.sim.badDeletes.empty());
}

TEST(ReplacePet, ANewFrameIsDrawnEvenIfTheHandleWasSeenBefore) {
  AppRig rig({{"idle", 2, 8, true}});
  OtherPet other(rig.sim, 100, 80);
  rig.app->lastRenderedBitmap = other.set.sequences.at("idle").frames.at(0);
  const std::size_t pushed = rig.sim.pushedFrames.size();
  rig.app->replacePet("", other.dir.path(), std::move(other.set));
  EXPECT_EQ(rig.sim.pushedFrames.size(), pushed + 1);
  EXPECT_FALSE(rig.app->gazeTracking);
}

}  // namespace
}  // namespace nimbet
