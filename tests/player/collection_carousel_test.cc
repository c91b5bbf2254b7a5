#include "player/collection_carousel.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "link/link_state.h"
#include "platform/files.h"
#include "player/player_ids.h"
#include "support/fake_pet_host.h"
#include "support/player_rig.h"
#include "support/temp_dir.h"

namespace nimbet {
namespace {

namespace fs = std::filesystem;

// A library of pets p1..p3 playing p1, linked to the account pets a1..a3;
// the account's collection also lists a4 and a5, which are not installed.
void linkThreePets(const PlayerPaths& paths) {
  std::vector<petLinkState> links;
  for (const char* n : {"1", "2", "3"}) {
    links.push_back({std::string("a") + n, "https://api.example", std::string("p") + n, "h", {{"manifest.json", "h"}}});
  }
  EXPECT_FALSE(writeLinkStates(paths.dataDir, links));
}

accountCollection collection(const std::string& title, const std::vector<std::string>& items) {
  accountCollection c{"c-" + title, title, "", 0, {}};
  for (const std::string& id : items) c.Items.push_back({id, id, 0});
  return c;
}

// The library and player mode without a pet window: the carousel's steps
// are fired by hand.
struct CarouselHost {
  CarouselHost() : paths(playerPaths(data.path())), host(paths.dataDir) {
    fs::create_directories(paths.petsDir);
    for (const PlayerRig::Pet& pet : std::vector<PlayerRig::Pet>{{"p1", "One"}, {"p2", "Two"}, {"p3", "Three"}}) {
      PlayerRig::writePet(paths.petsDir, pet);
    }
    linkThreePets(paths);
    host.play("p1", paths.petsDir + "/p1");
  }
  void start(const accountCollection& c) { mode.startCollectionCarousel(host, c); }
  std::vector<std::string> shownAfterTicks(int ticks) {
    std::vector<std::string> shown;
    for (int i = 0; i < ticks; ++i) {
      (void)host.fire(mode, timer::carousel);
      shown.push_back(host.activePetID());
    }
    return shown;
  }
  std::string settings() {
    Result<std::string> bytes = readFile(paths.dataDir + "/settings.json");
    return bytes.ok() ? bytes.value() : "";
  }

  TempDir data;
  PlayerPaths paths;
  FakePetHost host;
  PlayerMode mode{host.frames, host.boxes, paths, {}, WorkThreads::caller};
};

// The same on screen, for what goes through the menu and the window.
struct CarouselRig : PlayerRig {
  CarouselRig() : PlayerRig({{"p1", "One"}, {"p2", "Two"}, {"p3", "Three"}}, "p1", Options{.startupPairCodes = {}}) {
    linkThreePets(paths);
  }
  void start(const accountCollection& c) { mode->startCollectionCarousel(*petWindow, c); }
};

TEST(CollectionCarousel, CyclesTheInstalledPetsInTheCollectionsOrder) {
  CarouselHost rig;
  // Five listed, the third twice; a4 and a5 are not on this computer.
  rig.start(collection("Five", {"a3", "a4", "a1", "a5", "a3"}));
  EXPECT_EQ(rig.mode.carousel().petIDs(), (std::vector<std::string>{"p3", "p1", "p3"}));
  EXPECT_EQ(rig.host.activePetID(), "p3");
  ASSERT_EQ(rig.host.boxes.boxes.size(), 1u);
  EXPECT_EQ(rig.host.boxes.boxes[0].title, "主题集合");
  EXPECT_EQ(rig.host.boxes.boxes[0].text, "已设置“Five”为当前桌宠集合。");
  EXPECT_EQ(rig.host.timers.at(timer::carousel), 15000u);
  EXPECT_EQ(rig.shownAfterTicks(4), (std::vector<std::string>{"p1", "p3", "p3", "p1"}));
  // Each switch is remembered, so the next start plays the pet shown last.
  EXPECT_NE(rig.settings().find("\"activePetId\": \"p1\""), std::string::npos);
  // A pet deleted since is skipped without a word.
  fs::remove_all(rig.paths.petsDir + "/p3");
  EXPECT_EQ(rig.shownAfterTicks(2), (std::vector<std::string>{"p1", "p1"}));
  EXPECT_EQ(rig.host.boxes.boxes.size(), 1u);
}

TEST(CollectionCarousel, OnePetNeverSwitchesAndNoneInstalledKeepsTheRunningOne) {
  CarouselHost rig;
  rig.start(collection("Solo", {"a2"}));
  EXPECT_TRUE(rig.host.timers.contains(timer::carousel));
  EXPECT_EQ(rig.shownAfterTicks(2), (std::vector<std::string>{"p2", "p2"}));
  const std::size_t shown = rig.host.shown.size();
  rig.start(collection("Away", {"a4", "a5"}));
  EXPECT_EQ(rig.host.boxes.boxes.back().text, "集合里暂时没有已经安装的桌宠。");
  EXPECT_EQ(rig.host.boxes.boxes.back().flags, mb::iconWarning);
  EXPECT_EQ(rig.mode.carousel().title(), "Solo");
  EXPECT_EQ(rig.host.shown.size(), shown);
}

TEST(CollectionCarousel, CancellingTellsOnceAndPickingAPetStopsSilently) {
  CarouselRig rig;
  rig.start(collection("Duo", {"a1", "a2"}));
  rig.session.boxes.clear();
  rig.choose(menu_id::stopCollection);
  EXPECT_FALSE(rig.mode->carousel().running());
  EXPECT_FALSE(rig.sim.timers.contains(timer::carousel));
  ASSERT_EQ(rig.session.boxes.size(), 1u);
  EXPECT_EQ(rig.session.boxes[0].text, "已取消当前桌宠集合。");
  rig.mode->stopCollectionCarousel(*rig.petWindow, true);  // nothing runs: nothing to say
  EXPECT_EQ(rig.session.boxes.size(), 1u);
  // The menu offers the cancel entry only while one runs.
  auto hasCancel = [&] {
    const MenuPlan plan = rig.petWindow->buildMenu();
    for (const MenuItem& item : rig.petsMenu(plan).submenu) {
      if (item.id == menu_id::stopCollection) return true;
    }
    return false;
  };
  EXPECT_FALSE(hasCancel());

  rig.start(collection("Duo", {"a1", "a2"}));
  EXPECT_TRUE(hasCancel());
  rig.session.boxes.clear();
  // "Three" is the third pet of the name-ordered list: One, Three, Two.
  rig.choose(menu_id::firstPet + 1);
  EXPECT_EQ(rig.petWindow->activePetID(), "p3");
  EXPECT_FALSE(rig.mode->carousel().running());
  EXPECT_TRUE(rig.session.boxes.empty());
  // Quitting stops it without a word too.
  rig.start(collection("Duo", {"a1", "a2"}));
  rig.session.boxes.clear();
  rig.sim.destroyWindow();
  EXPECT_FALSE(rig.sim.timers.contains(timer::carousel));
  EXPECT_TRUE(rig.session.boxes.empty());
}

TEST(CollectionCarousel, AFirstPetThatCannotPlayStallsIt) {
  CarouselHost rig;
  fs::remove_all(rig.paths.petsDir + "/p2/frames");
  rig.start(collection("Broken", {"a2", "a1"}));
  ASSERT_EQ(rig.host.boxes.boxes.size(), 1u);
  EXPECT_EQ(rig.host.boxes.boxes[0].flags, mb::iconError);
  EXPECT_TRUE(rig.mode.carousel().running());
  EXPECT_FALSE(rig.host.timers.contains(timer::carousel));
  EXPECT_EQ(rig.host.activePetID(), "p1");
}

TEST(CollectionCarousel, ItWaitsWhileABoxIsOpenAndWarnsOfAnUnsavedChoiceOnce) {
  CarouselHost rig;
  rig.start(collection("Trio", {"a1", "a2", "a3"}));
  // A box is open while its steps come: no switch happens beneath it.
  rig.host.boxes.onMessageBox = [&](const SimSession::Box&) {
    for (int i = 0; i < 4; ++i) (void)rig.host.fire(rig.mode, timer::carousel);
    return mb::idOk;
  };
  showMessage(rig.host.boxes, Owner::petWindow, "Nimbet", "…", mb::iconInformation);
  EXPECT_EQ(rig.host.activePetID(), "p1");
  rig.host.boxes.onMessageBox = nullptr;

  // settings.json cannot be replaced: one warning for the whole run.
  fs::remove(rig.paths.dataDir + "/settings.json");
  fs::create_directories(rig.paths.dataDir + "/settings.json/x");
  rig.host.boxes.boxes.clear();
  EXPECT_EQ(rig.shownAfterTicks(3), (std::vector<std::string>{"p2", "p3", "p1"}));
  ASSERT_EQ(rig.host.boxes.boxes.size(), 1u);
  EXPECT_EQ(rig.host.boxes.boxes[0].text, "宠物已切换，但无法保存当前选择。");
}

}  // namespace
}  // namespace nimbet
