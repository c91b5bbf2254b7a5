#include "support/player_rig.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "library/library.h"
#include "platform/files.h"
#include "support/pet_window_rig.h"

namespace nimbet {

namespace fs = std::filesystem;

void setEnvironment(const char* name, const std::string& value) {
#ifdef _WIN32
  _putenv_s(name, value.c_str());
#else
  setenv(name, value.c_str(), 1);
#endif
}

PlayerRig::PlayerRig(const std::vector<Pet>& pets, const std::string& active) : PlayerRig(pets, active, Options{}) {}

PlayerRig::PlayerRig(const std::vector<Pet>& pets, const std::string& active, Options options)
    : paths(playerPaths(options.dataDir.empty() ? data.path() : options.dataDir)) {
  fs::create_directories(paths.petsDir);
  for (const Pet& p : pets) writePet(paths.petsDir, p);
  sim.work = {0, 0, 1920, 1040};
  mode = std::make_unique<PlayerMode>(sim, session, paths, options.startupPairCodes, options.threads);
  testing::internal::CaptureStderr();
  Result<LoadedPet> pet = loadLibraryPet(sim, paths.petsDir, active, 1.0);
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(pet.ok());
  PetWindowInit init;
  init.pet = std::move(pet->set);
  init.petID = active;
  init.petFolder = pet->info.dir;
  init.settingsFolder = paths.dataDir;
  init.displayScale = 1.0;
  init.loadThreads = options.loads;
  init.playerOnly = options.playerOnly;
  sim.createPetWindow("Nimbet", {1000, 600, 1000 + init.pet.width, 600 + init.pet.height});
  petWindow = std::make_unique<PetWindow>(sim, session, *mode, std::move(init));
  petWindow->play("idle");
}

PlayerRig::~PlayerRig() {
  petWindow.reset();
  mode.reset();  // waits for a task still running
}

void PlayerRig::writePet(const std::string& petsDir, const Pet& pet) {
  const std::string folder = petsDir + "/" + pet.id;
  fs::create_directories(folder + "/frames");
  writeRigPet(folder, {{"idle"}}, RigOptions{.frameWidth = pet.width, .frameHeight = pet.height, .petName = pet.name});
}

void PlayerRig::choose(unsigned id) {
  sim.menuAnswers.push_back(id);
  sim.send(wm::rButtonUp);
}

void PlayerRig::chooseInTray(unsigned id) {
  sim.menuAnswers.push_back(id);
  sim.send(wm::trayCallback, 0, wm::rButtonUp);
}

std::string PlayerRig::settings() {
  Result<std::string> bytes = readFile(paths.dataDir + "/settings.json");
  return bytes.ok() ? bytes.value() : "";
}

std::vector<std::string> PlayerRig::boxTitles() const {
  std::vector<std::string> titles;
  for (const SimSession::Box& box : session.boxes) titles.push_back(box.title);
  return titles;
}

}  // namespace nimbet
