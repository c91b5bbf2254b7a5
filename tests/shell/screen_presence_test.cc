// Sharing the screen: stepping aside for full-screen programs, the monitors
// the pet lives on and their DPI, and resting while nobody can see the pet.

#include <gtest/gtest.h>

#include "behavior/timers.h"
#include "shell/full_screen.h"
#include "shell/startup.h"
#include "support/pet_window_rig.h"

namespace nimbet {
namespace {

constexpr Rect kPrimary{0, 0, 1920, 1080};
constexpr Rect kPrimaryWork{0, 0, 1920, 1040};
// A second monitor left of and above the primary one: negative coordinates.
constexpr Rect kSecond{-1280, -200, 0, 824};
constexpr Rect kSecondWork{-1280, -200, 0, 784};

TEST(FullScreenInFront, WhatCountsAsAProgramOwningTheScreen) {
  using S = UserNotificationState;
  struct Case {
    const char* what;
    std::optional<Rect> foreground;
    S state;
    bool expected;
  };
  const Case cases[] = {
      {"nothing in front", std::nullopt, S::normal, false},
      {"a window covering the monitor", kPrimary, S::normal, true},
      {"a borderless window overhanging it", Rect{-8, -8, 1928, 1088}, S::normal, true},
      {"a maximised window (the taskbar shows)", kPrimaryWork, S::normal, false},
      {"a window one pixel short", Rect{0, 0, 1919, 1080}, S::normal, false},
      {"a full-screen window on the other monitor", kSecond, S::normal, false},
      {"the shell: busy", std::nullopt, S::busy, true},
      {"the shell: Direct3D full screen", kPrimaryWork, S::fullScreenDirect3D, true},
      {"the shell: presentation mode", std::nullopt, S::presentation, true},
  };
  for (const Case& c : cases) EXPECT_EQ(fullScreenInFront(kPrimary, c.foreground, c.state), c.expected) << c.what;
}

class ScreenPresenceTest : public testing::Test {
 protected:
  ScreenPresenceTest() : rig(standardRigPet()) {
    rig.sim.monitors = {{kPrimary, kPrimaryWork, 1.0}, {kSecond, kSecondWork, 1.0}};
    rig.petWindow->start();
  }
  PetWindow& petWindow() { return *rig.petWindow; }
  PetWindowRig rig;
};

TEST_F(ScreenPresenceTest, StepsAsideForAFullScreenProgramAndComesBackWhereItWas) {
  const Rect before = rig.sim.window;
  rig.sim.advanceMs(500);
  rig.sim.foreground = kPrimary;
  rig.sim.advanceMs(1000);
  EXPECT_TRUE(petWindow().steppedAside());
  EXPECT_FALSE(rig.sim.windowVisible);
  EXPECT_FALSE(petWindow().hidden());  // the user's own hiding is untouched
  // Nothing is drawn and nothing happens meanwhile.
  const std::size_t pushes = rig.sim.pushCount;
  const std::string action = petWindow().playback().currentAction();
  rig.sim.advanceMs(60'000);
  EXPECT_EQ(rig.sim.pushCount, pushes);
  EXPECT_EQ(petWindow().playback().currentAction(), action);
  EXPECT_EQ(rig.sim.window, before);

  // A full-screen program on the other monitor does not concern this pet.
  rig.sim.foreground = kSecond;
  rig.sim.advanceMs(1000);
  EXPECT_FALSE(petWindow().steppedAside());
  EXPECT_TRUE(rig.sim.windowVisible);
  EXPECT_EQ(rig.sim.window, before);
  rig.sim.advanceMs(200);
  EXPECT_GT(rig.sim.pushCount, pushes);
}

TEST_F(ScreenPresenceTest, AHiddenPetStaysHiddenAndARestoreWaitsForTheProgramToLeave) {
  petWindow().hideUntilRestored();
  rig.sim.foreground = kPrimary;
  rig.sim.advanceMs(1000);
  ASSERT_TRUE(petWindow().steppedAside());
  rig.sim.foreground.reset();
  rig.sim.advanceMs(1000);
  EXPECT_FALSE(petWindow().steppedAside());
  EXPECT_FALSE(rig.sim.windowVisible);  // still hidden by the user
  EXPECT_TRUE(petWindow().hidden());

  rig.sim.userState = UserNotificationState::presentation;
  rig.sim.advanceMs(1000);
  petWindow().restoreFromHide();  // the tray, during the presentation
  EXPECT_FALSE(petWindow().hidden());
  EXPECT_FALSE(rig.sim.windowVisible);
  rig.sim.userState = UserNotificationState::normal;
  rig.sim.advanceMs(1000);
  EXPECT_TRUE(rig.sim.windowVisible);
}

TEST_F(ScreenPresenceTest, LivesAndWalksOnTheMonitorItIsOn) {
  rig.sim.moveWindow({-700, 600});
  EXPECT_EQ(rig.sim.workArea(), kSecondWork);
  for (int walk = 0; walk < 5; ++walk) {
    petWindow().walk().beginWalk(true);
    ASSERT_TRUE(petWindow().walk().walking());
    for (int i = 0; i < 2000 && petWindow().walk().walking(); ++i) {
      rig.sim.advanceMs(16);
    }
    const Rect w = rig.sim.window;
    EXPECT_GE(w.left, kSecondWork.left) << walk;
    EXPECT_LE(w.right, kSecondWork.right) << walk;
    EXPECT_EQ(w.top, 600);
  }
}

TEST(ScreenPresenceStart, TheStartPositionIsOnThePrimaryMonitor) {
  SimDesktop sim;
  sim.monitors = {{kPrimary, kPrimaryWork, 1.0}, {kSecond, kSecondWork, 1.0}};
  EXPECT_EQ(sim.workArea(), kPrimaryWork);  // no window yet
  EXPECT_EQ(initialWindowPosition(sim.workArea(), 100, 80), (Point{1920 - 100 - 28, 1040 - 80 - 24}));
}

TEST_F(ScreenPresenceTest, AnUnpluggedMonitorSendsThePetBackToThePrimaryOne) {
  rig.sim.moveWindow({-700, 600});
  rig.sim.monitors.pop_back();
  rig.sim.send(wm::displayChange);
  const Point start = initialWindowPosition(kPrimaryWork, 100, 80);
  EXPECT_EQ(rig.sim.window.left, start.x);
  EXPECT_EQ(rig.sim.window.top, start.y);

  // A smaller work area pushes the pet back inside it.
  rig.sim.monitors.front().work = {0, 0, 1280, 680};
  rig.sim.send(wm::displayChange);
  EXPECT_EQ(rig.sim.window, (Rect{1180, 600, 1280, 680}));

  // A taskbar that grows says so with a setting change alone; other
  // settings move nothing.
  rig.sim.monitors.front().work = {0, 0, 1280, 640};
  rig.sim.send(wm::settingChange, 0x0014);  // SPI_SETDESKWALLPAPER
  EXPECT_EQ(rig.sim.window, (Rect{1180, 600, 1280, 680}));
  rig.sim.send(wm::settingChange, wm::settingWorkArea);
  EXPECT_EQ(rig.sim.window, (Rect{1180, 560, 1280, 640}));
}

TEST_F(ScreenPresenceTest, ANewDpiRemakesTheFramesKeepingTheBottomCentre) {
  const Rect before = rig.sim.window;  // 100 x 80 at (1000, 600)
  rig.sim.send(wm::dpiChanged, 144 | 144 << 16);
  EXPECT_EQ(petWindow().dpiFactor(), 1.5);
  EXPECT_EQ(petWindow().playback().width(), 150);
  EXPECT_EQ(petWindow().playback().height(), 120);
  const Rect after = rig.sim.window;
  EXPECT_EQ(after.bottom, before.bottom);
  EXPECT_EQ(after.left + after.right, before.left + before.right);
  // The frames are the pet's, made at 1.5: the bitmap shown is that size.
  rig.sim.advanceMs(16);
  ASSERT_FALSE(rig.sim.pushedFrames.empty());
  EXPECT_EQ(rig.sim.bitmaps.at(rig.sim.pushedFrames.back()).width, 150);

  // The same DPI again changes nothing; a display scale change keeps it.
  const std::size_t made = rig.sim.bitmaps.size();
  rig.sim.send(wm::dpiChanged, 144 | 144 << 16);
  EXPECT_EQ(rig.sim.bitmaps.size(), made);
  petWindow().setDisplayScale(0.7);
  EXPECT_EQ(petWindow().playback().width(), 105);  // 100 x 0.7 x 1.5
}

TEST_F(ScreenPresenceTest, RestsWhileNobodyCanSeeAndGoesOnWithoutABurst) {
  struct Case {
    const char* what;
    std::uint32_t message;
    std::uintptr_t rest, wake;
  };
  const Case cases[] = {
      {"session lock", wm::sessionChange, wts::sessionLock, wts::sessionUnlock},
      {"console display off", wm::consoleDisplay, 0, 1},
  };
  for (const Case& c : cases) {
    rig.sim.advanceMs(500);
    const std::size_t frame = petWindow().playback().frameIndex();
    const TimePoint nextFrame = petWindow().playback().nextFrameAt();
    rig.sim.send(c.message, c.rest);
    EXPECT_TRUE(petWindow().resting()) << c.what;
    EXPECT_EQ(rig.sim.timers.count(timer::animation), 0u) << c.what;
    EXPECT_EQ(rig.sim.timers.at(timer::behavior).period, timer::restingBehaviorPeriodMs) << c.what;
    const std::size_t pushes = rig.sim.pushCount;
    rig.sim.advanceMs(3'600'000);
    EXPECT_EQ(rig.sim.pushCount, pushes) << c.what;

    rig.sim.send(c.message, c.wake);
    EXPECT_FALSE(petWindow().resting()) << c.what;
    EXPECT_EQ(rig.sim.timers.at(timer::animation).period, timer::animationPeriodMs) << c.what;
    EXPECT_EQ(rig.sim.timers.at(timer::behavior).period, timer::behaviorPeriodMs) << c.what;
    // Where it was: the frame and its deadline moved on by the hour.
    EXPECT_EQ(petWindow().playback().frameIndex(), frame) << c.what;
    EXPECT_EQ(petWindow().playback().nextFrameAt(), nextFrame + 3'600'000 * kMillisecond) << c.what;
    rig.sim.advanceMs(16);
    EXPECT_LE(petWindow().playback().frameIndex(), frame + 1) << c.what;
    // And then it plays on.
    const std::size_t resumed = rig.sim.pushCount;
    rig.sim.advanceMs(2000);
    EXPECT_GT(rig.sim.pushCount, resumed + 5) << c.what;
  }
  // A dimmed display still shows the pet.
  rig.sim.send(wm::consoleDisplay, 2);
  EXPECT_FALSE(petWindow().resting());
  EXPECT_TRUE(rig.sim.watchingSession);
  rig.sim.destroyWindow();
  EXPECT_FALSE(rig.sim.watchingSession);
}

TEST_F(ScreenPresenceTest, ALivelyPetRestsLikeAnyOtherAndWakesLively) {
  petWindow().toggleQuietMode();  // nothing walks the pet away from the pointer
  rig.sim.setCursor(Point{1050, 640});
  rig.sim.advanceMs(2100 + 2 * 60'000);  // the third petting
  ASSERT_TRUE(petWindow().petting().livelyTimer());
  ASSERT_EQ(rig.sim.timers.at(timer::behavior).period, timer::livelyBehaviorPeriodMs);
  rig.sim.advanceMs(1000);
  // Stepping aside and back leaves the behaviour timer's wait alone: its
  // period does not change.
  const std::int64_t due = rig.sim.timers.at(timer::behavior).due;
  rig.sim.foreground = kPrimary;
  rig.sim.send(wm::timer, timer::fullScreenCheck);
  ASSERT_TRUE(petWindow().steppedAside());
  rig.sim.foreground.reset();
  rig.sim.send(wm::timer, timer::fullScreenCheck);
  ASSERT_FALSE(petWindow().steppedAside());
  EXPECT_EQ(rig.sim.timers.at(timer::behavior).due, due);

  rig.sim.send(wm::sessionChange, wts::sessionLock);
  EXPECT_EQ(rig.sim.timers.at(timer::behavior).period, timer::restingBehaviorPeriodMs);
  rig.sim.send(wm::sessionChange, wts::sessionUnlock);
  EXPECT_EQ(rig.sim.timers.at(timer::behavior).period, timer::livelyBehaviorPeriodMs);
}

}  // namespace
}  // namespace nimbet
