// The preview of a pet folder: started as "nimbet.exe --preview FOLDER" on
// the simulated desktop, it follows the author's changes, keeps the last good
// pet through a broken manifest, lists the problems until they are fixed, and
// lets the menu look at single frames.

#include <gtest/gtest.h>

#include <filesystem>

#include "imagekit/image_write.h"
#include "preview/preview_mode.h"
#include "preview/preview_startup.h"
#include "shell/pet_window.h"
#include "support/pet_fixture.h"
#include "support/pet_window_rig.h"
#include "support/temp_dir.h"

namespace nimbet {
namespace {

constexpr std::string_view kGaze =
    R"("gaze_tracking": {"action": "gaze", "anchor": {"x": 0.5, "y": 0.5},
        "direction_frames": {"e": 0, "ne": 1, "n": 2, "nw": 3, "w": 4, "sw": 5, "s": 6, "se": 7}})";

ProcessStart previewOf(const std::string& folder) {
  ProcessStart start;
  start.executablePath = "C:/Nimbet/nimbet.exe";
  start.executableFolder = "C:/Nimbet";
  start.arguments = {"--preview", folder};
  start.randomSeed = 7;
  start.loadThreads = WorkThreads::synchronous;
  return start;
}

PetWindow& petWindowOf(SimDesktop& sim) { return *dynamic_cast<PetWindow*>(sim.procedure()); }

PreviewMode& previewOf(SimDesktop& sim) { return dynamic_cast<PreviewMode&>(petWindowOf(sim).mode()); }

// The first pixel of the frame drawn last, as R, G, B (premultiplied, opaque
// here).
std::array<int, 3> lastColour(SimDesktop& sim) {
  const SimDesktop::Bitmap& b = sim.bitmaps.at(sim.pushedFrames.back());
  return {b.pixels[2], b.pixels[1], b.pixels[0]};
}

// The author saves the folder: the watch reports it, and the folder is read
// once it has been quiet for the reload's delay.
void saved(SimDesktop& sim) {
  sim.send(wm::folderChanged);
  sim.advanceMs(timer::previewReloadDelayMs + 20);
}

int runCaptured(SimDesktop& sim, SimSession& session, const ProcessStart& start) {
  testing::internal::CaptureStderr();
  const int status = runPreview(sim, session, start);
  testing::internal::GetCapturedStderr();
  return status;
}

TEST(Preview, FollowsEveryChangeKeepsTheLastGoodPetAndListsProblemsUntilFixed) {
  TempDir dir;
  std::filesystem::create_directories(dir.sub("frames"));
  writeRigPet(dir.path(), {{"idle", 2, 6, true}, {"walk", 2, 10, true}}, {});
  SimDesktop sim;
  SimSession session;
  sim.work = {0, 0, 1280, 800};
  bool looped = false;
  sim.onMessageLoop = [&](SimDesktop& s) {
    looped = true;
    EXPECT_EQ(s.windowTitle, "桌宠预览");
    EXPECT_EQ(s.watchedFolders, std::vector<std::string>{dir.path()});
    EXPECT_TRUE(s.trayCalls.empty());
    EXPECT_FALSE(session.logon().held("Local\\VarnokNimbetPlayer"));  // a player may run beside it
    EXPECT_TRUE(session.textListWindows.empty());                     // nothing wrong yet
    // 100 x 80 frames at 85 %.
    EXPECT_EQ(s.window.right - s.window.left, 85);
    s.moveWindow({400, 300});
    const Rect before = s.window;
    EXPECT_EQ(lastColour(s), (std::array<int, 3>{200, 120, 40}));

    // A frame drawn again, larger and in another colour, and a faster idle.
    ASSERT_TRUE(imagekit::writeFile(dir.sub("frames/idle_0.png"), imagekit::encodePng(solidImage(120, 100, 20, 60, 220))));
    ASSERT_TRUE(imagekit::writeFile(dir.sub("frames/idle_1.png"), imagekit::encodePng(solidImage(120, 100, 20, 60, 220))));
    s.send(wm::folderChanged);
    s.advanceMs(timer::previewReloadDelayMs / 2);
    s.send(wm::folderChanged);  // still saving: the wait starts again
    s.advanceMs(timer::previewReloadDelayMs / 2 + 20);
    EXPECT_EQ(lastColour(s), (std::array<int, 3>{200, 120, 40}));
    s.advanceMs(timer::previewReloadDelayMs / 2);
    EXPECT_EQ(lastColour(s), (std::array<int, 3>{20, 60, 220}));
    // 102 x 85 now, on the same bottom centre.
    EXPECT_EQ(s.window.bottom, before.bottom);
    EXPECT_EQ(s.window.right - s.window.left, 102);
    EXPECT_NEAR((s.window.left + s.window.right) / 2.0, (before.left + before.right) / 2.0, 1.0);

    // The manifest broken in two places: the pet stays, the problems show.
    const std::size_t bitmapsBefore = s.bitmaps.size();
    dir.write("manifest.json",
              R"({"animations": {"idle": {"fps": 6, "loop": true, "frames": ["frames/idle_0.png", "frames/gone.png"]},
                  "walk": {"fps": 10, "frames": ["../outside.png"]}}})");
    saved(s);
    EXPECT_EQ(lastColour(s), (std::array<int, 3>{20, 60, 220}));
    EXPECT_EQ(s.bitmaps.size(), bitmapsBefore);
    ASSERT_EQ(session.textListWindows.size(), 1u);
    const auto& listed = *session.textListWindows[0];
    EXPECT_TRUE(listed.open);
    EXPECT_EQ(listed.owner, Owner::petWindow);
    EXPECT_EQ(listed.views.back().title, "桌宠预览 · 问题");
    EXPECT_EQ(listed.views.back().heading, "这个宠物文件夹有 2 个问题，改好之前仍显示上次能载入的样子：");
    EXPECT_EQ(listed.views.back().lines,
              (std::vector<std::string>{"manifest.json: animations.idle.frames[1]: 缺少动画帧: frames/gone.png",
                                        "manifest.json: animations.walk.frames[0]: 资源路径越界: ../outside.png"}));

    // One fixed: the list follows.
    dir.write("manifest.json",
              R"({"animations": {"idle": {"fps": 6, "loop": true, "frames": ["frames/idle_0.png", "frames/gone.png"]},
                  "walk": {"fps": 10, "frames": ["frames/walk_0.png"]}}})");
    saved(s);
    EXPECT_EQ(listed.views.back().lines,
              (std::vector<std::string>{"manifest.json: animations.idle.frames[1]: 缺少动画帧: frames/gone.png"}));
    // Both fixed: the list goes and the new pet shows.
    dir.write("manifest.json",
              R"({"animations": {"idle": {"fps": 6, "loop": true, "frames": ["frames/walk_0.png"]},
                  "walk": {"fps": 10, "frames": ["frames/walk_0.png"]}}})");
    saved(s);
    EXPECT_FALSE(listed.open);
    EXPECT_EQ(lastColour(s), (std::array<int, 3>{200, 120, 40}));
    EXPECT_TRUE(previewOf(s).problems().empty());

    // A size chosen from the menu lasts for this run only.
    s.menuAnswers.push_back(sizeMenu[3].id);
    s.send(wm::rButtonUp);
    EXPECT_EQ(s.window.right - s.window.left, 120);
    s.destroyWindow();
    EXPECT_TRUE(s.watchedFolders.empty());
  };
  EXPECT_EQ(runCaptured(sim, session, previewOf(dir.path())), 0);
  EXPECT_TRUE(looped);
  EXPECT_FALSE(std::filesystem::exists(dir.sub("settings.json")));
  EXPECT_TRUE(sim.bitmaps.empty());
  EXPECT_TRUE(sim.badDeletes.empty());
}

TEST(Preview, TheMenuHoldsAFrameStepsThroughItAndShowsEachGazeDirection) {
  TempDir dir;
  std::filesystem::create_directories(dir.sub("frames"));
  RigOptions options;
  options.manifestExtra = std::string(kGaze);
  writeRigPet(dir.path(), {{"idle", 2, 6, true}, {"walk", 4, 10, true}, {"gaze", 8, 1, true}}, options);
  SimDesktop sim;
  SimSession session;
  bool looped = false;
  sim.onMessageLoop = [&](SimDesktop& s) {
    looped = true;
    PetWindow& pet = petWindowOf(s);
    auto label = [&](unsigned id) -> std::string {
      const MenuPlan plan = pet.buildMenu();
      for (const MenuItem& item : plan.model) {
        if (item.id == id) return item.label;
        for (const MenuItem& sub : item.submenu) {
          if (sub.id == id) return sub.label;
        }
      }
      return "";
    };
    auto choose = [&](unsigned id) { pet.runMenuCommand(id, pet.buildMenu()); };
    // The grayed line that says what shows now.
    auto info = [&]() -> std::string {
      for (const MenuItem& item : pet.buildMenu().model) {
        if (item.flags == menu_flag::grayed && item.label.find(" · frames[") != std::string::npos) return item.label;
      }
      return "";
    };

    EXPECT_EQ(label(menu_id::previewHoldFrames), "逐帧查看");
    EXPECT_EQ(label(menu_id::previewNextFrame), "");  // only while a frame is held
    EXPECT_EQ(label(menu_id::previewFirstGaze + 3), "nw（左上）: gaze frames[3]");
    setLanguage(Language::english);
    EXPECT_EQ(label(menu_id::previewFirstGaze + 3), "nw (up left): gaze frames[3]");
    setLanguage(Language::chinese);

    // Walking, then held: the walk ends and the frame stays whatever the time.
    pet.playMenuAction("walk");
    ASSERT_EQ(pet.playback().currentAction(), "walk");
    choose(menu_id::previewHoldFrames);
    EXPECT_FALSE(pet.walk().walking());
    const Rect still = s.window;
    const BitmapHandle held = s.pushedFrames.back();
    s.advanceMs(3000);
    EXPECT_EQ(s.pushedFrames.back(), held);
    EXPECT_EQ(s.window, still);
    EXPECT_EQ(info(), "walk · frames[0]（共 4 帧）· 85×68 · 定格");

    // Forward and back, wrapping around the action's frames.
    const auto& walk = pet.playback().sequences().at("walk");
    choose(menu_id::previewNextFrame);
    EXPECT_EQ(s.pushedFrames.back(), walk.frames[1]);
    choose(menu_id::previewPreviousFrame);
    choose(menu_id::previewPreviousFrame);
    EXPECT_EQ(s.pushedFrames.back(), walk.frames[3]);
    EXPECT_EQ(info(), "walk · frames[3]（共 4 帧）· 85×68 · 定格");
    // Another action chosen while held is looked at the same way.
    choose(menu_id::firstAction);  // "待机眨眼": idle
    EXPECT_EQ(pet.playback().currentAction(), "idle");
    EXPECT_TRUE(pet.playback().frameHeld());
    // The behaviour starts nothing meanwhile.
    s.advanceMs(60'000);
    EXPECT_EQ(pet.playback().currentAction(), "idle");

    // Each gaze direction shows its own frame.
    const auto& gaze = pet.playback().sequences().at("gaze");
    for (unsigned i = 0; i < 8; ++i) {
      choose(menu_id::previewFirstGaze + i);
      EXPECT_EQ(s.pushedFrames.back(), gaze.frames[i]) << i;
    }
    // Released: the frames move again.
    choose(menu_id::previewHoldFrames);
    EXPECT_FALSE(pet.playback().frameHeld());
    const std::size_t pushes = s.pushedFrames.size();
    s.advanceMs(2000);
    EXPECT_GT(s.pushedFrames.size(), pushes);
    s.destroyWindow();
  };
  EXPECT_EQ(runCaptured(sim, session, previewOf(dir.path())), 0);
  EXPECT_TRUE(looped);
}

TEST(Preview, SaysWhatIsWrongBeforeAndWhileItPlays) {
  // A gaze block that points at frames the action lacks: the pet plays with
  // its eyes still, and the list says why from the start.
  TempDir dir;
  std::filesystem::create_directories(dir.sub("frames"));
  RigOptions options;
  options.manifestExtra = std::string(kGaze);
  writeRigPet(dir.path(), {{"idle", 2, 6, true}, {"gaze", 4, 1, true}}, options);
  SimDesktop sim;
  SimSession session;
  sim.onMessageLoop = [&](SimDesktop& s) {
    ASSERT_EQ(session.textListWindows.size(), 1u);
    const TextListView& view = session.textListWindows[0]->views.back();
    EXPECT_EQ(view.heading, "宠物能播放，但有 4 处没有按写的生效：");
    EXPECT_EQ(view.lines,
              (std::vector<std::string>{
                  "提醒：manifest.json: gaze_tracking.direction_frames.se: 视线跟随禁用：方向 se 的帧号 7 越界（共 4 帧）",
                  "提醒：manifest.json: gaze_tracking.direction_frames.s: 视线跟随禁用：方向 s 的帧号 6 越界（共 4 帧）",
                  "提醒：manifest.json: gaze_tracking.direction_frames.sw: 视线跟随禁用：方向 sw 的帧号 5 越界（共 4 帧）",
                  "提醒：manifest.json: gaze_tracking.direction_frames.w: 视线跟随禁用：方向 w 的帧号 4 越界（共 4 帧）"}));
    const MenuPlan plan = petWindowOf(s).buildMenu();
    EXPECT_TRUE(std::any_of(plan.model.begin(), plan.model.end(), [](const MenuItem& item) {
      return item.label == "视线跟随未启用" && item.flags == menu_flag::grayed;
    }));
    // Closed by the author, it comes back from the menu.
    session.textListWindows[0]->close();
    EXPECT_FALSE(session.textListWindows[0]->open);
    petWindowOf(s).runMenuCommand(menu_id::previewProblems, plan);
    ASSERT_EQ(session.textListWindows.size(), 2u);
    EXPECT_TRUE(session.textListWindows[1]->open);
    s.destroyWindow();
  };
  EXPECT_EQ(runCaptured(sim, session, previewOf(dir.path())), 0);

  // A folder that cannot play at all: a box lists every problem, no window.
  TempDir broken;
  broken.write("manifest.json", R"({"animations": {"walk": {"frames": ["a.png"]}}})");
  SimDesktop sim2;
  SimSession session2;
  EXPECT_EQ(runCaptured(sim2, session2, previewOf(broken.path())), 1);
  EXPECT_FALSE(sim2.windowCreated);
  ASSERT_EQ(session2.boxes.size(), 1u);
  EXPECT_EQ(session2.boxes[0].title, "无法预览");
  EXPECT_NE(session2.boxes[0].text.find("manifest.json"), std::string::npos) << session2.boxes[0].text;

  // No folder named: the usage.
  ProcessStart bare = previewOf("");
  bare.arguments = {"--preview"};
  SimDesktop sim3;
  SimSession session3;
  EXPECT_EQ(runCaptured(sim3, session3, bare), 2);
  ASSERT_EQ(session3.boxes.size(), 1u);
  EXPECT_EQ(session3.boxes[0].text, "用法：nimbet.exe --preview 宠物文件夹");
}

TEST(Preview, TheOptionComesFirstOnTheCommandLine) {
  EXPECT_TRUE(wantsPreview({"--preview", "C:/pets/a"}));
  EXPECT_TRUE(wantsPreview({"--preview"}));
  EXPECT_FALSE(wantsPreview({}));
  // A pack or link opened with the player keeps going to the player.
  EXPECT_FALSE(wantsPreview({"C:/Downloads/--preview.petpack"}));
  EXPECT_FALSE(wantsPreview({"nimlink://pair/ABC", "--preview"}));
}

}  // namespace
}  // namespace nimbet
