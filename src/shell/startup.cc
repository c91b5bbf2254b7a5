#include "shell/startup.h"

#include <filesystem>

#include "anim/animation_set.h"
#include "base/diag.h"
#include "base/path.h"
#include "shell/pet_window.h"
#include "shell/folder_mode.h"
#include "shell/pet_place.h"
#include "shell/settings.h"

namespace nimbet {

namespace {

// Folder mode: the settings and the pet beside the executable. Its quiet mode
// and display scale count; an active pet id in its settings does not.
PetWindowInit loadFolderModePet(Desktop& desktop, std::string_view folder) {
  const playerSettings settings = readSettings(folder);
  // Before the window exists its monitor is the primary one.
  const double dpi = desktop.dpiFactor();
  Result<AnimationSet> set = loadAnimations(desktop, folder, {settings.DisplayScale, dpi});
  if (!set.ok()) fatal(set.error().text());
  PetWindowInit init;
  init.pet = std::move(set).value();
  init.petFolder = std::string(folder);
  init.settingsFolder = std::string(folder);
  init.quietMode = settings.QuietMode;
  init.displayScale = settings.DisplayScale;
  init.dpiFactor = dpi;
  return init;
}

}  // namespace

RunMode chooseMode(std::string_view executableFolder) {
  std::error_code ec;
  (void)std::filesystem::status(pathFromUtf8(executableFolder) / "manifest.json", ec);
  return ec == std::errc::no_such_file_or_directory ? RunMode::player : RunMode::folder;
}

Point initialWindowPosition(const Rect& workArea, std::int32_t width, std::int32_t height) {
  // 32-bit arithmetic, wrapping as the window system's own would.
  auto sub = [](std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
  };
  return {sub(sub(workArea.right, width), 28), sub(sub(workArea.bottom, height), 24)};
}

int runPetWindow(Desktop& desktop, Session& session, Mode& mode, PetWindowInit init,
                 const std::function<void(PetWindow&)>& attach) {
  if (!desktop.registerPetWindowClass()) fatal("RegisterClassEx 失败");
  const std::int32_t width = init.pet.width, height = init.pet.height;
  Point at = initialWindowPosition(desktop.workArea(), width, height);
  // Where it stood last time, when that monitor is still there.
  if (init.playerOnly && init.playerOnly->Place) {
    at = windowAtPlace(*init.playerOnly->Place, desktop.listMonitors(), width, height).value_or(at);
  }
  if (!desktop.createPetWindow(mode.windowTitle(), {at.x, at.y, at.x + width, at.y + height})) {
    fatal("CreateWindowEx 失败");
  }
  PetWindow petWindow(desktop, session, mode, std::move(init));
  if (attach) attach(petWindow);
  petWindow.start();
  mode.started(petWindow);
  desktop.runMessageLoop();
  return 0;
}

int runFolderMode(Desktop& desktop, Session& session, const ProcessStart& start) {
  FolderMode mode;
  PetWindowInit init = loadFolderModePet(desktop, start.executableFolder);
  init.randomSeed = start.randomSeed;
  init.loadThreads = start.loadThreads;
  return runPetWindow(desktop, session, mode, std::move(init));
}

}  // namespace nimbet
