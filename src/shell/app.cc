/*
 * Builds the application record by moving start-up's strings and sequences in and seeding the
 * generator, then installs the gaze block through setGazeTracking.
 */
#include "shell/app.h"

namespace nimbet {

App::App(Desktop& d, AppInit init)
    : desktop(d),
      width(init.width),
      height(init.height),
      sequences(std::move(init.sequences)),
      playerMode(init.playerMode),
      dataDir(std::move(init.dataDir)),
      petsDir(std::move(init.petsDir)),
      activePetID(std::move(init.activePetID)),
      spoolPath(std::move(init.spoolPath)),
      quietMode(init.quietMode),
      displayScale(init.displayScale),
      baseDir(std::move(init.baseDir)),
      random(init.randomSeed) {
  setGazeTracking(std::move(init.gazeTracking));
}

// Both bounds are inclusive; lo must not exceed hi, as uniform_int_distribution requires.
std::int64_t App::randomBetween(std::int64_t lo, std::int64_t hi) {
  return std::uniform_int_distribution<std::int64_t>(lo, hi)(random);
}

}  // namespace nimbet
