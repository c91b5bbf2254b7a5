#pragma once
// Process start-up shared by both modes: choosing the mode, loading the pet,
// creating the window and the pet window's object, and running the message
// loop until the pet window is destroyed.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop.h"
#include "platform/session.h"
#include "shell/app.h"
#include "shell/link_runner.h"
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
  LinkRunner::Threads linkThreads = LinkRunner::Threads::background;
  // Where the pet window loads pets after start-up (see AppInit).
  WorkThreads loadThreads = WorkThreads::background;
};

// Runs the player and returns the process exit status. Start-up failures end
// the process through fatal().
int runPlayer(Desktop& desktop, Session& session, const ProcessStart& start);

// Player mode's start-up (player_startup.cc): the data folder and the
// library, the single-instance lock (a second start hands its pair links and
// pet packs to the running player and ends), the URL scheme and the file
// type, the repair of interrupted updates, the pet to play (with an empty
// library the pet packs opened, else the first install), then the pet
// window, which imports the opened packs once the pet plays.
int runPlayerMode(Desktop& desktop, Session& session, const ProcessStart& start);

// The part both modes share, once the mode has its pet: the pet window, its
// object and the message loop. Gives the process exit status; failures to
// make the window end the process through fatal(). The animation set is
// deleted before it returns.
int runPetWindow(Desktop& desktop, Session& session, Mode& mode, AppInit init);

// The window's top-left for a frame of the given size: bottom-right corner 28
// px left of and 24 px above the work area's bottom-right corner.
Point initialWindowPosition(const Rect& workArea, std::int32_t width, std::int32_t height);

}  // namespace nimbet
