#pragma once
// A stand-in for the pet window, for player-mode tests that need no pet on
// screen: boxes and prompts go to a simulated session, the mode's timers are
// only remembered (a test fires one with fire()), pets load at once with
// their frames made on a simulated desktop, and the pet "shown" is the last
// one handed to replacePet.

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/sim/sim_desktop.h"
#include "platform/sim/sim_session.h"
#include "shell/mode.h"
#include "shell/pet_host.h"

namespace nimbet {

class FakePetHost final : public PetHost {
 public:
  // Settings are written to `settingsFolder`, as the pet window would.
  explicit FakePetHost(std::string settingsFolder) : settingsFolder_(std::move(settingsFolder)) {}

  SimDesktop frames;  // where the loaded frames are made
  SimSession boxes;   // the boxes and prompts shown
  std::map<unsigned, unsigned> timers;  // id -> period of the mode's running timers
  bool dropsAccepted = false;
  int restored = 0;  // restoreFromHide calls
  std::vector<std::string> trayTips;  // setTrayTip calls, in order
  std::vector<std::string> shown;  // every pet replacePet showed, in order
  AnimationSet set;  // the frames of the pet shown last
  double displayScale = 1.0;

  // Fires the mode's timer `id` when it runs; false when it does not.
  bool fire(Mode& mode, unsigned id);

  Session& session() override { return boxes; }
  bool setTimer(unsigned id, unsigned milliseconds) override {
    timers[id] = milliseconds;
    return true;
  }
  void killTimer(unsigned id) override { timers.erase(id); }
  void acceptDroppedFiles() override { dropsAccepted = true; }
  const std::string& activePetID() const override { return activePetID_; }
  FrameScale frameScale() const override { return {displayScale, 1.0}; }
  void restoreFromHide() override { ++restored; }
  void setTrayTip(std::string_view tip) override { trayTips.emplace_back(tip); }
  Error saveSettings() override;
  void whenPetLoadsIdle(std::function<void()> start) override { start(); }
  void startPetLoad(PetLoader load, PetLoaded loaded) override { loaded(load(frames)); }
  bool loadingPet() const override { return false; }
  void replacePet(std::string id, std::string folder, AnimationSet pet) override;
  void clearActivePet() override {
    activePetID_.clear();
    folder_.clear();
  }

  // The pet playing before the mode did anything.
  void play(std::string id, std::string folder) {
    activePetID_ = std::move(id);
    folder_ = std::move(folder);
  }
  const std::string& folder() const { return folder_; }

 private:
  std::string settingsFolder_;
  std::string activePetID_;
  std::string folder_;
};

}  // namespace nimbet
