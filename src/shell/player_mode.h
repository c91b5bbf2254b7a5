#pragma once
// Player mode: a library of pets in the user's data folder, linked to an
// online account. The window is titled "Nimbet" and has a tray icon; the
// menu gains "我的宠物" (the library, switching and deleting pets, the
// account's commands); pair links handed over by later starts arrive
// through the spool and wait, with those of the command line, in the queue
// of pair codes for the link tasks.
//
// Window thread only.

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "shell/mode.h"

namespace nimbet {

// Where player mode keeps its files.
struct PlayerPaths {
  std::string dataDir;    // %APPDATA%\Nimbet: settings.json, link state
  std::string petsDir;    // dataDir\pets: one folder per pet
  std::string spoolPath;  // dataDir\import-spool.txt
};

PlayerPaths playerPaths(std::string_view dataDir);

class PlayerMode final : public Mode {
 public:
  // `startupPairCodes` are the codes gathered before the window existed;
  // they join the queue once the pet plays.
  PlayerMode(PlayerPaths paths, std::vector<std::string> startupPairCodes);

  std::string_view windowTitle() const override { return "Nimbet"; }
  bool hasTrayIcon() const override { return true; }
  void started(App& app) override;
  void processSpool(App& app) override;
  void finishLinkTask(App&) override {}
  void advanceCollectionCarousel(App&) override {}
  void stopCollectionCarousel(App& app, bool notice) override;
  void appendMenu(App& app, MenuPlan& plan) override;
  bool runMenuCommand(App& app, unsigned id, const MenuPlan& plan) override;

  // Switches the pet window to library pet `id` and remembers the choice.
  // The loader's error (or "宠物编号无效", "宠物不存在") leaves the current
  // pet on screen.
  Error activatePet(App& app, std::string_view id);
  // Deletes the active pet after asking, then plays another pet.
  void deleteCurrentPet(App& app);

  // Pair codes waiting for the link tasks, oldest first.
  void enqueuePairCodes(std::vector<std::string> codes);
  const std::vector<std::string>& pendingPairCodes() const { return pendingPairCodes_; }

  const PlayerPaths& paths() const { return paths_; }
  // A link task runs in the background (the account's commands wait).
  bool linkBusy() const { return linkBusy_; }
  // The pets of a running collection; empty when none runs.
  const std::vector<std::string>& collectionCarouselPetIDs() const { return collectionCarouselPetIDs_; }

 private:
  PlayerPaths paths_;
  std::vector<std::string> startupPairCodes_;
  std::vector<std::string> pendingPairCodes_;
  bool linkBusy_ = false;
  std::vector<std::string> collectionCarouselPetIDs_;
};

}  // namespace nimbet
