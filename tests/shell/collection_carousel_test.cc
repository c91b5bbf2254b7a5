#include "shell/collection_carousel.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "behavior/timers.h"
#include "link/link_state.h"
#include "support/player_rig.h"

namespace nimbet {
namespace {

namespace fs = std::filesystem;

// A library of pets p1..p3 playing p1, linked to the account pets a1..a3;
// the account's collection also lists a4 and a5, which are not installed.
struct CarouselRig : PlayerRig {
  CarouselRig() : PlayerRig({{"p1", "One"}, {"p2", "Two"}, {"p3", "Three"}}, "p1", Options{.startupPairCodes = {}}) {
    std::vector<petLinkState> links;
    for (const char* n : {"1", "2", "3"}) {
      links.push_back(
          {std::string("a") + n, "https://api.example", std::string("p") + n, "h", {{"manifest.json", "h"}}});
    }
    EXPECT_FALSE(writeLinkStates(paths.dataDir, links));
  }
  static accountCollection collection(const std::string& title, const std::vector<std::string>& items) {
    accountCollection c{"c-" + title, title, "", 0, {}};
    for (const std::string& id : items) c.Items.push_back({id, id, 0});
    return c;
  }
  void start(const accountCollection& c) { mode->startCollectionCarousel(*app, c); }
  std::vector<std::string> shownAfterTicks(int ticks) {
    std::vector<std::string> shown;
    for (int i = 0; i < ticks; ++i) {
      sim.advanceMs(timer::carouselPeriodMs);
      shown.push_back(app->activePetID());
    }
    return shown;
  }
};

TEST(CollectionCarousel, CyclesTheInstalledPetsInTheCollectionsOrder) {
  CarouselRig rig;
  // Five listed, the third twice; a4 and a5 are not on this computer.
  rig.start(CarouselRig::collection("Five", {"a3", "a4", "a1", "a5", "a3"}));
  EXPECT_EQ(rig.mode->carousel().petIDs(), (std::vector<std::string>{"p3", "p1", "p3"}));
  EXPECT_EQ(rig.app->activePetID(), "p3");
  ASSERT_EQ(rig.session.boxes.size(), 1u);
  EXPECT_EQ(rig.session.boxes[0].title, "主题集合");
  EXPECT_EQ(rig.session.boxes[0].text, "已设置“Five”为当前桌宠集合。");
  EXPECT_EQ(rig.sim.timers.at(timer::carousel).period, 15000u);
  EXPECT_EQ(rig.shownAfterTicks(4), (std::vector<std::string>{"p1", "p3", "p3", "p1"}));
  // Each switch is remembered, so the next start plays the pet shown last.
  EXPECT_NE(rig.settings().find("\"activePetId\": \"p1\""), std::string::npos);
  // A pet deleted since is skipped without a word.
  fs::remove_all(rig.paths.petsDir + "/p3");
  EXPECT_EQ(rig.shownAfterTicks(2), (std::vector<std::string>{"p1", "p1"}));
  EXPECT_EQ(rig.session.boxes.size(), 1u);
}

TEST(CollectionCarousel, OnePetNeverSwitchesAndNoneInstalledKeepsTheRunningOne) {
  CarouselRig rig;
  rig.start(CarouselRig::collection("Solo", {"a2"}));
  EXPECT_TRUE(rig.sim.timers.contains(timer::carousel));
  EXPECT_EQ(rig.shownAfterTicks(2), (std::vector<std::string>{"p2", "p2"}));
  const std::size_t pushes = rig.sim.pushCount;
  rig.start(CarouselRig::collection("Away", {"a4", "a5"}));
  EXPECT_EQ(rig.session.boxes.back().text, "集合里暂时没有已经安装的桌宠。");
  EXPECT_EQ(rig.session.boxes.back().flags, mb::iconWarning);
  EXPECT_EQ(rig.mode->carousel().title(), "Solo");
  EXPECT_GE(rig.sim.pushCount, pushes);
}

TEST(CollectionCarousel, CancellingTellsOnceAndPickingAPetStopsSilently) {
  CarouselRig rig;
  rig.start(CarouselRig::collection("Duo", {"a1", "a2"}));
  rig.session.boxes.clear();
  rig.choose(menu_id::stopCollection);
  EXPECT_FALSE(rig.mode->carousel().running());
  EXPECT_FALSE(rig.sim.timers.contains(timer::carousel));
  ASSERT_EQ(rig.session.boxes.size(), 1u);
  EXPECT_EQ(rig.session.boxes[0].text, "已取消当前桌宠集合。");
  rig.mode->stopCollectionCarousel(*rig.app, true);  // nothing runs: nothing to say
  EXPECT_EQ(rig.session.boxes.size(), 1u);
  // The menu offers the cancel entry only while one runs.
  auto hasCancel = [&] {
    const MenuPlan plan = rig.app->buildMenu();
    for (const MenuItem& item : rig.petsMenu(plan).submenu) {
      if (item.id == menu_id::stopCollection) return true;
    }
    return false;
  };
  EXPECT_FALSE(hasCancel());

  rig.start(CarouselRig::collection("Duo", {"a1", "a2"}));
  EXPECT_TRUE(hasCancel());
  rig.session.boxes.clear();
  // "Three" is the third pet of the name-ordered list: One, Three, Two.
  rig.choose(menu_id::firstPet + 1);
  EXPECT_EQ(rig.app->activePetID(), "p3");
  EXPECT_FALSE(rig.mode->carousel().running());
  EXPECT_TRUE(rig.session.boxes.empty());
  // Quitting stops it without a word too.
  rig.start(CarouselRig::collection("Duo", {"a1", "a2"}));
  rig.session.boxes.clear();
  rig.sim.destroyWindow();
  EXPECT_FALSE(rig.sim.timers.contains(timer::carousel));
  EXPECT_TRUE(rig.session.boxes.empty());
}

TEST(CollectionCarousel, AFirstPetThatCannotPlayStallsIt) {
  CarouselRig rig;
  fs::remove_all(rig.paths.petsDir + "/p2/frames");
  rig.start(CarouselRig::collection("Broken", {"a2", "a1"}));
  ASSERT_EQ(rig.session.boxes.size(), 1u);
  EXPECT_EQ(rig.session.boxes[0].flags, mb::iconError);
  EXPECT_TRUE(rig.mode->carousel().running());
  EXPECT_FALSE(rig.sim.timers.contains(timer::carousel));
  EXPECT_EQ(rig.app->activePetID(), "p1");
}

TEST(CollectionCarousel, ItWaitsWhileABoxIsOpenAndWarnsOfAnUnsavedChoiceOnce) {
  CarouselRig rig;
  rig.start(CarouselRig::collection("Trio", {"a1", "a2", "a3"}));
  // A box is open for a minute: no switch happens beneath it.
  rig.session.onMessageBox = [&](const SimSession::Box&) {
    rig.sim.advanceMs(60'000);
    return mb::idOk;
  };
  showMessage(rig.session, Owner::petWindow, "Nimbet", "…", mb::iconInformation);
  EXPECT_EQ(rig.app->activePetID(), "p1");
  rig.session.onMessageBox = nullptr;

  // settings.json cannot be replaced: one warning for the whole run.
  fs::remove(rig.paths.dataDir + "/settings.json");
  fs::create_directories(rig.paths.dataDir + "/settings.json/x");
  rig.session.boxes.clear();
  EXPECT_EQ(rig.shownAfterTicks(3), (std::vector<std::string>{"p2", "p3", "p1"}));
  ASSERT_EQ(rig.session.boxes.size(), 1u);
  EXPECT_EQ(rig.session.boxes[0].text, "宠物已切换，但无法保存当前选择。");
}

}  // namespace
}  // namespace nimbet
