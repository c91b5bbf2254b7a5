#include "support/pet_window_rig.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "anim/animation_set.h"
#include "imagekit/image_write.h"
#include "support/pet_fixture.h"

namespace nimbet {

void writeRigPet(const std::string& folder, const std::vector<RigAction>& actions, const RigOptions& options) {
  const std::string png = imagekit::encodePng(solidImage(options.frameWidth, options.frameHeight, 200, 120, 40));
  nlohmann::ordered_json animations = nlohmann::ordered_json::object();
  for (const RigAction& a : actions) {
    nlohmann::ordered_json frames = nlohmann::ordered_json::array();
    for (int i = 0; i < a.frames; ++i) {
      const std::string rel = "frames/" + a.name + "_" + std::to_string(i) + ".png";
      ASSERT_TRUE(imagekit::writeFile(folder + "/" + rel, png));
      frames.push_back(rel);
    }
    nlohmann::ordered_json declared = {{"fps", a.fps}, {"loop", a.loop}, {"hold_last_frame", a.holdLastFrame},
                                   {"frames", frames}};
    if (!a.label.empty()) declared["name"] = a.label;
    animations[a.name] = declared;
  }
  nlohmann::ordered_json m = {{"name", options.petName}, {"animations", animations}};
  std::string text = m.dump();
  if (!options.manifestExtra.empty()) text.insert(text.size() - 1, "," + options.manifestExtra);
  ASSERT_TRUE(imagekit::writeFile(folder + "/manifest.json", text));
}

PetWindowRig::PetWindowRig(const std::vector<RigAction>& actions, RigOptions options) {
  std::filesystem::create_directories(std::filesystem::path(dir.path()) / "frames");
  writeRigPet(dir.path(), actions, options);
  sim.work = options.work;
  testing::internal::CaptureStderr();
  Result<AnimationSet> set = loadAnimations(sim, dir.path(), 1.0);
  const bool loaded = set.ok();
  PetWindowInit init;
  if (loaded) init.pet = std::move(set).value();
  init.petFolder = dir.path();
  init.settingsFolder = dir.path();
  init.displayScale = 1.0;
  init.randomSeed = options.seed;
  init.loadThreads = WorkThreads::synchronous;
  init.playerOnly = options.playerOnly;
  sim.createPetWindow("桌宠", {options.windowAt.x, options.windowAt.y, options.windowAt.x + init.pet.width,
                               options.windowAt.y + init.pet.height});
  petWindow = std::make_unique<PetWindow>(sim, session, options.mode != nullptr ? *options.mode : folderMode, std::move(init));
  loadDiagnostics = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(loaded) << set.error().text() << loadDiagnostics;
  petWindow->play("idle");
}

PetWindowRig::~PetWindowRig() = default;

void PetWindowRig::startTimers() {
  sim.setTimer(1, 16);
  sim.setTimer(2, 7500);
}

AnimationSet PetWindowRig::load(const std::string& folder, double scale) {
  testing::internal::CaptureStderr();
  Result<AnimationSet> set = loadAnimations(sim, folder, scale);
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(set.ok()) << set.error().text();
  return set.ok() ? std::move(set).value() : AnimationSet{};
}

BitmapHandle PetWindowRig::frame(const std::string& action, std::size_t i, bool mirrored) const {
  const loadedAnimation& a = petWindow->playback().sequences().at(action);
  return (mirrored ? a.mirrored : a.frames).at(i);
}

std::vector<RigAction> standardRigPet() {
  return {
      {"idle", 8, 8, true},
      {"walk", 4, 10, true},
      {"sleep", 2, 2, true},
      {"react", 6, 12},
      {"pickup", 4, 10, false, true},
      {"land", 5, 12},
      {"petted", 6, 8},
      {"stretch", 8, 8},
      {"kiss", 6, 8},
      {"hug", 6, 8},
      {"hoist", 6, 8},
  };
}

}  // namespace nimbet
