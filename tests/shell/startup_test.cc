#include "player/player_startup.h"

#include <gtest/gtest.h>

#include "platform/sim/sim_desktop.h"
#include "platform/sim/sim_session.h"
#include "shell/pet_window.h"
#include "support/pet_fixture.h"
#include "support/sample_pet_fixture.h"

namespace nimbet {
namespace {

ProcessStart startIn(const std::string& folder) { return {folder + "/nimbet.exe", folder, {}, 1}; }

TEST(Startup, WindowPlacementUsesTheWorkAreaCorner) {
  EXPECT_EQ(initialWindowPosition({0, 0, 1280, 800}, 136, 136), (Point{1116, 640}));
  EXPECT_EQ(initialWindowPosition({-1920, 40, 0, 1080}, 100, 50), (Point{-128, 1006}));
}

TEST(Startup, ModeFollowsTheManifestBesideTheExecutable) {
  TempDir dir;
  EXPECT_EQ(chooseMode(dir.path()), RunMode::player);
  dir.write("manifest.json", "{}");
  EXPECT_EQ(chooseMode(dir.path()), RunMode::folder);
}

TEST(Startup, FolderModePlaysTheSamplePetUntilTheWindowIsDestroyed) {
  TempDir dir;
  ASSERT_TRUE(copySamplePet(dir.path()));
  dir.write("settings.json", R"({"displayScale": 1.2, "quietMode": true})");
  SimDesktop sim;
  SimSession session;
  sim.work = {0, 0, 1280, 800};
  bool looped = false;
  sim.onMessageLoop = [&](SimDesktop& s) {
    looped = true;
    EXPECT_TRUE(s.windowCreated);
    EXPECT_EQ(s.windowTitle, "桌宠");
    // 160 px frames at 120 %: 192 px, bottom-right corner 28/24 px inside the work area.
    EXPECT_EQ(s.window, (Rect{1280 - 192 - 28, 800 - 192 - 24, 1280 - 28, 800 - 24}));
    ASSERT_EQ(s.pushedFrames.size(), 1u);  // idle frame 0
    EXPECT_EQ(s.timers.at(1).period, 16u);
    EXPECT_EQ(s.timers.at(2).period, 7500u);
    EXPECT_FALSE(s.bitmaps.empty());
    // The sample pet's gaze block is validated before the pet plays.
    auto* petWindow = dynamic_cast<PetWindow*>(s.procedure());
    ASSERT_NE(petWindow, nullptr);
    ASSERT_TRUE(petWindow->gaze().gazeTracking());
    EXPECT_EQ(petWindow->gaze().gazeTracking()->Action, "gaze");
    EXPECT_EQ(petWindow->quietMode(), true);
    // Folder mode has no tray icon and listens for no taskbar restart.
    EXPECT_FALSE(s.taskbarCreatedRegistered);
    s.destroyWindow();
    EXPECT_TRUE(s.quitPosted);
    EXPECT_TRUE(s.trayCalls.empty());
  };
  testing::internal::CaptureStderr();
  EXPECT_EQ(runPlayer(sim, session, startIn(dir.path())), 0);
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(looped);
  EXPECT_TRUE(sim.bitmaps.empty());  // every frame freed at the end
  EXPECT_TRUE(sim.badDeletes.empty());
  EXPECT_EQ(sim.procedure(), nullptr);
}

TEST(StartupDeathTest, FailuresBeforeTheWindowEndWithStatusOne) {
  TempDir dir;
  SimDesktop sim;
  SimSession session;
  writeManifest(dir, {{"walk", {"w.png"}}});
  EXPECT_EXIT(runPlayer(sim, session, startIn(dir.path())), testing::ExitedWithCode(1),
              "manifest.json 缺少 idle 动画\n");
  writeManifest(dir, {{"idle", {"missing.png"}}});
  EXPECT_EXIT(runPlayer(sim, session, startIn(dir.path())), testing::ExitedWithCode(1),
              "缺少或损坏的动画帧: missing.png\n");
  // The window system refusing a frame bitmap is a load error like the others.
  dir.write("idle.png", imagekit::encodePng(solidImage(4, 4, 1, 2, 3)));
  writeManifest(dir, {{"idle", {"idle.png"}}});
  sim.failBitmaps(1);
  EXPECT_EXIT(runPlayer(sim, session, startIn(dir.path())), testing::ExitedWithCode(1), "CreateDIBSection 失败\n");
}

}  // namespace
}  // namespace nimbet
