#include "shell/startup.h"

#include <filesystem>
#include <memory>

#include "anim/animation_set.h"
#include "base/diag.h"
#include "base/path.h"
#include "behavior/gaze.h"
#include "shell/app.h"
#include "shell/settings.h"

namespace nimbet {

PlayerMode chooseMode(std::string_view executableFolder) {
  std::error_code ec;
  (void)std::filesystem::status(pathFromUtf8(executableFolder) / "manifest.json", ec);
  return ec == std::errc::no_such_file_or_directory ? PlayerMode::player : PlayerMode::folder;
}

Point initialWindowPosition(const Rect& workArea, std::int32_t width, std::int32_t height) {
  // 32-bit arithmetic, wrapping as the window system's own would.
  auto sub = [](std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
  };
  return {sub(sub(workArea.right, width), 28), sub(sub(workArea.bottom, height), 24)};
}

int runPlayer(Desktop& desktop, std::string_view executableFolder, std::uint64_t randomSeed) {
  AppInit init;
  if (chooseMode(executableFolder) == PlayerMode::player) {
    fatal("找不到 manifest.json：请把 nimbet.exe 放进宠物文件夹（此版本只支持文件夹模式）");
  }
  const playerSettings settings = readSettings(executableFolder);
  init.quietMode = settings.QuietMode;
  init.displayScale = settings.DisplayScale;
  Result<AnimationSet> set = loadAnimations(desktop, executableFolder, init.displayScale);
  if (!set.ok()) fatal(set.error().text());
  init.baseDir = std::string(executableFolder);
  init.dataDir = std::string(executableFolder);
  init.width = set->width;
  init.height = set->height;
  init.sequences = std::move(set->sequences);
  init.randomSeed = randomSeed;

  if (!desktop.registerPetWindowClass()) fatal("RegisterClassEx 失败");
  const Rect work = desktop.workArea();
  const Point at = initialWindowPosition(work, init.width, init.height);
  if (!desktop.createPetWindow("桌宠", {at.x, at.y, at.x + init.width, at.y + init.height})) {
    fatal("CreateWindowEx 失败");
  }
  init.gazeTracking = resolveGazeTracking(init.baseDir, init.sequences);

  auto app = std::make_unique<App>(desktop, std::move(init));
  desktop.setWindowProcedure(app.get());
  app->play("idle");

  desktop.setTimer(1, 16);
  desktop.setTimer(2, 7500);
  desktop.runMessageLoop();

  destroyAnimations(desktop, app->sequences);
  desktop.setWindowProcedure(nullptr);
  return 0;
}

}  // namespace nimbet
