// Pet packs the user opens in player mode: dropped on the pet, or handed
// over through the spool by a second start, on the simulated desktop.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "account/spool.h"
#include "base/path.h"
#include "pets/pack_import.h"
#include "pets/pet_list.h"
#include "shell/pet_window.h"
#include "player/player_mode.h"
#include "support/pet_window_rig.h"
#include "support/folder_probe.h"
#include "support/pack_fixture.h"
#include "support/player_rig.h"
#include "support/temp_dir.h"
#include "support/zip_builder.h"

namespace nimbet {
namespace {

using fixture::ZipBuilder;

// Where the user keeps the packs they open.
struct Downloads {
  TempDir dir;
  // A pack of a one-frame pet (4 x 4 pixels).
  std::string pack(const std::string& file, std::string_view name, std::string_view characterID = "") {
    ZipBuilder zip;
    fixture::addSimplePet(zip, name, characterID);
    EXPECT_TRUE(zip.write(dir.sub(file)));
    return dir.sub(file);
  }
  std::string file(const std::string& name, std::string_view bytes) {
    dir.write(name, bytes);
    return dir.sub(name);
  }
};

// A player whose pet plays and whose link runner is idle (no start-up
// codes), started as the program starts it.
struct IdlePlayer {
  PlayerRig rig{{{"p1", "One"}}, "p1", PlayerRig::Options{.startupPairCodes = {}}};
  IdlePlayer() { rig.mode->started(*rig.petWindow); }
};

// The library pet installed under `name`.
std::string petNamed(const PlayerRig& rig, std::string_view name) {
  for (const petInfo& pet : listPets(rig.paths.petsDir)) {
    if (pet.name == name) return pet.id;
  }
  return "<none>";
}

TEST(PlayerPacks, ADroppedPackIsInstalledAndPlays) {
  IdlePlayer p;
  PlayerRig& rig = p.rig;
  Downloads d;
  const std::string pack = d.pack("zed.petpack", "Zed");
  ASSERT_TRUE(rig.sim.acceptsDroppedFiles);
  ASSERT_TRUE(rig.sim.dropFiles({pack}));
  EXPECT_TRUE(rig.sim.openDrops.empty());  // the drop was taken
  rig.sim.deliverPosted();  // the import's result

  const std::string id = petNamed(rig, "Zed");
  EXPECT_EQ(rig.petWindow->activePetID(), id);
  EXPECT_EQ(topLevel(rig.paths.petsDir).size(), 2u);
  // The 4 x 4 pet shows where the 100 x 80 one stood, on its bottom centre.
  EXPECT_EQ(rig.sim.window, (Rect{1048, 676, 1052, 680}));
  EXPECT_TRUE(rig.sim.windowVisible);
  EXPECT_NE(rig.settings().find("\"activePetId\": \"" + id + "\""), std::string::npos) << rig.settings();
  ASSERT_EQ(rig.session.boxes.size(), 1u);
  EXPECT_EQ(rig.session.boxes[0].owner, Owner::petWindow);
  EXPECT_EQ(rig.session.boxes[0].title, "Nimbet");
  EXPECT_EQ(rig.session.boxes[0].text, "“Zed”已添加。");
  EXPECT_EQ(rig.session.boxes[0].flags, mb::iconInformation);
  EXPECT_TRUE(fs::exists(pathFromUtf8(pack)));  // the user's file stays
}

TEST(PlayerPacks, DropsThatAddNothingSayWhyAndChangeNothing) {
  struct Case {
    std::string what;
    std::function<std::vector<std::string>(Downloads&)> drop;
    std::string text;
  };
  const Case cases[] = {
      {"not a zip", [](Downloads& d) { return std::vector<std::string>{d.file("bad.petpack", "not a zip")}; },
       "宠物包无法打开或已经损坏"},
      {"no manifest",
       [](Downloads& d) {
         ZipBuilder zip;
         zip.file("readme.txt", "no pet here");
         EXPECT_TRUE(zip.write(d.dir.sub("empty.PETPACK")));
         return std::vector<std::string>{d.dir.sub("empty.PETPACK")};
       },
       "找不到 manifest.json"},
      {"another kind of file", [](Downloads& d) { return std::vector<std::string>{d.file("notes.txt", "x")}; },
       "请选择 .petpack 宠物包"},
      {"a folder named like a pack",
       [](Downloads& d) {
         fs::create_directories(pathFromUtf8(d.dir.sub("folder.petpack")));
         return std::vector<std::string>{d.dir.sub("folder.petpack")};
       },
       "请选择 .petpack 宠物包"},
      {"several files, none a pack",
       [](Downloads& d) {
         return std::vector<std::string>{d.file("a.txt", "x"), d.file("b.png", "x"), d.dir.sub("gone.petpack")};
       },
       "请选择 .petpack 宠物包"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    IdlePlayer p;
    Downloads d;
    ASSERT_TRUE(p.rig.sim.dropFiles(c.drop(d)));
    p.rig.sim.deliverPosted();
    ASSERT_EQ(p.rig.session.boxes.size(), 1u);
    EXPECT_EQ(p.rig.session.boxes[0].title, "添加失败");
    EXPECT_EQ(p.rig.session.boxes[0].text, c.text);
    EXPECT_EQ(p.rig.session.boxes[0].flags, mb::iconError);
    EXPECT_EQ(p.rig.petWindow->activePetID(), "p1");
    EXPECT_EQ(topLevel(p.rig.paths.petsDir), (std::vector<std::string>{"p1"}));
    EXPECT_EQ(p.rig.settings(), "");
    EXPECT_TRUE(p.rig.sim.openDrops.empty());
  }
}

TEST(PlayerPacks, SeveralDroppedPacksAreImportedInOrderAndTheLastPlays) {
  IdlePlayer p;
  PlayerRig& rig = p.rig;
  Downloads d;
  ASSERT_TRUE(rig.sim.dropFiles({d.pack("a.petpack", "Alpha"), d.file("bad.petpack", "not a zip"),
                                 d.file("notes.txt", "left alone"), d.pack("b.petpack", "Bravo")}));
  rig.sim.deliverPosted();  // the import's result
  EXPECT_EQ(rig.petWindow->activePetID(), petNamed(rig, "Bravo"));
  EXPECT_NE(petNamed(rig, "Alpha"), "<none>");
  EXPECT_EQ(rig.boxTitles(), (std::vector<std::string>{"Nimbet", "添加失败"}));
  EXPECT_EQ(rig.session.boxes[0].text, "“Alpha”“Bravo”已添加。");
  EXPECT_EQ(rig.session.boxes[1].text, "宠物包无法打开或已经损坏");
}

TEST(PlayerPacks, ADropIsRefusedWhileATaskRunsAndIgnoredBeneathABox) {
  setEnvironment("NIMBET_API_BASE", "http://127.0.0.1:9");  // nobody listens: offline
  Downloads d;
  const std::string pack = d.pack("zed.petpack", "Zed");
  {
    PlayerRig rig({{"p1", "One"}}, "p1");
    rig.mode->started(*rig.petWindow);  // the start-up code pairs; its result is not yet taken
    ASSERT_TRUE(rig.mode->linkBusy());
    ASSERT_TRUE(rig.sim.dropFiles({pack}));
    ASSERT_EQ(rig.session.boxes.size(), 1u);
    EXPECT_EQ(rig.session.boxes[0].title, "Nimbet");
    EXPECT_EQ(rig.session.boxes[0].text, "正在处理上一个任务，请稍后再试。");
    EXPECT_EQ(rig.session.boxes[0].flags, mb::iconInformation);
    EXPECT_EQ(topLevel(rig.paths.petsDir), (std::vector<std::string>{"p1"}));
  }
  {
    IdlePlayer p;
    PlayerRig& rig = p.rig;
    // While a box is open, its loop delivers a drop of a good pack.
    rig.session.onMessageBox = [&](const SimSession::Box&) {
      EXPECT_TRUE(rig.sim.dropFiles({pack}));
      return mb::idOk;
    };
    ASSERT_TRUE(rig.sim.dropFiles({d.file("notes.txt", "x")}));
    EXPECT_EQ(rig.boxTitles(), (std::vector<std::string>{"添加失败"}));
    EXPECT_EQ(rig.session.modalsBroughtForward, 1);
    EXPECT_EQ(rig.petWindow->activePetID(), "p1");
    EXPECT_EQ(topLevel(rig.paths.petsDir), (std::vector<std::string>{"p1"}));
    EXPECT_TRUE(rig.sim.openDrops.empty());
  }
}

TEST(PlayerPacks, FolderModeTakesNoDrops) {
  PetWindowRig rig(standardRigPet());
  rig.petWindow->start();
  Downloads d;
  const std::string pack = d.pack("zed.petpack", "Zed");
  EXPECT_FALSE(rig.sim.acceptsDroppedFiles);
  EXPECT_FALSE(rig.sim.dropFiles({pack}));
  // A drop posted to the window anyway is taken (so freed) and ignored.
  rig.sim.openDrops[7] = {pack};
  rig.sim.send(wm::dropFiles, 7);
  EXPECT_TRUE(rig.sim.openDrops.empty());
  EXPECT_TRUE(rig.session.boxes.empty());
  EXPECT_EQ(rig.petWindow->baseDir(), rig.dir.path());
}

TEST(PlayerPacks, ThePollImportsAPackHandedOverShowsItAndPairsTheLinks) {
  setEnvironment("NIMBET_API_BASE", "http://127.0.0.1:9");
  IdlePlayer p;
  PlayerRig& rig = p.rig;
  Downloads d;
  const std::string pack = d.pack("zed.petpack", "Zed");
  rig.petWindow->hideUntilRestored();
  ASSERT_FALSE(appendSpool(rig.paths.spoolPath, {pack, "nimlink://pair/EFGH6789"}));
  rig.sim.send(wm::timer, 2);
  EXPECT_FALSE(fs::exists(pathFromUtf8(rig.paths.spoolPath)));
  EXPECT_TRUE(rig.mode->linkBusy());  // the pack imports; the link pairs after it
  rig.sim.deliverPosted();
  EXPECT_EQ(rig.petWindow->activePetID(), petNamed(rig, "Zed"));
  EXPECT_FALSE(rig.petWindow->hidden());  // the user asked to see this pet
  EXPECT_TRUE(rig.sim.windowVisible);
  EXPECT_EQ(rig.boxTitles(), (std::vector<std::string>{"Nimbet", "连接失败"}));
  EXPECT_EQ(rig.session.boxes[0].text, "“Zed”已添加。");
}

TEST(PlayerPacks, PacksOfTheSpoolWaitForTheRunningTask) {
  setEnvironment("NIMBET_API_BASE", "http://127.0.0.1:9");
  PlayerRig rig({{"p1", "One"}}, "p1");
  rig.mode->started(*rig.petWindow);  // pairs the start-up code: busy until its result is taken
  Downloads d;
  const std::string pack = d.pack("zed.petpack", "Zed");
  ASSERT_FALSE(appendSpool(rig.paths.spoolPath, {pack}));
  rig.sim.send(wm::timer, 2);
  EXPECT_EQ(rig.mode->pendingPacks(), (std::vector<std::string>{pack}));
  EXPECT_EQ(rig.petWindow->activePetID(), "p1");
  rig.sim.deliverPosted();
  EXPECT_EQ(rig.boxTitles(), (std::vector<std::string>{"连接失败"}));
  rig.sim.send(wm::timer, 2);
  EXPECT_TRUE(rig.mode->pendingPacks().empty());
  rig.sim.deliverPosted();  // the import's result
  EXPECT_EQ(rig.petWindow->activePetID(), petNamed(rig, "Zed"));
  EXPECT_EQ(rig.boxTitles(), (std::vector<std::string>{"连接失败", "Nimbet"}));
}

TEST(PlayerPacks, SpoolLinesThatNameNoPackFileImportNothing) {
  IdlePlayer p;
  PlayerRig& rig = p.rig;
  Downloads d;
  d.pack("zed.petpack", "Zed");
  fs::create_directories(pathFromUtf8(d.dir.sub("folder.petpack")));
  ASSERT_FALSE(appendSpool(rig.paths.spoolPath,
                           {"zed.petpack", d.file("notes.txt", "x"), d.dir.sub("gone.petpack"),
                            d.dir.sub("folder.petpack"), "C:\\Users\\u\\zed.petpack", "/u/zed.petpack", "not a code"}));
  rig.sim.send(wm::timer, 2);
  EXPECT_TRUE(rig.session.boxes.empty());
  EXPECT_TRUE(rig.mode->pendingPacks().empty());
  EXPECT_TRUE(rig.mode->pendingPairCodes().empty());
  EXPECT_FALSE(rig.mode->linkBusy());
  EXPECT_EQ(topLevel(rig.paths.petsDir), (std::vector<std::string>{"p1"}));
  EXPECT_EQ(rig.petWindow->activePetID(), "p1");
}

// Delivers what the workers post until `done` holds, for a minute at most.
void deliverUntil(PlayerRig& rig, const std::function<bool()>& done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!done() && std::chrono::steady_clock::now() < until) {
    rig.sim.deliverPosted();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_TRUE(done());
}

// The real program's threads: the import and the loads run on workers of
// their own, and the window thread only answers and swaps.
TEST(PlayerPacks, AnImportOnItsOwnThreadAsksOnTheWindowThreadAndWaitsForTheAnswer) {
  Downloads d;
  PlayerRig rig({{"p1", "One"}}, "p1",
                {.startupPairCodes = {}, .threads = WorkThreads::background, .loads = WorkThreads::background});
  rig.mode->started(*rig.petWindow);
  const Result<petInfo> byHand = importPetPack(d.pack("zed.petpack", "Zed", "zed"), rig.paths.petsDir, "");
  ASSERT_TRUE(byHand.ok());
  std::thread::id askedOn;
  rig.session.onMessageBox = [&](const SimSession::Box& box) {
    if (box.title == "替换宠物") askedOn = std::this_thread::get_id();
    return mb::idYes;
  };
  ASSERT_TRUE(rig.sim.dropFiles({d.pack("zed 2.petpack", "Zed", "zed")}));
  // The drop returned before the import ended: the runner is busy with it.
  EXPECT_TRUE(rig.mode->linkBusy());
  deliverUntil(rig, [&] { return !rig.mode->linkBusy() && !rig.petWindow->loadingPet(); });
  EXPECT_EQ(askedOn, std::this_thread::get_id());
  EXPECT_EQ(rig.petWindow->activePetID(), byHand->id);
  EXPECT_EQ(topLevel(rig.paths.petsDir).size(), 2u);  // replaced, not added beside
  EXPECT_EQ(rig.boxTitles(), (std::vector<std::string>{"替换宠物", "Nimbet"}));
}

TEST(PlayerPacks, QuittingWhileAnImportWaitsForItsAnswerInstallsNothing) {
  TempDir data;
  Downloads d;
  auto rig = std::make_unique<PlayerRig>(
      std::vector<PlayerRig::Pet>{{"p1", "One"}}, "p1",
      PlayerRig::Options{.startupPairCodes = {}, .threads = WorkThreads::background, .dataDir = data.path()});
  rig->mode->started(*rig->petWindow);
  const std::string petsDir = rig->paths.petsDir;
  ASSERT_TRUE(importPetPack(d.pack("zed.petpack", "Zed", "zed"), petsDir, "").ok());
  const std::vector<std::string> before = topLevel(petsDir);
  ASSERT_TRUE(rig->sim.dropFiles({d.pack("zed 2.petpack", "Zed", "zed"), d.pack("yuki.petpack", "Yuki")}));
  // The question is posted to the window, which never takes it: the player ends.
  const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (rig->sim.pendingPosts() == 0 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_GT(rig->sim.pendingPosts(), 0u);
  rig.reset();
  // Neither replaced nor added beside, and the next pack was never opened.
  EXPECT_EQ(topLevel(petsDir), before);
}

// A size chosen while another pet loads is the size of the pet that load
// shows: each load reads what it needs when it starts.
TEST(PlayerPacks, ASizeChosenWhileAPetLoadsIsTheNewPetsSize) {
  PlayerRig rig({{"p1", "One"}, {"p2", "Two", 200, 160}}, "p1",
                {.startupPairCodes = {}, .loads = WorkThreads::background});
  rig.mode->activatePet(*rig.petWindow, "p2");
  // Nothing is swapped in before the window thread takes the result.
  EXPECT_TRUE(rig.petWindow->loadingPet());
  EXPECT_EQ(rig.petWindow->activePetID(), "p1");
  rig.petWindow->setDisplayScale(0.7);
  deliverUntil(rig, [&] { return !rig.petWindow->loadingPet(); });
  EXPECT_EQ(rig.petWindow->activePetID(), "p2");
  EXPECT_EQ(rig.petWindow->displayScale(), 0.7);
  EXPECT_EQ(rig.sim.window.width(), 140);
  EXPECT_EQ(rig.sim.window.height(), 112);
  EXPECT_NE(rig.settings().find("\"activePetId\": \"p2\""), std::string::npos) << rig.settings();
}

}  // namespace
}  // namespace nimbet
