#pragma once
// A playing pet on the simulated desktop for tests: a pet folder written from
// a list of actions (every frame its own file, so its own bitmap), loaded at
// scale 1, a window at a known place and a PetWindow in folder mode (or the mode
// given) with a fixed random seed, published as the window procedure and
// playing idle. Timers are not started unless asked, so a test can drive
// tick() itself or let the clock fire them.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/sim/sim_desktop.h"
#include "platform/sim/sim_session.h"
#include "shell/pet_window.h"
#include "shell/folder_mode.h"
#include "support/temp_dir.h"

namespace nimbet {

struct RigAction {
  std::string name;
  int frames = 1;
  double fps = 10;
  bool loop = false;
  bool holdLastFrame = false;
  std::string label{};  // the manifest "name"
};

struct RigOptions {
  int frameWidth = 100;
  int frameHeight = 80;
  Rect work{0, 0, 1920, 1040};
  Point windowAt{1000, 600};
  std::string manifestExtra{};  // more top-level manifest members, e.g. a gaze block
  std::string petName = "rig";  // the manifest "name"
  std::uint64_t seed = 42;
  Mode* mode = nullptr;  // folder mode when none
  std::optional<PlayerOnlySettings> playerOnly{};  // player mode's own choices
};

// Writes a pet folder: manifest.json and a distinct PNG per frame.
void writeRigPet(const std::string& folder, const std::vector<RigAction>& actions, const RigOptions& options);

class PetWindowRig {
 public:
  explicit PetWindowRig(const std::vector<RigAction>& actions, RigOptions options = {});
  ~PetWindowRig();

  TempDir dir;
  SimDesktop sim;
  SimSession session;
  FolderMode folderMode;
  std::unique_ptr<PetWindow> petWindow;
  std::string loadDiagnostics;  // what loading and gaze validation wrote

  Playback& playback() { return petWindow->playback(); }
  // Timer 1 every 16 ms and timer 2 every 7500 ms, as start-up sets them.
  void startTimers();
  // Loads a pet folder at a scale, as the program would (diagnostics dropped).
  AnimationSet load(const std::string& folder, double scale = 1.0);
  // The bitmap of frame i of an action (mirrored list when asked).
  BitmapHandle frame(const std::string& action, std::size_t i, bool mirrored = false) const;
  BitmapHandle lastPushed() const { return sim.pushedFrames.empty() ? 0 : sim.pushedFrames.back(); }
};

// Common actions of test pets.
std::vector<RigAction> standardRigPet();

}  // namespace nimbet
