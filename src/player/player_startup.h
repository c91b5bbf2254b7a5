#pragma once
// The program's start: folder mode or player mode, and player mode's
// start-up before the pet window exists.

#include "platform/desktop.h"
#include "platform/session.h"
#include "shell/startup.h"

namespace nimbet {

// Runs the player in the mode chooseMode picks and returns the process exit
// status. Start-up failures end the process through fatal().
int runPlayer(Desktop& desktop, Session& session, const ProcessStart& start);

// Player mode's start-up: the data folder and the library, the
// single-instance lock (a second start hands its pair links and pet packs
// to the running player and ends), the URL scheme and the file type, the
// repair of interrupted updates, the pet to play (with an empty library the
// pet packs opened, else the first install), then the pet window, which
// imports the opened packs once the pet plays.
int runPlayerMode(Desktop& desktop, Session& session, const ProcessStart& start);

}  // namespace nimbet
