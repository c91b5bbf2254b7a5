// The context menu: its exact items for a few pets and states, and what
// each command does.

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <set>

#include "base/texts.h"
#include "platform/files.h"
#include "player/player_mode.h"
#include "shell/settings.h"
#include "support/pet_window_rig.h"

namespace nimbet {

void PrintTo(const MenuItem& item, std::ostream* os) {
  *os << "{" << item.id << ", \"" << item.label << "\", " << item.flags;
  if (!item.submenu.empty()) {
    *os << ", [";
    for (const MenuItem& sub : item.submenu) PrintTo(sub, os);
    *os << "]";
  }
  *os << "}";
}

namespace {

using namespace menu_flag;

MenuModel sizeMenu(unsigned checkedId) {
  MenuModel m = {{20, "小（70%）", plain, {}}, {21, "适中（85%）", plain, {}}, {22, "大（100%）", plain, {}},
                 {23, "特大（120%）", plain, {}}};
  for (MenuItem& item : m) {
    if (item.id == checkedId) item.flags = checked;
  }
  return m;
}

TEST(Menu, ExactItemsForAShownPet) {
  PetWindowRig rig({{"idle", 2, 8, true}, {"walk", 2, 8, true}});
  const MenuModel expected = {
      {0, "可用动作（2）", grayed, {}},
      {100, "待机眨眼", plain, {}},
      {101, "桌面散步", plain, {}},
      menuSeparator(),
      // No "收回桌宠" in folder mode: without a tray icon nothing would bring
      // the pet back.
      {5, "隐藏 1 小时（自动回来）", plain, {}},
      {6, "安静模式", plain, {}},
      {0, "桌宠大小", popup, sizeMenu(22)},
      menuSeparator(),
      {4, "退出桌宠", plain, {}},
  };
  EXPECT_EQ(rig.petWindow->buildMenu().model, expected);
}

TEST(Menu, ExactItemsForAHiddenQuietPet) {
  PetWindowRig rig({{"idle", 2, 8, true}, {"sleep", 2, 8, true}, {"hug", 2, 8}});
  rig.petWindow->hideUntilRestored();
  rig.petWindow->toggleQuietMode();
  testing::internal::CaptureStderr();
  rig.petWindow->setDisplayScale(0.85);
  testing::internal::GetCapturedStderr();
  const MenuModel expected = {
      {13, "显示桌宠", plain, {}},
      menuSeparator(),
      {0, "可用动作（3）", grayed, {}},
      {100, "待机眨眼", plain, {}},
      {101, "呼呼大睡", plain, {}},
      {102, "抱抱", plain, {}},
      menuSeparator(),
      {6, "安静模式", checked, {}},
      {0, "桌宠大小", popup, sizeMenu(21)},
      menuSeparator(),
      {4, "退出桌宠", plain, {}},
  };
  EXPECT_EQ(rig.petWindow->buildMenu().model, expected);
}

TEST(Menu, SizeIsCheckedWithinAThousandth) {
  PetWindowRig rig({{"idle", 2, 8, true}});
  struct Case {
    double scale;
    unsigned checkedId;
  };
  // Every scale the pet takes is snapped to the table, so the check holds
  // for any scale asked for.
  for (const Case& c : {Case{0.7, 20}, Case{1.2, 23}, Case{0.8505, 21}, Case{0.852, 21}, Case{1.0, 22}}) {
    testing::internal::CaptureStderr();
    rig.petWindow->setDisplayScale(c.scale);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(rig.petWindow->buildMenu().model[5].submenu, sizeMenu(c.checkedId)) << c.scale;
  }
}

TEST(Menu, CustomActionsAfterTheStandardOnesSortedByLabel) {
  PetWindowRig rig({{"idle", 2, 8, true},
              {"custom-wave", 1},
              {"custom-jump", 1},
              {"zz", 1, 8, false, false, " \u3000跳舞 "},
              {"abc", 1},
              {"react", 1},
              {"spin", 1, 8, false, false, "  "}});
  const std::vector<MenuAction> actions = rig.petWindow->buildMenu().actions;
  ASSERT_EQ(actions.size(), 7u);
  EXPECT_EQ(actions[0], (MenuAction{"idle", "待机眨眼"}));
  EXPECT_EQ(actions[1], (MenuAction{"react", "点击互动"}));
  // Byte order: ASCII before the CJK labels, 自 (E8 87 AA) before 跳 (E8 B7 B3).
  EXPECT_EQ(actions[2], (MenuAction{"abc", "abc"}));
  EXPECT_EQ(actions[3], (MenuAction{"spin", "spin"}));
  EXPECT_EQ(actions[4].label, "自定义动作");
  EXPECT_EQ(actions[5].label, "自定义动作");
  EXPECT_NE(actions[4].name, actions[5].name);
  EXPECT_TRUE(actions[4].name == "custom-wave" || actions[4].name == "custom-jump");
  EXPECT_TRUE(actions[5].name == "custom-wave" || actions[5].name == "custom-jump");
  EXPECT_EQ(actions[6], (MenuAction{"zz", "跳舞"}));
  const MenuModel model = rig.petWindow->buildMenu().model;
  EXPECT_EQ(model[0].label, "可用动作（7）");
  EXPECT_EQ(model[7], (MenuItem{106, "跳舞", plain, {}}));

  // Without a readable manifest the names stand in.
  std::filesystem::remove(std::filesystem::path(rig.dir.path()) / "manifest.json");
  testing::internal::CaptureStderr();
  const std::vector<MenuAction> fallback = rig.petWindow->buildMenu().actions;
  testing::internal::GetCapturedStderr();
  ASSERT_EQ(fallback.size(), 7u);
  EXPECT_EQ(fallback[4], (MenuAction{"zz", "zz"}));
  EXPECT_EQ(fallback[5].label, "自定义动作");
  EXPECT_EQ(fallback[6].label, "自定义动作");
}

// The labels are looked up when the menu is built, and the sizes' percent
// signs come out single in either language.
TEST(Menu, LabelsInEnglish) {
  PetWindowRig rig({{"idle", 2, 8, true}, {"custom-wave", 1}});
  setLanguage(Language::english);
  const MenuModel model = rig.petWindow->buildMenu().model;
  setLanguage(Language::chinese);
  ASSERT_EQ(model.size(), 9u);
  EXPECT_EQ(model[0].label, "Actions (2)");
  EXPECT_EQ(model[1].label, "Idle and blink");
  EXPECT_EQ(model[2].label, "Custom action");
  ASSERT_EQ(model[6].submenu.size(), 4u);
  EXPECT_EQ(model[6].submenu[0].label, "Small (70%)");
  EXPECT_EQ(model[6].submenu[3].label, "Extra large (120%)");
  EXPECT_EQ(rig.petWindow->buildMenu().model[6].submenu[0].label, "小（70%）");
}

// --- Commands, chosen through the menu as the user would.

struct MenuRig : PetWindowRig {
  explicit MenuRig(Mode* mode = nullptr) : PetWindowRig(standardRigPet(), RigOptions{.mode = mode}) {
    sim.setCursor(Point{1040, 630});
  }
  // Opens the menu with a right click on the pet and chooses `id`.
  void choose(unsigned id) {
    sim.menuAnswers.push_back(id);
    sim.send(wm::rButtonUp);
  }
  // The menu id of an action as the menu lists it.
  unsigned actionId(std::string_view name) {
    const std::vector<MenuAction> actions = petWindow->buildMenu().actions;
    for (std::size_t i = 0; i < actions.size(); ++i) {
      if (actions[i].name == name) return menu_id::firstAction + static_cast<unsigned>(i);
    }
    ADD_FAILURE() << name;
    return 0;
  }
  std::string settingsFile() {
    Result<std::string> bytes = readFile(dir.path() + "/settings.json");
    return bytes.ok() ? bytes.value() : "";
  }
};

TEST(MenuCommands, MenuOpensAtThePointer) {
  MenuRig rig;
  rig.choose(0);
  ASSERT_EQ(rig.sim.menus.size(), 1u);
  EXPECT_EQ(rig.sim.menus[0].at, (Point{1040, 630}));
}

TEST(MenuCommands, ExitDestroysTheWindow) {
  MenuRig rig;
  rig.choose(menu_id::exit);
  EXPECT_TRUE(rig.sim.windowDestroyed);
  EXPECT_TRUE(rig.sim.quitPosted);
}

TEST(MenuCommands, QuietModeIsToggledAndSavedBesideThePet) {
  MenuRig rig;
  rig.choose(menu_id::quietMode);
  EXPECT_TRUE(rig.petWindow->quietMode());
  EXPECT_EQ(rig.settingsFile(), encodeSettings({"", true, 1.0}));
  EXPECT_NE(rig.settingsFile().find("\"quietMode\": true"), std::string::npos);
  rig.choose(menu_id::quietMode);
  EXPECT_FALSE(rig.petWindow->quietMode());
  EXPECT_EQ(rig.settingsFile(), encodeSettings({"", false, 1.0}));
  // A settings file that cannot be written only changes this run.
  std::filesystem::remove(std::filesystem::path(rig.dir.path()) / "settings.json");
  std::filesystem::create_directory(std::filesystem::path(rig.dir.path()) / "settings.json");
  rig.choose(menu_id::quietMode);
  EXPECT_TRUE(rig.petWindow->quietMode());
  EXPECT_TRUE(rig.session.boxes.empty());
}

TEST(MenuCommands, HideForAnHourComesBackByItself) {
  MenuRig rig;
  rig.choose(menu_id::hideForHour);
  EXPECT_TRUE(rig.petWindow->hidden());
  EXPECT_FALSE(rig.sim.windowVisible);
  ASSERT_TRUE(rig.sim.timers.contains(3));
  EXPECT_EQ(rig.sim.timers.at(3).period, 3'600'000u);
  // While hidden the menu offers to show the pet and nothing to hide it.
  const MenuModel hiddenMenu = rig.petWindow->buildMenu().model;
  EXPECT_EQ(hiddenMenu[0], (MenuItem{13, "显示桌宠", plain, {}}));
  for (const MenuItem& item : hiddenMenu) EXPECT_TRUE(item.id != 5 && item.id != 14) << item.label;
  rig.sim.advanceMs(1000);
  rig.choose(menu_id::hideForHour);  // already hidden: the timer is not re-armed
  rig.sim.advanceMs(3'598'999);
  EXPECT_TRUE(rig.petWindow->hidden());
  rig.sim.advanceMs(1);
  EXPECT_FALSE(rig.petWindow->hidden());
  EXPECT_TRUE(rig.sim.windowVisible);
  EXPECT_FALSE(rig.sim.timers.contains(3));  // it fires once
}

TEST(MenuCommands, HideForAnHourDoesNothingWithoutItsTimer) {
  MenuRig rig;
  rig.sim.failTimers(1);
  rig.choose(menu_id::hideForHour);
  EXPECT_FALSE(rig.petWindow->hidden());
  EXPECT_TRUE(rig.sim.windowVisible);
  EXPECT_FALSE(rig.sim.timers.contains(3));
}

TEST(MenuCommands, ShowingEarlierCancelsTheHourTimer) {
  for (bool fromTray : {false, true}) {
    SCOPED_TRACE(fromTray ? "tray" : "menu");
    MenuRig rig;
    rig.choose(menu_id::hideForHour);
    rig.sim.advanceMs(60'000);
    if (fromTray) {
      rig.sim.send(wm::trayCallback, 0, wm::lButtonUp);
    } else {
      rig.choose(menu_id::show);
    }
    EXPECT_FALSE(rig.petWindow->hidden());
    EXPECT_TRUE(rig.sim.windowVisible);
    EXPECT_FALSE(rig.sim.timers.contains(3));
  }
}

TEST(MenuCommands, HideUntilRestored) {
  TempDir data;
  // Its link runner is never used here: a desktop of its own does.
  SimDesktop unused;
  SimSession unusedSession;
  PlayerMode player(unused, unusedSession, playerPaths(data.path()), {});
  MenuRig rig(&player);
  rig.sim.setCursor(Point{1040, 630});
  rig.petWindow->petting().updatePetted(rig.playback().now(), false);
  ASSERT_TRUE(rig.petWindow->petting().hoverKnown());
  rig.choose(menu_id::hideUntilRestored);
  EXPECT_TRUE(rig.petWindow->hidden());
  EXPECT_FALSE(rig.sim.windowVisible);
  EXPECT_FALSE(rig.petWindow->petting().hoverKnown());
  EXPECT_FALSE(rig.sim.timers.contains(3));
  rig.sim.advanceMs(2 * 3'600'000);
  EXPECT_TRUE(rig.petWindow->hidden());
  rig.choose(menu_id::show);
  EXPECT_FALSE(rig.petWindow->hidden());
  EXPECT_TRUE(rig.sim.windowVisible);
}

TEST(MenuCommands, SizeChangeReloadsKeepsTheBottomCentreAndSaves) {
  MenuRig rig;
  std::set<BitmapHandle> oldBitmaps;
  for (const auto& [k, v] : rig.sim.bitmaps) oldBitmaps.insert(k);
  rig.choose(22);  // the current size: nothing happens
  EXPECT_TRUE(rig.sim.deletedBitmaps.empty());
  EXPECT_EQ(rig.sim.bitmaps.size(), oldBitmaps.size());
  EXPECT_EQ(rig.settingsFile(), "");

  testing::internal::CaptureStderr();
  rig.choose(20);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(rig.petWindow->displayScale(), 0.7);
  EXPECT_EQ(rig.playback().width(), 70);
  EXPECT_EQ(rig.playback().height(), 56);
  // 100 x 80 at (1000, 600) becomes 70 x 56 with the same bottom edge and centre.
  EXPECT_EQ(rig.sim.window, (Rect{1015, 624, 1085, 680}));
  EXPECT_EQ(rig.sim.deletedBitmaps.size(), oldBitmaps.size());
  for (const auto& [k, v] : rig.sim.bitmaps) EXPECT_FALSE(oldBitmaps.contains(k));
  EXPECT_EQ(rig.lastPushed(), rig.frame("idle", 0));
  EXPECT_EQ(rig.sim.bitmaps.at(rig.lastPushed()).width, 70);
  EXPECT_EQ(rig.settingsFile(), encodeSettings({"", false, 0.7}));
}

TEST(MenuCommands, SizeChangeThatCannotLoadKeepsEverything) {
  MenuRig rig;
  std::set<BitmapHandle> before;
  for (const auto& [k, v] : rig.sim.bitmaps) before.insert(k);
  std::filesystem::remove(std::filesystem::path(rig.dir.path()) / "frames" / "hug_3.png");
  testing::internal::CaptureStderr();
  rig.choose(23);
  testing::internal::GetCapturedStderr();
  ASSERT_EQ(rig.session.boxes.size(), 1u);
  EXPECT_EQ(rig.session.boxes[0].owner, Owner::petWindow);
  EXPECT_EQ(rig.session.boxes[0].title, "调整大小失败");
  EXPECT_EQ(rig.session.boxes[0].text, "缺少或损坏的动画帧: frames/hug_3.png");
  EXPECT_EQ(rig.session.boxes[0].flags, 16u);
  EXPECT_EQ(rig.petWindow->displayScale(), 1.0);
  // The pet's own frames stay; whatever the failed load made is gone.
  std::set<BitmapHandle> after;
  for (const auto& [k, v] : rig.sim.bitmaps) after.insert(k);
  EXPECT_EQ(after, before);
  EXPECT_EQ(rig.sim.window, (Rect{1000, 600, 1100, 680}));
  EXPECT_EQ(rig.settingsFile(), "");
}

TEST(MenuCommands, ActionsFromTheMenu) {
  {
    MenuRig rig;  // a sleep from the menu is a forced, timed sleep
    rig.petWindow->play("walk", true);
    rig.choose(rig.actionId("sleep"));
    EXPECT_EQ(rig.playback().currentAction(), "sleep");
    EXPECT_EQ(rig.playback().actionEndsAt(), rig.playback().now() + 6500 * kMillisecond);
  }
  {
    MenuRig rig;  // the held pick-up pose comes down after 1.5 s
    rig.sim.setTimer(1, 16);
    rig.choose(rig.actionId("pickup"));
    EXPECT_EQ(rig.playback().currentAction(), "pickup");
    EXPECT_EQ(rig.playback().actionEndsAt(), rig.playback().now() + 1500 * kMillisecond);
    rig.sim.advanceMs(1490);
    EXPECT_EQ(rig.playback().currentAction(), "pickup");
    rig.sim.advanceMs(20);
    EXPECT_EQ(rig.playback().currentAction(), "idle");
  }
  {
    MenuRig rig;  // a walk from the menu starts even during the cool-down
    rig.petWindow->play("react", true);
    rig.petWindow->play("idle");  // the cool-down after an action
    rig.choose(rig.actionId("walk"));
    EXPECT_EQ(rig.playback().currentAction(), "walk");
    EXPECT_TRUE(rig.petWindow->walk().walking());
  }
  {
    MenuRig rig;  // anything else is a forced play; idle from the menu starts a quarter in
    rig.petWindow->play("sleep", true);
    rig.choose(rig.actionId("hug"));
    EXPECT_EQ(rig.playback().currentAction(), "hug");
    rig.choose(rig.actionId("idle"));
    EXPECT_EQ(rig.playback().currentAction(), "idle");
    EXPECT_EQ(rig.playback().frameIndex(), 2u);
  }
}

TEST(MenuCommands, TheListSeenIsTheListUsed) {
  MenuRig rig;
  const MenuPlan plan = rig.petWindow->buildMenu();
  const unsigned hug = rig.actionId("hug");
  // The pet changes between showing and choosing (another pet without
  // "kiss"): the id still means "hug", although a list built now would put
  // "hoist" there.
  AnimationSet withoutKiss = rig.load(rig.dir.path());
  withoutKiss.sequences.erase("kiss");
  rig.petWindow->replacePet("", rig.dir.path(), std::move(withoutKiss));
  EXPECT_EQ(rig.actionId("hoist"), hug);
  rig.petWindow->runMenuCommand(hug, plan);
  EXPECT_EQ(rig.playback().currentAction(), "hug");
  // An action the pet no longer has does nothing; ids past the list neither.
  AnimationSet withoutHoist = rig.load(rig.dir.path());
  withoutHoist.sequences.erase("hoist");
  rig.petWindow->replacePet("", rig.dir.path(), std::move(withoutHoist));
  rig.petWindow->play("hug", true);
  rig.petWindow->runMenuCommand(hug + 1, plan);
  rig.petWindow->runMenuCommand(menu_id::firstAction + static_cast<unsigned>(plan.actions.size()), plan);
  EXPECT_EQ(rig.playback().currentAction(), "hug");
}

TEST(MenuCommands, DismissedUnknownAndPlayerModeIdsDoNothingInFolderMode) {
  MenuRig rig;
  for (unsigned id : {0u, 1u, 11u, 12u, 15u, 16u, 17u, 18u, 19u, 24u, 99u, 999u, 1000u, 1001u}) {
    rig.choose(id);
  }
  EXPECT_EQ(rig.sim.menus.size(), 14u);
  EXPECT_EQ(rig.playback().currentAction(), "idle");
  EXPECT_FALSE(rig.petWindow->hidden());
  EXPECT_FALSE(rig.petWindow->quietMode());
  EXPECT_FALSE(rig.sim.windowDestroyed);
  EXPECT_TRUE(rig.session.boxes.empty());
  EXPECT_EQ(rig.settingsFile(), "");
}

}  // namespace
}  // namespace nimbet
