/*
 * Tests player mode's pet menu and what its entries do, on a PlayerRig that holds a pet library, a
 * pet window and a simulated session. Each test picks entries with rig.choose or sends simulated
 * messages, then checks the active pet, the files under the data folder, settings.json, and the
 * boxes, prompts and URLs the session recorded. Where NIMBET_API_BASE points at a local port
 * nobody listens on, the start-up pairing fails as offline, and its result waits among the posted
 * messages. Until deliverPosted hands it over, linkBusy stays true, which is how the busy cases
 * are reached.
 */
#include "player/player_ids.h"
#include "player/player_mode.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "account/spool.h"
#include "anim/display_scale.h"
#include "library/library.h"
#include "library/web_site.h"
#include "link/link_state.h"
#include "link/server_base.h"
#include "platform/files.h"
#include "shell/pet_window.h"
#include "shell/settings.h"
#include "support/pet_window_rig.h"
#include "support/player_rig.h"

namespace nimbet {
namespace {

namespace fs = std::filesystem;

// Short names for the flags the expected menu items carry.
constexpr unsigned plain = menu_flag::plain, grayed = menu_flag::grayed, checked = menu_flag::checked;

TEST(PlayerMenu, MyPetsListsTheLibraryWithTheActivePetChecked) {
  // The names are given out of order, in mixed case, and one is blank, so the check covers sorting
  // and the placeholder name.
  PlayerRig rig({{"p-b", "Bravo"}, {"p-a", "alpha"}, {"p-u", "  "}}, "p-b");
  const MenuPlan plan = rig.petWindow->buildMenu();
  // Player mode may hide the pet until the tray brings it back.
  EXPECT_TRUE(std::any_of(plan.model.begin(), plan.model.end(),
                          [](const MenuItem& i) { return i.id == menu_id::hideUntilRestored; }));
  const MenuItem& pets = rig.petsMenu(plan);
  EXPECT_EQ(pets.label, "我的宠物");
  // The fourth-last top-level entry is a separator.
  EXPECT_EQ(plan.model[plan.model.size() - 4], menuSeparator());
  // Pets come first as ids 1000, 1001, 1002 in case-insensitive name order (alpha, Bravo, then the
  // blank one shown as the unnamed label). A separator follows, then the fixed entries with ids
  // 15, 17, 16, 18, 11 and 12.
  const std::vector<MenuItem> expected = {
      {1000, "alpha", plain, {}},       {1001, "Bravo", checked, {}},
      {1002, "未命名宠物", plain, {}},  menuSeparator(),
      {15, "连接账号…", plain, {}},     {17, "从账号添加宠物…", plain, {}},
      {16, "检查宠物更新", grayed, {}},  // no pet is linked to the account
      {18, "主题集合…", plain, {}},     {11, "删除当前宠物", plain, {}},
      {12, "去生成新桌宠", plain, {}},
  };
  // Only the active pet, p-b, is checked.
  EXPECT_EQ(pets.submenu, expected);

  // A linked pet enables the update check.
  ASSERT_FALSE(
      writeLinkStates(rig.data.path(), {{"remote-1", "https://api.example", "p-a", "h", {{"manifest.json", "h1"}}}}));
  // Index 6 is the update check: three pets, the separator, then entries 15 and 17 come before it.
  EXPECT_EQ(rig.petsMenu(rig.petWindow->buildMenu()).submenu[6], (MenuItem{16, "检查宠物更新", plain, {}}));
}

TEST(PlayerMenu, AnEmptyLibraryAndNoActivePet) {
  PlayerRig rig({{"p1", "One"}}, "p1");
  // With the folder gone and no pet active, the list is one grayed placeholder with id 0 and no
  // separator, and delete is grayed.
  fs::remove_all(rig.data.path() + "/pets/p1");
  rig.petWindow->clearActivePet();
  const std::vector<MenuItem> expected = {
      {0, "（还没有宠物）", grayed, {}}, {15, "连接账号…", plain, {}}, {17, "从账号添加宠物…", plain, {}},
      {16, "检查宠物更新", grayed, {}},  {18, "主题集合…", plain, {}}, {11, "删除当前宠物", grayed, {}},
      {12, "去生成新桌宠", plain, {}},
  };
  EXPECT_EQ(rig.petsMenu(rig.petWindow->buildMenu()).submenu, expected);
}

TEST(PlayerMenu, SwitchingKeepsTheBottomCentreAndRemembersThePet) {
  // Big is 200 x 200 and Small is 150 x 100, so the switch changes the window's size.
  PlayerRig rig({{"p-big", "Big", 200, 200}, {"p-small", "Small", 150, 100}}, "p-big");
  rig.sim.window = {1000, 600, 1200, 800};
  rig.choose(1001);  // Small
  EXPECT_EQ(rig.petWindow->activePetID(), "p-small");
  // The bottom centre stays at (1100, 800): left = 1100 - 150/2 = 1025 and top = 800 - 100 = 700.
  EXPECT_EQ(rig.sim.window, (Rect{1025, 700, 1175, 800}));
  EXPECT_NE(rig.settings().find("\"activePetId\": \"p-small\""), std::string::npos) << rig.settings();
  EXPECT_TRUE(rig.session.boxes.empty());
}

TEST(PlayerMenu, ASwitchThatFailsKeepsThePetAndSaysWhy) {
  PlayerRig rig({{"p1", "One"}, {"p2", "Two"}}, "p1");
  // Without its frames, p2 cannot load.
  fs::remove_all(rig.data.path() + "/pets/p2/frames");
  // The failed load writes to stderr, which is captured only to keep the test output quiet.
  testing::internal::CaptureStderr();
  rig.choose(1001);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(rig.petWindow->activePetID(), "p1");
  ASSERT_EQ(rig.session.boxes.size(), 1u);
  EXPECT_EQ(rig.session.boxes[0].title, "切换失败");
  EXPECT_EQ(rig.session.boxes[0].flags, mb::iconError);
  // An empty settings text means nothing was written, so the failed choice is not remembered.
  EXPECT_EQ(rig.settings(), "");
}

TEST(PlayerMenu, ASwitchThatCannotBeSavedStands) {
  PlayerRig rig({{"p1", "One"}, {"p2", "Two"}}, "p1");
  // A folder with a child stands where settings.json would go, so the file cannot be replaced.
  fs::create_directories(rig.data.path() + "/settings.json/x");  // settings.json cannot be replaced
  rig.choose(1001);
  EXPECT_EQ(rig.petWindow->activePetID(), "p2");
  ASSERT_EQ(rig.session.boxes.size(), 1u);
  EXPECT_EQ(rig.session.boxes[0].title, "Nimbet");
  EXPECT_EQ(rig.session.boxes[0].text, "宠物已切换，但无法保存当前选择。");
  EXPECT_EQ(rig.session.boxes[0].flags, mb::iconWarning);
}

TEST(PlayerMenu, DeletingAsksFirstThenPlaysTheNextPet) {
  PlayerRig rig({{"p1", "One"}, {"p2", "Two"}}, "p1");
  ASSERT_FALSE(
      writeLinkStates(rig.data.path(), {{"remote-1", "https://api.example", "p1", "h", {{"manifest.json", "h1"}}}}));
  // Queued answers are used in order, one per box; this first one declines.
  rig.session.boxAnswers = {mb::idNo};
  rig.choose(menu_id::deletePet);
  ASSERT_EQ(rig.session.boxes.size(), 1u);
  EXPECT_EQ(rig.session.boxes[0].title, "删除宠物");
  EXPECT_EQ(rig.session.boxes[0].text, "确定删除“One”吗？\n\n宠物数据会从这台电脑移除。");
  EXPECT_EQ(rig.session.boxes[0].flags, mb::yesNoWarning);
  EXPECT_TRUE(fs::exists(rig.data.path() + "/pets/p1"));  // No changes nothing
  EXPECT_EQ(rig.petWindow->activePetID(), "p1");

  // A Yes removes the folder and p1's link record, then plays and saves the next pet.
  rig.session.boxAnswers = {mb::idYes};
  rig.choose(menu_id::deletePet);
  EXPECT_FALSE(fs::exists(rig.data.path() + "/pets/p1"));
  Result<std::string> linkState = readFile(rig.data.path() + "/link-state.json");
  ASSERT_TRUE(linkState.ok());
  EXPECT_EQ(linkState->find("remote-1"), std::string::npos) << linkState.value();  // its link record went too
  EXPECT_EQ(rig.petWindow->activePetID(), "p2");
  EXPECT_NE(rig.settings().find("\"activePetId\": \"p2\""), std::string::npos);
  // The confirmation is followed by one further box.
  EXPECT_EQ(rig.session.boxes.size(), 2u);
}

TEST(PlayerMenu, DeletingTheLastPetLeavesNoActivePetAndTheHint) {
  PlayerRig rig({{"p1", "One"}}, "p1");
  rig.session.boxAnswers = {mb::idYes};
  rig.choose(menu_id::deletePet);
  EXPECT_EQ(rig.petWindow->activePetID(), "");
  EXPECT_NE(rig.settings().find("\"activePetId\": \"\""), std::string::npos) << rig.settings();
  // Three boxes in order: the confirmation, the no-pet hint, and the account step. The account
  // step asks for a connection first and opens the pair prompt.
  ASSERT_EQ(rig.session.boxes.size(), 3u);
  EXPECT_EQ(rig.session.boxes[1].title, "还没有宠物入住");
  EXPECT_EQ(rig.session.boxes[1].text, noPetYetText(false));
  EXPECT_EQ(rig.session.boxes[1].flags, mb::iconInformation);
  EXPECT_FALSE(rig.sim.pushedFrames.empty());  // the last frames stay on screen
  // Then a pet is to come from the account: first the account itself.
  EXPECT_EQ(rig.session.boxes[2].title, "从账号添加宠物");
  EXPECT_EQ(rig.session.boxes[2].text, "请先连接账号");
  ASSERT_EQ(rig.session.prompts.size(), 1u);
  EXPECT_EQ(rig.session.prompts[0].prompt.title, "连接账号");

  // Nothing is loaded from the folder that went: a size is kept for the
  // next pet, and no action of the deleted pet is offered.
  const std::size_t boxes = rig.session.boxes.size();
  // The first size entry is chosen. The settings check shows it stores a display scale of 0.7 with
  // no box, although no pet is loaded.
  rig.choose(sizeMenu[0].id);
  EXPECT_EQ(rig.session.boxes.size(), boxes);
  EXPECT_NE(rig.settings().find("\"displayScale\": 0.7"), std::string::npos) << rig.settings();
  EXPECT_TRUE(rig.petWindow->buildMenu().actions.empty());
}

TEST(PlayerMenu, WhenNoOtherPetLoadsAfterADeleteTheUserIsToldWhy) {
  PlayerRig rig({{"p1", "One"}, {"p2", "Two"}}, "p1");
  // p2 cannot load, so nothing plays after p1 is deleted.
  fs::remove_all(rig.data.path() + "/pets/p2/frames");
  rig.session.boxAnswers = {mb::idYes};
  testing::internal::CaptureStderr();
  rig.choose(menu_id::deletePet);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(rig.petWindow->activePetID(), "");
  ASSERT_GE(rig.session.boxes.size(), 3u);
  EXPECT_EQ(rig.session.boxes[1].title, "宠物加载失败");
  EXPECT_TRUE(rig.session.boxes[1].text.starts_with("宠物库里的宠物都无法加载：")) << rig.session.boxes[1].text;
  // The failure text carries detail after its fixed prefix.
  EXPECT_GT(rig.session.boxes[1].text.size(), std::string("宠物库里的宠物都无法加载：").size());
  EXPECT_EQ(rig.session.boxes[2].title, "还没有宠物入住");
}

TEST(PlayerMenu, NoPetIsDeletedWhileATaskRuns) {
  setEnvironment("NIMBET_API_BASE", "http://127.0.0.1:9");  // nobody listens: offline
  PlayerRig rig({{"p1", "One"}, {"p2", "Two"}}, "p1");
  // The offline pairing keeps the link runner busy until its posted result is delivered.
  rig.mode->started(*rig.petWindow);  // the start-up code pairs; its result is not yet taken
  ASSERT_TRUE(rig.mode->linkBusy());
  const std::vector<MenuItem> items = rig.petsMenu(rig.petWindow->buildMenu()).submenu;
  const auto item = std::find_if(items.begin(), items.end(), [](const MenuItem& i) { return i.id == menu_id::deletePet; });
  ASSERT_NE(item, items.end());
  EXPECT_EQ(item->flags, grayed);
  // A menu opened before the task started still holds the item.
  rig.choose(menu_id::deletePet);
  EXPECT_TRUE(fs::exists(rig.data.path() + "/pets/p1"));
  EXPECT_EQ(rig.boxTitles(), (std::vector<std::string>{"Nimbet"}));
  EXPECT_EQ(rig.session.boxes[0].text, "正在处理上一个任务，请稍后再试。");
}

TEST(PlayerMenu, OnlyThePetAskedAboutIsDeleted) {
  PlayerRig rig({{"p1", "One"}, {"p2", "Two"}, {"p3", "Three"}}, "p1");
  // While the question is open, something else switches to p2.
  rig.session.onMessageBox = [&](const SimSession::Box& box) {
    if (box.title == "删除宠物") {
      // The switch happens while the confirmation is still open.
      rig.mode->activatePet(*rig.petWindow, "p2", PlayerMode::SaveWarning::always, [](Error e) { EXPECT_FALSE(e); });
    }
    return mb::idYes;
  };
  rig.choose(menu_id::deletePet);
  // The pet that was asked about, p1, is the one deleted, even though p2 became active in the
  // meantime.
  EXPECT_FALSE(fs::exists(rig.data.path() + "/pets/p1"));
  EXPECT_TRUE(fs::exists(rig.data.path() + "/pets/p2"));
  EXPECT_EQ(rig.petWindow->activePetID(), "p2");
}

TEST(PlayerMenu, TheCreatePageOpensInTheBrowser) {
  PlayerRig rig({{"p1", "One"}}, "p1");
  rig.choose(menu_id::openGenerationSite);
  ASSERT_EQ(rig.session.openedUrls.size(), 1u);
  EXPECT_EQ(rig.session.openedUrls[0].url, petCreationPageUrl());
  // The browser is opened on behalf of the pet window.
  EXPECT_EQ(rig.session.openedUrls[0].owner, Owner::petWindow);
}

TEST(PlayerMode, PairLinksOfTheSpoolWaitForTheRunningTaskAndComeOnce) {
  setEnvironment("NIMBET_API_BASE", "http://127.0.0.1:9");  // nobody listens: offline
  PlayerRig rig({{"p1", "One"}}, "p1");
  rig.mode->started(*rig.petWindow);  // the start-up code pairs; its result is not yet taken
  EXPECT_TRUE(rig.mode->linkBusy());
  ASSERT_FALSE(
      appendSpool(rig.mode->paths().spoolPath, {"nimlink://pair/EFGH-6789", "not a code", "nimlink://pair/ABCD2345"}));
  // Timer 2 reads the spool. Pair links lose their hyphen, and lines that are not pair links are
  // dropped.
  rig.sim.send(wm::timer, 2);
  EXPECT_EQ(rig.mode->pendingPairCodes(), (std::vector<std::string>{"EFGH6789", "ABCD2345"}));
  // Once read, the spool file is removed.
  EXPECT_FALSE(fs::exists(rig.mode->paths().spoolPath));
  ASSERT_FALSE(appendSpool(rig.mode->paths().spoolPath, {"nimlink://pair/efgh6789"}));
  // The same code in lower case is already waiting, so it is not queued again.
  rig.sim.send(wm::timer, 2);  // already waiting
  EXPECT_EQ(rig.mode->pendingPairCodes().size(), 2u);
  // The first result is applied; then the queue pairs as one task.
  rig.sim.deliverPosted();
  EXPECT_TRUE(rig.mode->pendingPairCodes().empty());
  EXPECT_FALSE(rig.mode->linkBusy());
  EXPECT_EQ(rig.boxTitles(), (std::vector<std::string>{"连接失败", "连接失败"}));
  EXPECT_EQ(rig.session.boxes[0].text, "网络不可用，稍后会自动重试");
  EXPECT_EQ(rig.session.boxes[0].flags, mb::iconError);
}

TEST(PlayerMode, TheTrayHidesAndShowsThePet) {
  PlayerRig rig({{"p1", "One"}}, "p1");
  rig.petWindow->start();
  // Starting the window adds one tray icon.
  EXPECT_EQ(rig.sim.trayCalls, (std::vector<TrayOperation>{TrayOperation::add}));
  EXPECT_EQ(rig.sim.windowTitle, "Nimbet");
  // Each left-button release on the tray icon toggles whether the pet is hidden.
  rig.sim.send(wm::trayCallback, 0, wm::lButtonUp);
  EXPECT_TRUE(rig.petWindow->hidden());
  rig.sim.send(wm::trayCallback, 0, wm::lButtonUp);
  EXPECT_FALSE(rig.petWindow->hidden());
}

}  // namespace
}  // namespace nimbet
