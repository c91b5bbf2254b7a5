#include "support/fake_pet_host.h"

#include "shell/settings.h"

namespace nimbet {

bool FakePetHost::fire(Mode& mode, unsigned id) {
  if (!timers.contains(id)) return false;
  return mode.timer(*this, id);
}

Error FakePetHost::saveSettings() { return writeSettings(settingsFolder_, activePetID_, false, displayScale); }

void FakePetHost::replacePet(std::string id, std::string folder, AnimationSet pet) {
  shown.push_back(id);
  activePetID_ = std::move(id);
  folder_ = std::move(folder);
  set = std::move(pet);
}

}  // namespace nimbet
