#pragma once
// Process start-up shared by both modes: choosing the mode, folder mode's
// pet, creating the window and the pet window's object, and running the
// message loop until the pet window is destroyed. Player mode's start-up
// and the program's entry (runPlayer) are in player/player_startup.h.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop.h"
#include "platform/session.h"
#include "shell/pet_window.h"
#include "shell/background_work.h"
#include "shell/mode.h"

namespace nimbet {

enum class RunMode { folder, player };

// Folder mode when `manifest.json` lies beside the executable or cannot be
// looked up; player mode only when the look-up says it does not exist.
RunMode chooseMode(std::string_view executableFolder);

// What the process was started with.
struct ProcessStart {
  std::string executablePath;          // absolute, UTF-8
  std::string executableFolder;        // its folder
  std::vector<std::string> arguments;  // after the program name, UTF-8
  std::uint64_t randomSeed = 0;
  // Where player mode's link tasks run: their own thread, or inline in
  // tests that follow each step.
  WorkThreads linkThreads = WorkThreads::background;
  // Where the pet window loads pets after start-up (see PetWindowInit).
  WorkThreads loadThreads = WorkThreads::background;
};

// Folder mode: the pet and the settings beside the executable. Gives the
// process exit status; start-up failures end the process through fatal().
int runFolderMode(Desktop& desktop, Session& session, const ProcessStart& start);

// The part both modes share, once the mode has its pet: the pet window, its
// object and the message loop. Gives the process exit status; failures to
// make the window end the process through fatal(). The animation set is
// deleted before it returns.
// `attach` runs once the pet window's object exists, before it starts.
int runPetWindow(Desktop& desktop, Session& session, Mode& mode, PetWindowInit init,
                 const std::function<void(PetWindow&)>& attach = {});

// The window's top-left for a frame of the given size: bottom-right corner 28
// px left of and 24 px above the work area's bottom-right corner.
Point initialWindowPosition(const Rect& workArea, std::int32_t width, std::int32_t height);

}  // namespace nimbet
