#pragma once
// Process start-up shared by both modes: choosing the mode, loading the pet,
// creating the window and the pet window's object, and running the message
// loop until the pet window is destroyed.

#include <cstdint>
#include <string_view>

#include "platform/desktop.h"
#include "platform/session.h"
#include "shell/app.h"
#include "shell/mode.h"

namespace nimbet {

enum class PlayerMode { folder, player };

// Folder mode when `manifest.json` lies beside the executable or cannot be
// looked up; player mode only when the look-up says it does not exist.
PlayerMode chooseMode(std::string_view executableFolder);

// Runs the player with the executable in `executableFolder` and returns the
// process exit status. Start-up failures end the process through fatal().
int runPlayer(Desktop& desktop, Session& session, std::string_view executableFolder, std::uint64_t randomSeed);

// The part both modes share, once the mode has its pet: the pet window, its
// object and the message loop. Gives the process exit status; failures to
// make the window end the process through fatal(). The animation set is
// deleted before it returns.
int runPetWindow(Desktop& desktop, Session& session, Mode& mode, AppInit init);

// The window's top-left for a frame of the given size: bottom-right corner 28
// px left of and 24 px above the work area's bottom-right corner.
Point initialWindowPosition(const Rect& workArea, std::int32_t width, std::int32_t height);

}  // namespace nimbet
