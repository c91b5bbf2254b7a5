// Switching the shown animation set: where the window goes, what is reset
// and what is kept, and that the old bitmaps go only after the switch.

#include <gtest/gtest.h>

#include <set>

#include "anim/animation_set.h"
#include "support/pet_window_rig.h"
#include "support/pet_fixture.h"

namespace nimbet {
namespace {

// Writes a second pet of the given frame size into a folder of its own.
struct OtherPet {
  // Makes the frames subfolder, writes a three-action pet of the requested frame size there, then
  // loads it through the rig so its bitmaps live on the same simulated desktop as the first pet's.
  OtherPet(PetWindowRig& rig, int w, int h, const std::string& extra = "") {
    std::filesystem::create_directories(std::filesystem::path(dir.path()) / "frames");
    // The look action has eight frames, one for each direction index 0 to 7 that a gaze block in
    // extra can name.
    writeRigPet(dir.path(), {{"idle", 3, 8, true}, {"look", 8, 1}, {"walk", 2, 8, true}},
                RigOptions{.frameWidth = w, .frameHeight = h, .manifestExtra = extra});
    set = rig.load(dir.path());
  }
  // Declared before set, so it is built before the constructor body uses its path.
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
  // A 200x200 pet at (1000,600) has bottom 800 and centre 1100, so a 150x100 pet goes to (1100-75,
  // 800-100) = (1025,700). Widening 100 to 103 gives (100-103)/2 = -1, so left becomes 999. At
  // (1170,760), a 300x200 pet would reach x 1370 and y 840, so it is pushed to 1280-300 = 980 and
  // 800-200 = 600. A pet larger than the work area is pinned to its top-left corner.
  const Case cases[] = {
      {"smaller pet", {0, 0, 1920, 1040}, {1000, 600}, 200, 200, 150, 100, {1025, 700}},
      {"odd difference truncates toward zero", {0, 0, 1920, 1040}, {1000, 600}, 100, 80, 103, 80, {999, 600}},
      {"bigger pet near the bottom-right corner", {0, 0, 1280, 800}, {1170, 760}, 100, 80, 300, 200, {980, 600}},
      {"bigger than the work area", {100, 50, 600, 450}, {200, 100}, 100, 80, 600, 500, {100, 50}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PetWindowRig rig({{"idle", 2, 8, true}},
               RigOptions{.frameWidth = c.oldW, .frameHeight = c.oldH, .work = c.work, .windowAt = c.at});
    OtherPet other(rig, c.newW, c.newH);
    rig.petWindow->replacePet("", other.dir.path(), std::move(other.set));
    // The window takes the new frame size, measured from the expected top-left corner.
    EXPECT_EQ(rig.sim.window, (Rect{c.expected.x, c.expected.y, c.expected.x + c.newW, c.expected.y + c.newH}));
    EXPECT_EQ(rig.playback().width(), c.newW);
    EXPECT_EQ(rig.playback().height(), c.newH);
  }
}

TEST(ReplacePet, ResetsPlaybackKeepsPettingAndFreesTheOldFramesAfterTheSwitch) {
  // A pet with a gaze block, walking and petted three times.
  PetWindowRig rig(standardRigPet(), RigOptions{.manifestExtra = R"("gaze_tracking":{"action":"idle",)"
                                                           R"("anchor":{"x":0.5,"y":0.5},"direction_frames":)"
                                                           R"({"n":0,"ne":1,"e":2,"se":3,"s":4,"sw":5,"w":6,"nw":7}})"});
  PetWindow& petWindow = *rig.petWindow;
  // Timers run so that petting, gaze and playback deadlines advance with the simulated clock.
  rig.startTimers();
  // Quiet mode keeps anything from walking the pet out from under the pointer while it is petted.
  petWindow.toggleQuietMode();
  rig.sim.setCursor(Point{1050, 640});
  // Resting on the pet this long yields the third petting, which starts the lively timer.
  rig.sim.advanceMs(2100 + 2 * 60'000);
  ASSERT_EQ(petWindow.petting().pettedCount(), 3);
  ASSERT_TRUE(petWindow.petting().livelyTimer());
  rig.sim.setCursor(Point{1500, 100});  // far from the pet: the eyes follow
  rig.sim.advanceMs(1000);
  ASSERT_TRUE(petWindow.gaze().gazeFrameActive());
  // Coming back over the pet sets the hover state that the switch must forget.
  rig.sim.setCursor(Point{1050, 640});
  rig.sim.advanceMs(100);
  ASSERT_TRUE(petWindow.petting().hoverKnown());
  petWindow.play("react", true);
  petWindow.play("idle");
  ASSERT_NE(petWindow.playback().nextAutomaticActionAllowedAt(), 0);
  petWindow.playMenuAction("pickup");
  ASSERT_NE(petWindow.playback().actionEndsAt(), 0);
  // Every bitmap that exists now belongs to the old pet, because the new one is loaded afterwards.
  std::set<BitmapHandle> oldBitmaps;
  for (const auto& [handle, bitmap] : rig.sim.bitmaps) oldBitmaps.insert(handle);

  OtherPet other(rig, 100, 80, R"("gaze_tracking":{"action":"look","anchor":{"x":0.5,"y":0.5},)"
                               R"("direction_frames":{"n":0,"ne":1,"e":2,"se":3,"s":4,"sw":5,"w":6,"nw":7}})");
  // Read before the move, which leaves other.set in a moved-from state.
  const BitmapHandle newIdle = other.set.sequences.at("idle").frames.at(0);
  petWindow.replacePet("pet-2", other.dir.path(), std::move(other.set));

  // Identity, folder, playback, hover and gaze state start afresh, while petting history, the
  // lively timer and quiet mode carry over.
  EXPECT_EQ(petWindow.activePetID(), "pet-2");
  EXPECT_EQ(petWindow.baseDir(), other.dir.path());
  EXPECT_EQ(petWindow.playback().currentAction(), "idle");
  EXPECT_EQ(petWindow.playback().frameIndex(), 0u);
  EXPECT_EQ(petWindow.playback().actionEndsAt(), 0);
  EXPECT_EQ(petWindow.playback().nextAutomaticActionAllowedAt(), 0);
  EXPECT_FALSE(petWindow.petting().hoverKnown());
  EXPECT_FALSE(petWindow.gaze().gazeFrameActive());
  ASSERT_TRUE(petWindow.gaze().gazeTracking());  // the new pet's block, validated afresh
  EXPECT_EQ(petWindow.gaze().gazeTracking()->Action, "look");
  // The new block sets no dead zone, so the default of 0.09 is filled in.
  EXPECT_EQ(petWindow.gaze().gazeTracking()->DeadZone, 0.09);
  EXPECT_EQ(petWindow.petting().pettedCount(), 3);
  EXPECT_TRUE(petWindow.petting().livelyTimer());
  EXPECT_NE(petWindow.petting().lastPettedAt(), 0);
  EXPECT_TRUE(petWindow.quietMode());

  EXPECT_EQ(rig.lastPushed(), newIdle);
  // Exactly the old pet's bitmaps are freed, and none of the new pet's.
  EXPECT_EQ(std::set<BitmapHandle>(rig.sim.deletedBitmaps.begin(), rig.sim.deletedBitmaps.end()), oldBitmaps);
  EXPECT_TRUE(rig.sim.badDeletes.empty());

  // A walk under way ends with the switch.
  petWindow.walk().beginWalk(true);
  ASSERT_TRUE(petWindow.walk().walking());
  OtherPet third(rig, 100, 80);
  petWindow.replacePet("pet-3", third.dir.path(), std::move(third.set));
  // The switch ends the walk and leaves playback unmirrored on idle.
  EXPECT_FALSE(petWindow.walk().walking());
  EXPECT_FALSE(petWindow.playback().mirrored());
  EXPECT_EQ(petWindow.playback().currentAction(), "idle");
}

TEST(ReplacePet, DrawsOneFrameOfTheNewPetAndDropsTheOldGaze) {
  PetWindowRig rig({{"idle", 2, 8, true}, {"look", 8, 1}},
             RigOptions{.manifestExtra = R"("gaze_tracking":{"action":"look","anchor":{"x":0.5,"y":0.5},)"
                                         R"("direction_frames":{"n":0,"ne":1,"e":2,"se":3,"s":4,"sw":5,"w":6,"nw":7}})"});
  // The starting pet has a gaze block, so its loss after the switch can be seen.
  ASSERT_TRUE(rig.petWindow->gaze().gazeTracking());
  OtherPet other(rig, 100, 80);  // no gaze block
  const BitmapHandle newIdle = other.set.sequences.at("idle").frames.at(0);
  const std::size_t pushed = rig.sim.pushedFrames.size();
  rig.petWindow->replacePet("", other.dir.path(), std::move(other.set));
  // The switch pushes exactly one frame: the new pet's first idle frame.
  EXPECT_EQ(rig.sim.pushedFrames.size(), pushed + 1);
  EXPECT_EQ(rig.lastPushed(), newIdle);
  EXPECT_FALSE(rig.petWindow->gaze().gazeTracking());
}

}  // namespace
}  // namespace nimbet
