// The places where player mode joins the shell. Folder mode has no spool, no
// account link, no collection carousel and no library, so these do nothing
// there; the player-mode subsystems give them their work.

#include "shell/app.h"

namespace nimbet {

// Pair links handed over by a second start (timer 2, before the behaviour).
void App::processSpool() {}

// A background link task posted its result (WM_APP + 2).
void App::finishLinkTask() {}

// Timer 4: the next pet of a running collection.
void App::advanceCollectionCarousel() {}

void App::stopCollectionCarousel(bool /*notice*/) {}

// "我的宠物" and its account items, after the size submenu.
void App::appendPlayerMenu(MenuPlan& /*plan*/) {}

bool App::runPlayerMenuCommand(unsigned /*id*/, const MenuPlan& /*plan*/) { return false; }

}  // namespace nimbet
