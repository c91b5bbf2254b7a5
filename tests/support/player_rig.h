#pragma once
// A player with a library of pets on the simulated desktop: pets written as
// one-frame folders of the given sizes in a temporary data folder, the pet
// `active` playing at scale 1 in a window at (1000, 600), and player mode
// with the given start-up pair codes. Link tasks run inline by default, so a
// test follows each step: a task's result waits in the channel, and its
// posted message is delivered by sim.deliverPosted().

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/sim/sim_desktop.h"
#include "platform/sim/sim_session.h"
#include "shell/pet_window.h"
#include "player/player_mode.h"
#include "support/temp_dir.h"

namespace nimbet {

// Sets an environment variable of this process.
void setEnvironment(const char* name, const std::string& value);

struct PlayerRig {
  struct Pet {
    std::string id, name;
    int width = 100, height = 80;
  };
  struct Options {
    std::vector<std::string> startupPairCodes{"ABCD2345"};
    LinkRunner::Threads threads = LinkRunner::Threads::caller;
    // Where the pet window loads pets: at once unless a test asks.
    WorkThreads loads = WorkThreads::synchronous;
    // Where the data folder is; a temporary one of the rig's own when empty.
    std::string dataDir{};
    // Player mode's own choices, as start-up reads them from settings.json;
    // none leaves them out, as the tests of what came before them do.
    std::optional<PlayerOnlySettings> playerOnly{};
  };

  PlayerRig(const std::vector<Pet>& pets, const std::string& active);
  PlayerRig(const std::vector<Pet>& pets, const std::string& active, Options options);
  ~PlayerRig();

  TempDir data;
  PlayerPaths paths;
  SimDesktop sim;
  SimSession session;
  std::unique_ptr<PlayerMode> mode;
  std::unique_ptr<PetWindow> petWindow;

  // Writes a one-frame pet into the library.
  static void writePet(const std::string& petsDir, const Pet& pet);
  const MenuItem& petsMenu(const MenuPlan& plan) { return plan.model[plan.model.size() - 3]; }
  // Right-clicks the pet and picks the item `id`.
  void choose(unsigned id);
  // Right-clicks the tray icon and picks the item `id`.
  void chooseInTray(unsigned id);
  std::string settings();
  // The titles of the boxes shown so far, in order.
  std::vector<std::string> boxTitles() const;
};

}  // namespace nimbet
