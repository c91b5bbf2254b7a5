// Player mode's start-up on the simulated desktop and session, with the
// user's application-data folder in a temporary folder.

#include <gtest/gtest.h>

#include <thread>

#include <cstdlib>
#include <filesystem>

#include "account/spool.h"
#include "base/path.h"
#include "library/web_site.h"
#include "platform/files.h"
#include "platform/sim/sim_desktop.h"
#include "platform/sim/sim_session.h"
#include "shell/pet_window.h"
#include "shell/startup.h"
#include "player/player_mode.h"
#include "player/player_startup.h"
#include "support/pet_window_rig.h"
#include "support/folder_probe.h"
#include "support/pack_fixture.h"
#include "support/pet_fixture.h"
#include "support/player_rig.h"
#include "support/temp_dir.h"
#include "support/zip_builder.h"

namespace nimbet {
namespace {

namespace fs = std::filesystem;

// An executable folder without manifest.json (player mode) and APPDATA in a
// folder of its own.
struct PlayerStart {
  TempDir exeDir;
  TempDir appData;
  std::string dataDir = appData.sub("Nimbet");
  std::string petsDir = dataDir + "/pets";
  SimDesktop sim;
  std::shared_ptr<SimLogon> logon = std::make_shared<SimLogon>();
  SimSession session{logon};
  PlayerStart() {
    setEnvironment("APPDATA", appData.path());
    // No service listens there: a pairing fails at once, as offline.
    setEnvironment("NIMBET_API_BASE", "http://127.0.0.1:9");
    sim.work = {0, 0, 1920, 1040};
  }
  void addPet(const std::string& id, const std::string& name) {
    fs::create_directories(petsDir + "/" + id + "/frames");
    writeRigPet(petsDir + "/" + id, {{"idle"}}, RigOptions{.petName = name});
  }
  ProcessStart start(std::vector<std::string> arguments = {}) {
    return {exeDir.sub("nimbet.exe"), exeDir.path(), std::move(arguments), 7, LinkRunner::Threads::caller,
            WorkThreads::synchronous};
  }
  int run(std::vector<std::string> arguments = {}) {
    testing::internal::CaptureStderr();
    const int status = runPlayer(sim, session, start(std::move(arguments)));
    testing::internal::GetCapturedStderr();
    return status;
  }
  // The pet the window plays once started, noted into `playing`; the window
  // then closes.
  void notePlayingPet(std::string& playing) {
    sim.onMessageLoop = [&playing](SimDesktop& s) {
      auto* petWindow = dynamic_cast<PetWindow*>(s.procedure());
      ASSERT_NE(petWindow, nullptr);
      playing = petWindow->activePetID();
      s.destroyWindow();
    };
  }
  std::string settings() {
    Result<std::string> bytes = readFile(dataDir + "/settings.json");
    return bytes.ok() ? bytes.value() : "";
  }
};

TEST(PlayerStartup, PlaysAnotherPetWhenTheRememberedOneIsGoneAndRemembersIt) {
  PlayerStart p;
  p.addPet("p-b", "Bravo");
  p.addPet("p-a", "Alpha");
  fs::create_directories(p.dataDir);
  ASSERT_TRUE(imagekit::writeFile(p.dataDir + "/settings.json", R"({"activePetId": "p-gone", "quietMode": true})"));
  // Pair links handed over before this start, and one on its command line.
  ASSERT_FALSE(appendSpool(p.dataDir + "/import-spool.txt", {"nimlink://pair/ABCD2345", "garbage"}));
  const std::string exe = p.exeDir.sub("nimbet.exe");
  bool looped = false;
  p.sim.onMessageLoop = [&](SimDesktop& s) {
    looped = true;
    EXPECT_EQ(s.windowTitle, "Nimbet");
    EXPECT_TRUE(s.taskbarCreatedRegistered);
    // The icon, and its tip saying what the pairing of the codes below does.
    EXPECT_EQ(s.trayCalls, (std::vector<TrayOperation>{TrayOperation::add, TrayOperation::modify}));
    EXPECT_EQ(s.trayTips.back(), "Nimbet · 正在连接账号…");
    auto* petWindow = dynamic_cast<PetWindow*>(s.procedure());
    ASSERT_NE(petWindow, nullptr);
    EXPECT_EQ(petWindow->activePetID(), "p-a");
    EXPECT_TRUE(fs::equivalent(pathFromUtf8(petWindow->baseDir()), pathFromUtf8(p.petsDir + "/p-a")));
    EXPECT_TRUE(petWindow->quietMode());
    // The codes of the spool and the command line were tried at once.
    s.deliverPosted();
    EXPECT_EQ(s.trayTips.back(), "Nimbet · 点击显示 / 收回");
    EXPECT_EQ(p.session.boxes.back().title, "连接失败");
    EXPECT_EQ(p.session.boxes.back().text, "网络不可用，稍后会自动重试");
    // The lock is held while the pet plays.
    EXPECT_TRUE(p.session.logon().held("Local\\VarnokNimbetPlayer"));
    s.destroyWindow();
  };
  EXPECT_EQ(p.run({"--flag", "nimlink://pair/EFGH-6789"}), 0);
  EXPECT_TRUE(looped);
  EXPECT_NE(p.settings().find("\"activePetId\": \"p-a\""), std::string::npos) << p.settings();
  EXPECT_FALSE(fs::exists(p.dataDir + "/import-spool.txt"));
  EXPECT_EQ(p.session.registry.at({"Software\\Classes\\nimlink\\shell\\open\\command", ""}), "\"" + exe + "\" \"%1\"");
  EXPECT_FALSE(p.session.logon().held("Local\\VarnokNimbetPlayer"));
  EXPECT_TRUE(p.sim.bitmaps.empty());
  EXPECT_EQ(p.session.boxes.size(), 1u);  // only the pairing's
}

TEST(PlayerStartup, ASecondStartHandsItsLinksToTheRunningPlayerAndEnds) {
  PlayerStart p;
  p.addPet("p1", "One");
  SimSession running(p.logon);  // the player that runs, on the same logon
  Result<SingleInstance> first = running.acquireSingleInstance("Local\\VarnokNimbetPlayer");
  ASSERT_TRUE(first.ok());
  ASSERT_FALSE(first->alreadyRunning);

  EXPECT_EQ(p.run({"nimlink://pair/ABCD2345"}), 0);
  EXPECT_EQ(p.run({"nimlink://pair/EFGH6789", "ABCD2345"}), 0);
  EXPECT_EQ(p.run(), 0);  // nothing to hand over: nothing written
  EXPECT_FALSE(p.sim.windowCreated);
  EXPECT_TRUE(p.session.registry.empty());
  EXPECT_EQ(takeSpool(p.dataDir + "/import-spool.txt"),
            (std::vector<std::string>{"nimlink://pair/ABCD2345", "nimlink://pair/EFGH6789"}));
  EXPECT_TRUE(p.session.logon().held("Local\\VarnokNimbetPlayer"));  // only the running player's hold
}

TEST(PlayerStartup, ALinkThatCannotBeHandedOverIsNotLostSilently) {
  PlayerStart p;
  SimSession running(p.logon);
  Result<SingleInstance> first = running.acquireSingleInstance("Local\\VarnokNimbetPlayer");
  ASSERT_TRUE(first.ok());
  fs::create_directories(p.dataDir + "/import-spool.txt");  // cannot be opened as a file
  EXPECT_EQ(p.run({"nimlink://pair/ABCD2345"}), 0);
  ASSERT_EQ(p.session.boxes.size(), 1u);
  EXPECT_EQ(p.session.boxes[0].title, "Nimbet");
  EXPECT_TRUE(p.session.boxes[0].text.starts_with("无法把配对链接交给正在运行的 Nimbet：open "))
      << p.session.boxes[0].text;
  EXPECT_EQ(p.session.boxes[0].flags, mb::iconWarning);
  EXPECT_FALSE(p.sim.windowCreated);
  // Without links there is nothing to hand over and nothing to say.
  EXPECT_EQ(p.run(), 0);
  EXPECT_EQ(p.session.boxes.size(), 1u);
}

TEST(PlayerStartup, AnEmptyLibraryShowsTheHintAndEndsQuietly) {
  PlayerStart p;
  EXPECT_EQ(p.run(), 0);
  EXPECT_FALSE(p.sim.windowCreated);
  ASSERT_EQ(p.session.boxes.size(), 1u);
  EXPECT_EQ(p.session.boxes[0].owner, Owner::none);
  EXPECT_EQ(p.session.boxes[0].title, "还没有宠物入住");
  EXPECT_EQ(p.session.boxes[0].text, noPetYetText(true));
  EXPECT_EQ(p.session.boxes[0].flags, mb::iconInformation);
  EXPECT_TRUE(fs::is_directory(p.petsDir));
  EXPECT_FALSE(p.session.logon().held("Local\\VarnokNimbetPlayer"));
}

TEST(PlayerStartup, WhatAnInterruptedRunLeftIsCleanedAndItsLinksKept) {
  PlayerStart p;
  p.addPet("p1", "One");
  p.appData.write("Nimbet/pet-download-123.petpack", "half an archive");
  p.appData.write("Nimbet/.device-456", "half a credential");
  p.appData.write("Nimbet/pets/.import-789/manifest.json", "{}");
  p.appData.write("Nimbet/notes.txt", "not ours");
  // A poll had taken this spool when the player ended.
  p.appData.write("Nimbet/import-spool.txt.processing-1", "\"nimlink://pair/ABCD2345\"\n");
  ASSERT_FALSE(appendSpool(p.dataDir + "/import-spool.txt", {"nimlink://pair/EFGH6789"}));
  p.sim.onMessageLoop = [&](SimDesktop& s) {
    auto* petWindow = dynamic_cast<PetWindow*>(s.procedure());
    ASSERT_NE(petWindow, nullptr);
    // The spool's links, the taken one first, were tried at once.
    s.deliverPosted();
    ASSERT_FALSE(p.session.boxes.empty());
    EXPECT_EQ(p.session.boxes.back().title, "连接失败");
    s.destroyWindow();
  };
  EXPECT_EQ(p.run(), 0);
  EXPECT_EQ(topLevel(p.dataDir), (std::vector<std::string>{"notes.txt", "pets", "settings.json"}));
  EXPECT_EQ(topLevel(p.petsDir), (std::vector<std::string>{"p1"}));
}

TEST(PlayerStartup, AnUpdateCutBetweenItsRenamesGetsItsPetBack) {
  PlayerStart p;
  p.addPet("p1", "One");
  fs::rename(p.petsDir + "/p1",
             p.petsDir + "/.update-p1");  // the first rename happened
  fs::create_directories(p.petsDir + "/.staging/pet-1/frames");
  writeRigPet(p.petsDir + "/.staging/pet-1", {{"idle"}}, RigOptions{.petName = "One, updated"});
  p.sim.onMessageLoop = [&](SimDesktop& s) {
    auto* petWindow = dynamic_cast<PetWindow*>(s.procedure());
    ASSERT_NE(petWindow, nullptr);
    EXPECT_EQ(petWindow->activePetID(), "p1");
    s.destroyWindow();
  };
  EXPECT_EQ(p.run(), 0);
  EXPECT_TRUE(fs::exists(p.petsDir + "/p1/manifest.json"));
  EXPECT_FALSE(fs::exists(p.petsDir + "/.update-p1"));
  EXPECT_FALSE(fs::exists(p.petsDir + "/.staging"));
}

// A pack of a one-frame pet in a folder of the user's.
std::string writePack(const TempDir& folder, const std::string& file, std::string_view name) {
  fixture::ZipBuilder zip;
  fixture::addSimplePet(zip, name, "");
  EXPECT_TRUE(zip.write(folder.sub(file)));
  return folder.sub(file);
}

TEST(PlayerStartup, ASecondStartHandsOverThePacksItWasOpenedWith) {
  PlayerStart p;
  p.addPet("p1", "One");
  SimSession running(p.logon);
  Result<SingleInstance> first = running.acquireSingleInstance("Local\\VarnokNimbetPlayer");
  ASSERT_TRUE(first.ok());
  TempDir downloads;
  const std::string pack = writePack(downloads, "小团子.petpack", "Zed");
  downloads.write("notes.txt", "x");

  EXPECT_EQ(p.run({pack, "nimlink://pair/ABCD2345", downloads.sub("missing.petpack"), downloads.sub("notes.txt")}), 0);
  EXPECT_FALSE(p.sim.windowCreated);
  EXPECT_TRUE(p.session.boxes.empty());
  EXPECT_EQ(takeSpool(p.dataDir + "/import-spool.txt"),
            (std::vector<std::string>{pack, "nimlink://pair/ABCD2345"}));
  EXPECT_EQ(topLevel(p.petsDir), (std::vector<std::string>{"p1"}));  // the running player imports it
}

TEST(PlayerStartup, APackThatCannotBeHandedOverIsNotLostSilently) {
  PlayerStart p;
  SimSession running(p.logon);
  Result<SingleInstance> first = running.acquireSingleInstance("Local\\VarnokNimbetPlayer");
  ASSERT_TRUE(first.ok());
  fs::create_directories(p.dataDir + "/import-spool.txt");  // cannot be opened as a file
  TempDir downloads;
  EXPECT_EQ(p.run({writePack(downloads, "zed.petpack", "Zed")}), 0);
  ASSERT_EQ(p.session.boxes.size(), 1u);
  EXPECT_EQ(p.session.boxes[0].title, "Nimbet");
  EXPECT_TRUE(p.session.boxes[0].text.starts_with("无法把宠物包交给正在运行的 Nimbet：open "))
      << p.session.boxes[0].text;
  EXPECT_EQ(p.session.boxes[0].flags, mb::iconWarning);
}

TEST(PlayerStartup, PacksOpenedBeforeTheStartAreImportedOnceThePetPlays) {
  PlayerStart p;
  p.addPet("p1", "One");
  TempDir downloads;
  // One handed over to a player that ended before its poll, one on the command line.
  ASSERT_FALSE(appendSpool(p.dataDir + "/import-spool.txt", {writePack(downloads, "a.petpack", "Alpha")}));
  const std::string exe = p.exeDir.sub("nimbet.exe");
  bool looped = false;
  p.sim.onMessageLoop = [&](SimDesktop& s) {
    looped = true;
    auto* petWindow = dynamic_cast<PetWindow*>(s.procedure());
    ASSERT_NE(petWindow, nullptr);
    EXPECT_TRUE(s.acceptsDroppedFiles);
    s.deliverPosted();  // the import's result
    ASSERT_EQ(topLevel(p.petsDir).size(), 3u);
    EXPECT_NE(petWindow->activePetID(), "p1");
    EXPECT_NE(readOrMissing(petWindow->baseDir() + "/manifest.json").find("Bravo"), std::string::npos);
    ASSERT_EQ(p.session.boxes.size(), 1u);
    EXPECT_EQ(p.session.boxes[0].owner, Owner::petWindow);
    EXPECT_EQ(p.session.boxes[0].text, "“Alpha”“Bravo”已添加。");
    s.destroyWindow();
  };
  EXPECT_EQ(p.run({writePack(downloads, "b.petpack", "Bravo")}), 0);
  EXPECT_TRUE(looped);
  // The file type is registered with the player's own path.
  EXPECT_EQ(p.session.registry.at({"Software\\Classes\\Nimbet.petpack\\shell\\open\\command", ""}),
            "\"" + exe + "\" \"%1\"");
  EXPECT_EQ(p.session.registry.at({"Software\\Classes\\.petpack", ""}), "Nimbet.petpack");
}

TEST(PlayerStartup, WithAnEmptyLibraryAnOpenedPackIsTheFirstPet) {
  PlayerStart p;
  TempDir downloads;
  std::string playing;
  p.notePlayingPet(playing);
  EXPECT_EQ(p.run({writePack(downloads, "zed.petpack", "Zed")}), 0);
  EXPECT_TRUE(p.sim.windowCreated);
  EXPECT_EQ(topLevel(p.petsDir), (std::vector<std::string>{playing}));
  EXPECT_NE(p.settings().find("\"activePetId\": \"" + playing + "\""), std::string::npos) << p.settings();
  EXPECT_TRUE(p.session.boxes.empty());  // neither the first run's hint nor a second import
  EXPECT_TRUE(p.session.prompts.empty());
}

TEST(PlayerStartup, WithNoPlayablePetAnOpenedPackAsksOnTheMainThreadBeforeItReplacesOne) {
  PlayerStart p;
  // A pet added by hand whose frames are gone: nothing plays, and the pack
  // holds the same character.
  fs::create_directories(p.petsDir + "/zed");
  ASSERT_TRUE(imagekit::writeFile(
      p.petsDir + "/zed/manifest.json",
      R"({"name": "Zed", "character_id": "zed", "animations": {"idle": {"frames": ["frames/gone.png"]}}})"));
  TempDir downloads;
  fixture::ZipBuilder zip;
  fixture::addSimplePet(zip, "Zed", "zed");
  ASSERT_TRUE(zip.write(downloads.sub("zed.petpack")));
  std::vector<std::thread::id> askedOn;
  p.session.onMessageBox = [&](const SimSession::Box& box) {
    if (box.title == "替换宠物") askedOn.push_back(std::this_thread::get_id());
    return mb::idYes;
  };
  std::string playing;
  p.notePlayingPet(playing);
  EXPECT_EQ(p.run({downloads.sub("zed.petpack")}), 0);
  // Asked once, by the thread that shows boxes, while the import waited.
  EXPECT_EQ(askedOn, (std::vector<std::thread::id>{std::this_thread::get_id()}));
  EXPECT_EQ(playing, "zed");
  EXPECT_EQ(topLevel(p.petsDir), (std::vector<std::string>{"zed"}));
}

TEST(PlayerStartup, WithAnEmptyLibraryAPackThatFailsLeavesTheFirstRunToAsk) {
  PlayerStart p;
  TempDir downloads;
  downloads.write("bad.petpack", "not a zip");
  EXPECT_EQ(p.run({downloads.sub("bad.petpack")}), 0);
  EXPECT_FALSE(p.sim.windowCreated);
  ASSERT_EQ(p.session.boxes.size(), 2u);
  EXPECT_EQ(p.session.boxes[0].owner, Owner::none);
  EXPECT_EQ(p.session.boxes[0].title, "添加失败");
  EXPECT_EQ(p.session.boxes[0].text, "宠物包无法打开或已经损坏");
  EXPECT_EQ(p.session.boxes[0].flags, mb::iconError);
  EXPECT_EQ(p.session.boxes[1].title, "还没有宠物入住");
  EXPECT_EQ(p.session.prompts.size(), 1u);  // the pair code, cancelled here
  EXPECT_TRUE(topLevel(p.petsDir).empty());
}

TEST(PlayerStartup, ThePetStartsWhereItWasLeftUnlessItsMonitorIsGone) {
  PlayerStart p;
  p.addPet("p-a", "Alpha");
  const Rect primaryWork{0, 0, 1920, 1040};
  p.sim.monitors = {{{0, 0, 1920, 1080}, primaryWork, 1.0, {}},
                    {{1920, 0, 3200, 1024}, {1920, 0, 3200, 984}, 1.0, {}}};
  Rect shown;
  auto runShowing = [&](std::function<void(SimDesktop&)> then = nullptr) {
    p.sim.onMessageLoop = [&](SimDesktop& s) {
      s.deliverPosted();
      if (then) then(s);
      shown = s.window;
      s.destroyWindow();
    };
    EXPECT_EQ(p.run(), 0);
  };
  // Dragged onto the second monitor and dropped there.
  runShowing([](SimDesktop& s) {
    const Rect w = s.window;
    s.setCursor(Point{w.left + 10, w.top + 10});
    s.send(wm::lButtonDown);
    s.setCursor(Point{w.left + 10 + 800, w.top + 10 - 300});
    s.send(wm::mouseMove);
    s.send(wm::lButtonUp);
  });
  const Rect dropped = shown;
  ASSERT_GE(dropped.left, 1920);

  runShowing();
  EXPECT_EQ(shown, dropped);

  // That monitor at 150 % now: the frames are made for it, standing on the
  // same spot.
  p.sim.monitors[1].dpiFactor = 1.5;
  runShowing();
  EXPECT_EQ(shown.width(), dropped.width() * 3 / 2);
  EXPECT_EQ(shown.bottom, dropped.bottom);
  EXPECT_LE(std::abs((shown.left + shown.right) - (dropped.left + dropped.right)), 2);

  // Unplugged between runs: the usual start place on the primary monitor.
  p.sim.monitors.pop_back();
  runShowing();
  const Point home = initialWindowPosition(primaryWork, dropped.width(), dropped.height());
  EXPECT_EQ(shown, (Rect{home.x, home.y, home.x + dropped.width(), home.y + dropped.height()}));
  // And it is not forgotten for that: plugged in again, the pet goes back.
  p.sim.monitors.push_back({{1920, 0, 3200, 1024}, {1920, 0, 3200, 984}, 1.0, {}});
  runShowing();
  EXPECT_EQ(shown, dropped);
}

TEST(PlayerStartupDeathTest, FailuresBeforeTheWindowEndWithStatusOne) {
  {
    PlayerStart p;
    p.session.failInstanceLock(1);
    EXPECT_EXIT(runPlayer(p.sim, p.session, p.start()), testing::ExitedWithCode(1), "无法创建播放器单实例锁");
  }
  {
    PlayerStart p;
    p.appData.write("Nimbet", "a file where the data folder should be");
    EXPECT_EXIT(runPlayer(p.sim, p.session, p.start()), testing::ExitedWithCode(1), "无法创建宠物库");
  }
}

}  // namespace
}  // namespace nimbet
