// Staying out of the way in player mode: click-through, the hotkey, rest
// while the user is away, the tray's way back to a lost pet, and the place
// the pet stood.

#include <gtest/gtest.h>

#include <algorithm>

#include "behavior/timers.h"
#include "shell/hotkey.h"
#include "shell/pet_place.h"
#include "shell/startup.h"
#include "support/pet_window_rig.h"
#include "support/player_rig.h"

namespace nimbet {
namespace {

// The three modifiers of the default hide-and-show combination as one mask; with the key 'P' it is
// what the tests expect to be registered and what they mark as taken elsewhere.
constexpr unsigned kUsualKeys = hotkey_mod::control | hotkey_mod::alt | hotkey_mod::shift;

// Every text that parses is also printed with hotKeyText and parsed again, so the two functions
// must round-trip. A bare key or Shift alone is refused, so ordinary typing never fires the
// hotkey.
TEST(HotKeyText, ReadsCombinationsThatLeaveTypingAlone) {
  struct Case {
    const char* text;
    std::optional<HotKey> keys;
  };
  // F12 maps to 0x7B and F24 to 0x87, twelve apart like the keys. F0, a zero-padded F01 and F25
  // are refused, as are repeated modifiers, unknown modifier names, keys of two characters and a
  // missing key.
  const Case cases[] = {
      {"Ctrl+Alt+Shift+P", HotKey{kUsualKeys, 'P'}},
      {" shift + CONTROL + alt + p ", HotKey{kUsualKeys, 'P'}},
      {"Win+F12", HotKey{hotkey_mod::win, 0x7B}},
      {"Alt+F24", HotKey{hotkey_mod::alt, 0x87}},
      {"Ctrl+7", HotKey{hotkey_mod::control, '7'}},
      {"P", std::nullopt},
      {"Shift+P", std::nullopt},  // every capital P typed would hide the pet
      {"Ctrl+", std::nullopt},
      {"Ctrl+Ctrl+P", std::nullopt},
      {"Ctrl+Hyper+P", std::nullopt},
      {"Ctrl+PP", std::nullopt},
      {"Ctrl+F0", std::nullopt},
      {"Ctrl+F01", std::nullopt},
      {"Ctrl+F25", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parseHotKey(c.text), c.keys) << c.text;
    if (c.keys) {
      EXPECT_EQ(parseHotKey(hotKeyText(*c.keys)), c.keys) << c.text;
    }
  }
  // The printed form puts the modifiers in the fixed order Ctrl, Alt, Shift and upper-cases the
  // key, whatever order and case were typed.
  EXPECT_EQ(hotKeyText(*parseHotKey(" shift + CONTROL + alt + p ")), "Ctrl+Alt+Shift+P");
  EXPECT_EQ(hotKeyText(HotKey{hotkey_mod::win, 0x7B}), "Win+F12");
}

// placeOf records a window by its monitor's name and a fractional position within that monitor's
// work area. windowAtPlace maps that back for a window size and a monitor list, and gives no point
// when the named monitor is absent.
TEST(PetPlace, KeepsTheCornerOfItsMonitorAndForgetsAMonitorThatIsGone) {
  const MonitorInfo primary{"\\\\.\\DISPLAY1", {0, 0, 1920, 1080}, {0, 0, 1920, 1040}};
  const MonitorInfo second{"\\\\.\\DISPLAY2", {-1280, -200, 0, 824}, {-1280, -200, 0, 784}};
  // 100 x 80 standing on the second monitor's taskbar, near its right edge.
  const PetPlace place = placeOf({-228, 704, -128, 784}, second.name, second.work);
  EXPECT_EQ(place.Monitor, second.name);
  EXPECT_EQ(windowAtPlace(place, {primary, second}, 100, 80), (Point{-228, 704}));
  // Its work area shrank: the pet keeps its corner, inside it.
  const MonitorInfo smaller{second.name, {-1024, -200, 0, 568}, {-1024, -200, 0, 528}};
  const std::optional<Point> there = windowAtPlace(place, {primary, smaller}, 100, 80);
  ASSERT_TRUE(there);
  EXPECT_EQ(there->y, 528 - 80);
  EXPECT_LE(there->x + 100, 0);
  EXPECT_GT(there->x, -300);
  // Larger than the work area: its left and top edges win.
  EXPECT_EQ(windowAtPlace(place, {smaller}, 2000, 900), (Point{-1024, -200}));
  // Its monitor is gone: no place.
  EXPECT_EQ(windowAtPlace(place, {primary}, 100, 80), std::nullopt);
  // A window partly off its monitor is kept by its bottom centre, inside.
  const PetPlace off = placeOf({1880, 1000, 1980, 1080}, primary.name, primary.work);
  EXPECT_EQ(off.X, 1.0);
  EXPECT_EQ(off.Y, 1.0);
  EXPECT_EQ(windowAtPlace(off, {primary}, 100, 80), (Point{1820, 960}));
}

PlayerOnlySettings playerOnly() { return PlayerOnlySettings{}; }

// Player-mode rig options with no pair codes to run at startup and the given player-only settings.
PlayerRig::Options withPlayerOnly(PlayerOnlySettings settings = playerOnly()) {
  PlayerRig::Options options;
  options.startupPairCodes = {};
  options.playerOnly = std::move(settings);
  return options;
}

// Searches only the top level of the menu, not submenus, and returns null when no item has the id.
const MenuItem* findItem(const MenuModel& menu, unsigned id) {
  const auto it = std::find_if(menu.begin(), menu.end(), [&](const MenuItem& item) { return item.id == id; });
  return it == menu.end() ? nullptr : &*it;
}

std::vector<std::string> labels(const MenuModel& menu) {
  std::vector<std::string> out;
  for (const MenuItem& item : menu) out.push_back(item.label);
  return out;
}

// Click-through is turned on from the pet's own menu. It is shown in the tray tip and saved to the
// settings. It is then turned off from the tray menu, because clicks no longer reach the pet.
TEST(ClickThrough, ClicksPassThroughThePetUntilTheTrayTurnsItOff) {
  PlayerRig rig({{"p1", "One"}}, "p1", withPlayerOnly());
  rig.petWindow->start();
  EXPECT_FALSE(rig.sim.clickThrough);
  // Off at first, so the menu item carries no check.
  EXPECT_EQ(findItem(rig.petWindow->buildMenu().model, menu_id::clickThrough)->flags, menu_flag::plain);

  rig.choose(menu_id::clickThrough);
  EXPECT_TRUE(rig.sim.clickThrough);
  EXPECT_EQ(rig.sim.trayTips.back(), "Nimbet · 点击显示 / 收回（鼠标穿透已开启）");
  EXPECT_NE(rig.settings().find("\"clickThrough\": true"), std::string::npos) << rig.settings();

  // The tray icon's menu is the way back.
  EXPECT_EQ(findItem(rig.petWindow->buildMenu(MenuOrigin::tray).model, menu_id::clickThrough)->flags,
            menu_flag::checked);
  rig.chooseInTray(menu_id::clickThrough);
  EXPECT_FALSE(rig.sim.clickThrough);
  EXPECT_EQ(rig.sim.trayTips.back(), "Nimbet · 点击显示 / 收回");
  EXPECT_NE(rig.settings().find("\"clickThrough\": false"), std::string::npos) << rig.settings();
}

// A dwell of over two seconds with the pointer on the pet starts the petted action only when
// clicks reach the pet.
TEST(ClickThrough, APointerRestingOnAPetItCannotTouchPetsNothing) {
  for (const bool through : {false, true}) {
    PlayerOnlySettings settings;
    settings.ClickThrough = through;
    PetWindowRig rig(standardRigPet(), RigOptions{.playerOnly = settings});
    rig.petWindow->toggleQuietMode();  // nothing walks it away from the pointer
    rig.petWindow->start();
    rig.sim.setCursor(Point{1050, 640});
    rig.sim.advanceMs(2300);  // two seconds' dwell
    EXPECT_EQ(rig.petWindow->playback().currentAction() == "petted", !through) << through;
  }
}

// A saved click-through setting is applied at start, before the first tray tip is set.
TEST(ClickThrough, IsOnFromTheStartWhenItWasLeftOn) {
  PlayerOnlySettings saved;
  saved.ClickThrough = true;
  PlayerRig rig({{"p1", "One"}}, "p1", withPlayerOnly(saved));
  rig.petWindow->start();
  EXPECT_TRUE(rig.sim.clickThrough);
  EXPECT_EQ(rig.sim.trayTips.front(), "Nimbet · 点击显示 / 收回（鼠标穿透已开启）");
}

// Every command that matters while the pet is hidden or out of sight must be reachable from the
// tray menu alone.
TEST(TrayMenu, HasWhatAUserNeedsWithoutFindingThePet) {
  PlayerRig rig({{"p1", "One"}}, "p1", withPlayerOnly());
  rig.petWindow->start();
  const MenuModel tray = rig.petWindow->buildMenu(MenuOrigin::tray).model;
  for (unsigned id : {menu_id::hideUntilRestored, menu_id::recall, menu_id::clickThrough, menu_id::quietMode,
                      menu_id::exit}) {
    EXPECT_NE(findItem(tray, id), nullptr) << id;
  }
  // The pet's own menu is where the pet is: it needs no calling back.
  EXPECT_EQ(findItem(rig.petWindow->buildMenu().model, menu_id::recall), nullptr);
  rig.petWindow->hideUntilRestored();
  EXPECT_NE(findItem(rig.petWindow->buildMenu(MenuOrigin::tray).model, menu_id::show), nullptr);
}

// The window is moved off both monitors and hidden. Recall shows it again at the start position
// computed for the primary monitor's work area. The expected setting is the JSON-escaped monitor
// name, so each backslash is doubled in the file and doubled again in the C++ literal.
TEST(TrayMenu, RecallBringsALostPetToItsStartPlaceOnThePrimaryMonitor) {
  PlayerRig rig({{"p1", "One"}}, "p1", withPlayerOnly());
  rig.sim.monitors = {{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1.0, {}},
                      {{1920, 0, 3200, 1024}, {1920, 0, 3200, 984}, 1.0, {}}};
  rig.petWindow->start();
  rig.sim.moveWindow({5000, 3000});  // off every monitor
  rig.petWindow->hideUntilRestored();
  rig.chooseInTray(menu_id::recall);
  const Point home = initialWindowPosition({0, 0, 1920, 1040}, 100, 80);
  EXPECT_EQ(rig.sim.window, (Rect{home.x, home.y, home.x + 100, home.y + 80}));
  EXPECT_FALSE(rig.petWindow->hidden());
  EXPECT_TRUE(rig.sim.windowVisible);
  EXPECT_NE(rig.settings().find("\"monitor\": \"\\\\\\\\.\\\\DISPLAY1\""), std::string::npos) << rig.settings();
}

// One hotkey is registered at start. Its combination is printed after a tab in the menu label, so
// that the menu shows it right-aligned.
TEST(HotKey, HidesAndShowsThePetFromAnywhere) {
  PlayerRig rig({{"p1", "One"}}, "p1", withPlayerOnly());
  rig.petWindow->start();
  ASSERT_EQ(rig.sim.hotKeys.size(), 1u);
  const auto [id, keys] = *rig.sim.hotKeys.begin();
  EXPECT_EQ(keys, std::make_pair(kUsualKeys, unsigned{'P'}));
  EXPECT_EQ(findItem(rig.petWindow->buildMenu().model, menu_id::hideUntilRestored)->label,
            "收回桌宠\tCtrl+Alt+Shift+P");

  rig.sim.send(wm::hotKey, id);
  EXPECT_TRUE(rig.petWindow->hidden());
  EXPECT_FALSE(rig.sim.windowVisible);
  EXPECT_EQ(findItem(rig.petWindow->buildMenu().model, menu_id::show)->label, "显示桌宠\tCtrl+Alt+Shift+P");
  rig.sim.advanceMs(1000);
  rig.sim.send(wm::hotKey, id);
  EXPECT_FALSE(rig.petWindow->hidden());
  EXPECT_TRUE(rig.sim.windowVisible);
  // Another program's hotkey is not this one.
  rig.sim.advanceMs(1000);
  rig.sim.send(wm::hotKey, id + 1);
  EXPECT_FALSE(rig.petWindow->hidden());
  // Held down, the keys repeat where the system does not stop them: one
  // press hides the pet once.
  for (int i = 0; i < 20; ++i) {
    rig.sim.send(wm::hotKey, id);
    rig.sim.advanceMs(i == 0 ? 660 : 40);
  }
  EXPECT_TRUE(rig.petWindow->hidden());

  // Destroying the window unregisters the hotkey.
  rig.sim.destroyWindow();
  EXPECT_TRUE(rig.sim.hotKeys.empty());
}

// Ctrl+Alt+Shift+P is marked as taken in every case. Only the case that asks for exactly those
// keys shows the notice. Win+F9 registers as 0x78, and an empty text registers nothing and says
// nothing.
TEST(HotKey, KeysTakenOrTurnedOffLeaveThePetWorkingAndTheMenuSaysWhy) {
  struct Case {
    const char* what;
    std::string keys;
    bool heldElsewhere;
    std::vector<std::pair<unsigned, unsigned>> registered;
    const char* notice;
  };
  const Case cases[] = {
      {"held by another program", "Ctrl+Alt+Shift+P", true, {}, "快捷键 Ctrl+Alt+Shift+P 已被其他程序占用"},
      {"other keys chosen", "Win+F9", true, {{hotkey_mod::win, 0x78}}, nullptr},
      {"turned off", "", true, {}, nullptr},
  };
  for (const Case& c : cases) {
    PlayerOnlySettings settings;
    settings.HotKey = c.keys;
    PlayerRig rig({{"p1", "One"}}, "p1", withPlayerOnly(settings));
    if (c.heldElsewhere) rig.sim.hotKeysHeldElsewhere = {{kUsualKeys, 'P'}};
    rig.petWindow->start();
    std::vector<std::pair<unsigned, unsigned>> registered;
    for (const auto& [id, keys] : rig.sim.hotKeys) registered.push_back(keys);
    EXPECT_EQ(registered, c.registered) << c.what;
    const std::vector<std::string> menu = labels(rig.petWindow->buildMenu().model);
    const auto notice = std::find_if(menu.begin(), menu.end(),
                                     [](const std::string& l) { return l.find("快捷键") != std::string::npos; });
    EXPECT_EQ(notice == menu.end() ? "" : *notice, c.notice ? c.notice : "") << c.what;
    if (c.notice) {
      EXPECT_EQ(findItem(rig.petWindow->buildMenu().model, menu_id::hideUntilRestored)->label, "收回桌宠") << c.what;
      EXPECT_TRUE(rig.session.boxes.empty()) << c.what;  // said in the menu, not in a box
    }
    // The tray still hides and shows it.
    rig.sim.send(wm::trayCallback, 0, wm::lButtonUp);
    EXPECT_TRUE(rig.petWindow->hidden()) << c.what;
  }
}

// The place is saved only when the button is released. On the second monitor, whose work area runs
// from 1920 to 3200, the bottom centre x 2640 gives (2640 - 1920) / 1280 = 0.5625, and the bottom
// 984 equals the work area's bottom, giving y = 1.
TEST(PetPlace, ADroppedPetIsRememberedWithItsMonitor) {
  PlayerRig rig({{"p1", "One"}}, "p1", withPlayerOnly());
  rig.sim.monitors = {{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1.0, {}},
                      {{1920, 0, 3200, 1024}, {1920, 0, 3200, 984}, 1.0, "\\\\.\\DISPLAY7"}};
  rig.petWindow->start();
  rig.sim.setCursor(Point{1050, 640});
  rig.sim.send(wm::lButtonDown);
  rig.sim.setCursor(Point{2640, 944});
  rig.sim.send(wm::mouseMove);
  EXPECT_EQ(rig.settings().find("petPlace"), std::string::npos);  // not while it is carried
  rig.sim.send(wm::lButtonUp);
  // Its bottom centre (2640, 984), on the second monitor's taskbar.
  EXPECT_NE(rig.settings().find("\"monitor\": \"\\\\\\\\.\\\\DISPLAY7\",\n    \"x\": 0.5625,\n    \"y\": 1\n"),
            std::string::npos)
      << rig.settings();
}

TEST(PetPlace, AWalkThatEndsIsRememberedWhereItEnded) {
  PetWindowRig rig(standardRigPet(), RigOptions{.playerOnly = PlayerOnlySettings{}});
  rig.petWindow->toggleQuietMode();  // only the walk asked for
  rig.petWindow->start();
  rig.petWindow->playMenuAction("walk");
  ASSERT_TRUE(rig.petWindow->walk().walking());
  const std::int32_t target = rig.petWindow->walk().targetX();
  // The cap of 2000 ticks of 16 ms, about 32 s, makes a walk that never ends fail the assertion
  // instead of hanging the test.
  for (int i = 0; i < 2000 && rig.petWindow->walk().walking(); ++i) rig.sim.advanceMs(16);
  ASSERT_FALSE(rig.petWindow->walk().walking());
  ASSERT_EQ(rig.sim.window.left, target);
  // The place saved when the walk ended maps back to the exact spot where the window stopped.
  const std::optional<PlayerOnlySettings> saved = readSettings(rig.dir.path(), SettingsScope::playerMode).PlayerOnly;
  ASSERT_TRUE(saved && saved->Place);
  EXPECT_EQ(windowAtPlace(*saved->Place, rig.sim.listMonitors(), 100, 80), (Point{target, rig.sim.window.top}));
}

// A pet that sleeps and greets, with player mode's choices: away after a
// minute.
class AwayTest : public testing::Test {
 protected:
  // The idle action has frames to play, sleep can put the pet to sleep, and greet can wake it. The
  // pet counts the user as away after one minute without input.
  AwayTest()
      : rig({{"idle", 8, 8, true}, {"sleep", 2, 2, true}, {"greet", 6, 12}},
            RigOptions{.playerOnly = awayAfter(1)}) {}
  static PlayerOnlySettings awayAfter(double minutes) {
    PlayerOnlySettings s;
    s.AwayMinutes = minutes;
    return s;
  }
  // Lets `ms` pass with the input idle counted along.
  void passIdle(std::int64_t ms) {
    // Time moves in steps of at most 250 ms, and the simulated idle counter rises by the same
    // amount. This keeps both in step, and the last step is shorter when `ms` is not a multiple of
    // 250.
    for (std::int64_t left = ms; left > 0; left -= 250) {
      rig.sim.advanceMs(std::min<std::int64_t>(left, 250));
      *rig.sim.inputIdle += static_cast<std::uint32_t>(std::min<std::int64_t>(left, 250));
    }
  }
  PetWindow& petWindow() { return *rig.petWindow; }
  PetWindowRig rig;
};

// After 59 s of idle the user is not yet away; after 61 s the pet is. The sleep action plays out
// before the pet rests. While resting, the animation timer is gone, the behaviour timer slows
// down, and an hour passes with no frame pushed.
TEST_F(AwayTest, FallsAsleepWhileTheUserIsAwayThenRestsAndWakesWhereItWas) {
  rig.petWindow->start();
  rig.sim.inputIdle = 0;
  passIdle(59'000);
  EXPECT_FALSE(petWindow().presence().away());
  passIdle(2'000);
  EXPECT_TRUE(petWindow().presence().away());
  EXPECT_EQ(petWindow().playback().currentAction(), "sleep");
  EXPECT_FALSE(petWindow().resting());  // it is seen falling asleep
  // Frames are still pushed after the pet falls asleep, showing the sleep being played before the
  // rest begins.
  const std::size_t asleep = rig.sim.pushCount;
  passIdle(6'000);
  EXPECT_GT(rig.sim.pushCount, asleep);
  EXPECT_TRUE(petWindow().resting());
  EXPECT_EQ(rig.sim.timers.count(timer::animation), 0u);
  EXPECT_EQ(rig.sim.timers.at(timer::behavior).period, timer::restingBehaviorPeriodMs);
  const Rect where = rig.sim.window;
  const std::size_t pushes = rig.sim.pushCount;
  passIdle(3'600'000);
  EXPECT_EQ(rig.sim.pushCount, pushes);

  // The first input wakes it where it was, greeting, from its first frame.
  rig.sim.inputIdle = 300;
  // A tick of the full-screen check is enough for the new, short idle time to be noticed.
  rig.sim.send(wm::timer, timer::fullScreenCheck);
  EXPECT_FALSE(petWindow().presence().away());
  EXPECT_FALSE(petWindow().resting());
  EXPECT_EQ(petWindow().playback().currentAction(), "greet");
  EXPECT_EQ(petWindow().playback().frameIndex(), 0u);
  rig.sim.advanceMs(16);
  EXPECT_LE(petWindow().playback().frameIndex(), 1u);
  EXPECT_EQ(rig.sim.window, where);
  EXPECT_EQ(rig.sim.timers.at(timer::animation).period, timer::animationPeriodMs);
  EXPECT_EQ(rig.sim.timers.at(timer::behavior).period, timer::behaviorPeriodMs);
}

// A system idle of a day before start does not make the pet away 50 s later. Zero minutes turns
// away-detection off. Quiet mode rests without sleeping first. In no case does the sleep action
// play.
TEST_F(AwayTest, TheStartCountsAsInputAndWhatTheSettingsSayIsKept) {
  struct Case {
    const char* what;
    double minutes;
    bool quiet;
    std::int64_t idleMs;
    bool away;
    bool resting;
  };
  const Case cases[] = {
      // The system says nobody touched anything for hours: the pet was just
      // started all the same.
      {"just started", 1, false, 50'000, false, false},
      {"turned off", 0, false, 7'200'000, false, false},
      {"quiet: it rests at once", 1, true, 61'000, true, true},
  };
  for (const Case& c : cases) {
    PetWindowRig pet({{"idle", 8, 8, true}, {"sleep", 2, 2, true}}, RigOptions{.playerOnly = awayAfter(c.minutes)});
    if (c.quiet) pet.petWindow->toggleQuietMode();
    pet.sim.inputIdle = 24 * 3'600'000;
    pet.petWindow->start();
    pet.sim.advanceMs(c.idleMs);
    EXPECT_EQ(pet.petWindow->presence().away(), c.away) << c.what;
    EXPECT_EQ(pet.petWindow->resting(), c.resting) << c.what;
    EXPECT_NE(pet.petWindow->playback().currentAction(), "sleep") << c.what;
  }
}

// A lock leads to rest without the away state. So the unlock, with only 100 ms of idle, leaves
// rest without a greeting from sleep.
TEST_F(AwayTest, ALockedSessionRestsAsBeforeAndItsUnlockIsNoReturnFromAway) {
  rig.petWindow->start();
  rig.sim.inputIdle = 0;
  rig.sim.send(wm::sessionChange, wts::sessionLock);
  passIdle(120'000);
  EXPECT_TRUE(petWindow().resting());
  EXPECT_FALSE(petWindow().presence().away());  // nothing to fall asleep in front of
  rig.sim.inputIdle = 100;
  rig.sim.send(wm::sessionChange, wts::sessionUnlock);
  rig.sim.advanceMs(1000);
  EXPECT_FALSE(petWindow().resting());
  EXPECT_NE(petWindow().playback().currentAction(), "sleep");
}

}  // namespace
}  // namespace nimbet
