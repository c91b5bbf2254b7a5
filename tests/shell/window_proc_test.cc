// The window procedure: drag, drop and click, and the routing of timers,
// tray events and application messages.

#include <gtest/gtest.h>

#include "player/player_ids.h"
#include "support/pet_window_rig.h"

namespace nimbet {
namespace {

std::vector<RigAction> petWith(bool pickup, bool land) {
  std::vector<RigAction> a = {{"idle", 4, 8, true}, {"react", 6, 12}, {"walk", 4, 10, true}, {"sleep", 2, 2, true}};
  if (pickup) a.push_back({"pickup", 4, 10, false, true});
  if (land) a.push_back({"land", 5, 12});
  return a;
}

void press(PetWindowRig& rig, Point at) {
  rig.sim.setCursor(at);
  rig.sim.send(wm::lButtonDown);
}
void moveTo(PetWindowRig& rig, Point at) {
  rig.sim.setCursor(at);
  rig.sim.send(wm::mouseMove);
}

TEST(PointerInput, MoreThanFourPixelsMakesADrag) {
  struct Case {
    int dx, dy;
    bool drag;
  };
  const Case cases[] = {
      {4, 0, false}, {0, -4, false}, {2, 3, false}, {3, 3, true}, {-3, 3, true}, {5, 0, true}, {0, -5, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "dx " << c.dx << " dy " << c.dy);
    PetWindowRig rig(petWith(true, true));
    press(rig, {1030, 640});
    EXPECT_TRUE(rig.sim.captured);
    moveTo(rig, {1030 + c.dx, 640 + c.dy});
    EXPECT_EQ(rig.petWindow->pointer().didDrag(), c.drag);
    // A drag moves the window by the pointer's offset from the press.
    EXPECT_EQ(rig.sim.window.left, c.drag ? 1000 + c.dx : 1000);
    EXPECT_EQ(rig.sim.window.top, c.drag ? 600 + c.dy : 600);
    rig.sim.send(wm::lButtonUp);
    EXPECT_FALSE(rig.sim.captured);
    EXPECT_EQ(rig.playback().currentAction(), c.drag ? "land" : "react");
    EXPECT_FALSE(rig.petWindow->pointer().pressed());
    EXPECT_FALSE(rig.petWindow->pointer().didDrag());
  }
}

TEST(PointerInput, TheWindowFollowsThePointerWithItsOffset) {
  PetWindowRig rig(petWith(true, true));
  press(rig, {1010, 610});
  moveTo(rig, {1100, 500});
  moveTo(rig, {700, 900});
  EXPECT_EQ(rig.sim.window.left, 1000 - 310);
  EXPECT_EQ(rig.sim.window.top, 600 + 290);
  // Coming back within 4 px of the press point is still a drag.
  moveTo(rig, {1011, 610});
  EXPECT_EQ(rig.sim.window.left, 1001);
  // Released where no move was handled yet: it lands under the pointer.
  rig.sim.setCursor(Point{1210, 660});
  rig.sim.send(wm::lButtonUp);
  EXPECT_EQ(rig.sim.window.left, 1200);
  EXPECT_EQ(rig.sim.window.top, 650);
  EXPECT_EQ(rig.playback().currentAction(), "land");
}

TEST(PointerInput, PickupLandAndReactWithAndWithoutThoseAnimations) {
  struct Case {
    const char* what;
    bool pickup, land;
    const char* before;  // action playing at the press
    const char* whileDragged;
    const char* afterDrop;
  };
  const Case cases[] = {
      {"pickup and land", true, true, "idle", "pickup", "land"},
      {"no pickup: the action goes on while dragged", false, true, "sleep", "sleep", "land"},
      {"no land: pickup returns to idle", true, false, "idle", "pickup", "idle"},
      {"neither: the action goes on", false, false, "sleep", "sleep", "sleep"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PetWindowRig rig(petWith(c.pickup, c.land));
    if (std::string_view(c.before) != "idle") rig.petWindow->play(c.before, true);
    press(rig, {1030, 640});
    moveTo(rig, {1060, 640});
    EXPECT_EQ(rig.playback().currentAction(), c.whileDragged);
    moveTo(rig, {1070, 650});
    rig.sim.send(wm::lButtonUp);
    EXPECT_EQ(rig.playback().currentAction(), c.afterDrop);
  }
}

TEST(PointerInput, AHeldPickupPoseIsForcedAndLandEndsIt) {
  PetWindowRig rig(petWith(true, true));
  rig.sim.setTimer(1, 16);
  press(rig, {1030, 640});
  moveTo(rig, {1040, 640});
  rig.sim.advanceMs(2000);  // the pose freezes on its last frame during the drag
  EXPECT_EQ(rig.playback().currentAction(), "pickup");
  EXPECT_TRUE(rig.playback().holdingLastFrame());
  rig.sim.send(wm::lButtonUp);
  EXPECT_EQ(rig.playback().currentAction(), "land");
  EXPECT_FALSE(rig.playback().holdingLastFrame());
}

TEST(PointerInput, AClickOnAPetWithoutReactFallsBackToIdle) {
  PetWindowRig rig({{"idle", 4, 8, true}, {"sleep", 2, 2, true}});
  rig.petWindow->play("sleep", true);
  press(rig, {1030, 640});
  rig.sim.send(wm::lButtonUp);
  EXPECT_EQ(rig.playback().currentAction(), "idle");
}

TEST(PointerInput, PressingStopsAWalkAtOnce) {
  PetWindowRig rig(petWith(true, true));
  rig.petWindow->walk().beginWalk(true);
  ASSERT_TRUE(rig.petWindow->walk().walking());
  press(rig, {1030, 640});
  EXPECT_FALSE(rig.petWindow->walk().walking());
  EXPECT_EQ(rig.playback().currentAction(), "idle");
  EXPECT_TRUE(rig.petWindow->pointer().pressed());
  EXPECT_EQ(rig.petWindow->pointer().dragStartWin(), (Point{1000, 600}));
  EXPECT_EQ(rig.petWindow->pointer().dragStartCur(), (Point{1030, 640}));
}

TEST(PointerInput, MovesWithoutAPressAndAnUnknownPointerDoNothing) {
  PetWindowRig rig(petWith(true, true));
  moveTo(rig, {1200, 700});
  EXPECT_EQ(rig.sim.window.left, 1000);
  press(rig, {1030, 640});
  rig.sim.setCursor(std::nullopt);
  rig.sim.send(wm::mouseMove);
  EXPECT_FALSE(rig.petWindow->pointer().didDrag());
  EXPECT_EQ(rig.sim.window.left, 1000);
  rig.sim.send(wm::lButtonUp);
  // A press whose pointer position cannot be read is not a press at all.
  PetWindowRig other(petWith(true, true));
  other.sim.setCursor(std::nullopt);
  other.sim.send(wm::lButtonDown);
  EXPECT_FALSE(other.petWindow->pointer().pressed());
  other.sim.send(wm::lButtonUp);
  EXPECT_EQ(other.playback().currentAction(), "idle");
}

TEST(WindowProc, TimerRouting) {
  PetWindowRig rig(petWith(true, true));
  PetWindow& petWindow = *rig.petWindow;
  // Timer 1: the animation tick.
  rig.sim.send(wm::timer, 1);
  EXPECT_EQ(petWindow.playback().lastTickAt(), petWindow.playback().now());
  // Timer 2: the behaviour tick (the first run may act at once).
  rig.sim.send(wm::timer, 2);
  EXPECT_NE(petWindow.playback().currentAction(), "idle");
  // Timer 3: the end of the one-hour hide.
  petWindow.hideForHour();
  ASSERT_TRUE(petWindow.hidden());
  rig.sim.send(wm::timer, 3);
  EXPECT_FALSE(petWindow.hidden());
  EXPECT_FALSE(rig.sim.timers.contains(3));
  // Other ids: nothing, and the message counts as handled.
  EXPECT_EQ(rig.sim.send(wm::timer, 4), std::optional<std::intptr_t>(0));
  EXPECT_EQ(rig.sim.send(wm::timer, 77), std::optional<std::intptr_t>(0));
}

TEST(WindowProc, TrayCallbackUsesTheLowHalfOfLParam) {
  PetWindowRig rig(petWith(true, true));
  const std::intptr_t highBits = static_cast<std::intptr_t>(0x0123'4567'0000'0000LL);
  rig.sim.send(wm::trayCallback, 0, highBits | wm::lButtonUp);
  EXPECT_TRUE(rig.petWindow->hidden());
  EXPECT_FALSE(rig.sim.windowVisible);
  rig.sim.send(wm::trayCallback, 0, highBits | wm::lButtonUp);
  EXPECT_FALSE(rig.petWindow->hidden());
  EXPECT_TRUE(rig.sim.windowVisible);
  rig.sim.send(wm::trayCallback, 0, highBits | wm::mouseMove);
  EXPECT_TRUE(rig.sim.menus.empty());
  // A right click on the tray icon and one on the pet open the same menu.
  rig.sim.setCursor(Point{5, 6});
  rig.sim.send(wm::trayCallback, 0, highBits | wm::rButtonUp);
  rig.sim.send(wm::rButtonUp);
  ASSERT_EQ(rig.sim.menus.size(), 2u);
  EXPECT_EQ(rig.sim.menus[0].menu, rig.sim.menus[1].menu);
  EXPECT_EQ(rig.sim.menus[0].at, (Point{5, 6}));
}

// A mode with a tray icon whose hooks count their calls.
struct TrayMode final : Mode {
  std::string_view windowTitle() const override { return "Nimbet"; }
  bool hasTrayIcon() const override { return true; }
  void started(PetHost&) override { calls.push_back("started"); }
  void closing(PetHost&) override { calls.push_back("closing"); }
  void poll(PetHost&) override { calls.push_back("poll"); }
  bool timer(PetHost&, unsigned id) override {
    calls.push_back("timer " + std::to_string(id));
    return true;
  }
  bool message(PetHost&, std::uint32_t message) override {
    calls.push_back("message " + std::to_string(message));
    return true;
  }
  void resume(PetHost&) override { calls.push_back("resume"); }
  std::vector<std::string> calls;
};

TEST(WindowProc, DestroyAndTaskbarCreatedByMode) {
  {
    PetWindowRig rig(petWith(true, true));  // folder mode
    rig.petWindow->start();
    EXPECT_FALSE(rig.sim.taskbarCreatedRegistered);
    EXPECT_EQ(rig.sim.send(SimDesktop::kTaskbarCreatedMessage), std::nullopt);
    rig.sim.destroyWindow();
    EXPECT_TRUE(rig.sim.quitPosted);
    EXPECT_TRUE(rig.sim.trayCalls.empty());
  }
  {
    TrayMode mode;
    PetWindowRig rig(petWith(true, true), RigOptions{.mode = &mode});
    rig.petWindow->start();
    EXPECT_EQ(rig.sim.trayCalls, (std::vector<TrayOperation>{TrayOperation::add}));
    // Explorer restarted: the icon comes back.
    EXPECT_EQ(rig.sim.send(SimDesktop::kTaskbarCreatedMessage), std::optional<std::intptr_t>(0));
    rig.sim.destroyWindow();
    EXPECT_EQ(rig.sim.trayCalls,
              (std::vector<TrayOperation>{TrayOperation::add, TrayOperation::add, TrayOperation::remove}));
    EXPECT_TRUE(rig.sim.quitPosted);
    EXPECT_EQ(mode.calls, (std::vector<std::string>{"closing"}));
  }
}

TEST(WindowProc, TheModeGetsThePollItsTimersAndItsMessages) {
  TrayMode mode;
  PetWindowRig rig(petWith(true, true), RigOptions{.mode = &mode});
  rig.sim.send(wm::timer, 2);
  rig.sim.send(wm::linkTaskFinished);
  rig.sim.send(wm::timer, 4);
  rig.sim.send(wm::timer, 5);
  // The pet window's own timers are not the mode's.
  rig.sim.send(wm::timer, 1);
  rig.sim.send(wm::timer, 6);
  EXPECT_EQ(mode.calls, (std::vector<std::string>{"poll", "message 32770", "timer 4", "timer 5"}));
}

TEST(WindowProc, WhileABoxIsOpenTheTrayAndMenuBringItForwardInsteadOfActing) {
  // The box's loop delivers the tray's clicks: they must neither hide the
  // box's owner nor open a menu whose "退出桌宠" would end the program
  // beneath the box. Once it has closed, the mode hears of it.
  TrayMode mode;
  PetWindowRig rig(petWith(true, true), RigOptions{.mode = &mode});
  rig.session.onMessageBox = [&](const SimSession::Box&) {
    rig.sim.send(wm::trayCallback, 0, wm::lButtonUp);
    rig.sim.send(wm::trayCallback, 0, wm::rButtonUp);
    rig.sim.send(wm::rButtonUp);
    return mb::idOk;
  };
  showMessage(rig.session, Owner::petWindow, "Nimbet", "…", mb::iconInformation);
  EXPECT_FALSE(rig.petWindow->hidden());
  EXPECT_TRUE(rig.sim.menus.empty());
  EXPECT_EQ(rig.session.modalsBroughtForward, 3);
  EXPECT_EQ(mode.calls, (std::vector<std::string>{"resume"}));
  // Closed: the tray acts again.
  rig.sim.send(wm::trayCallback, 0, wm::lButtonUp);
  EXPECT_TRUE(rig.petWindow->hidden());
}

TEST(WindowProc, OtherMessagesGoToTheDefaultHandling) {
  PetWindowRig rig(petWith(true, true));
  EXPECT_EQ(rig.sim.send(0x0085 /* WM_NCPAINT */), std::nullopt);
  EXPECT_EQ(rig.sim.send(wm::linkTaskFinished), std::optional<std::intptr_t>(0));
}

}  // namespace
}  // namespace nimbet
