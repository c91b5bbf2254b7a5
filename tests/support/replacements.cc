#include "support/replacements.h"

#include <filesystem>

#include "anim/animation_set.h"
#include "base/path.h"
#include "imagekit/image_write.h"
#include "link/link_state.h"
#include "pets/pet_swap.h"
#include "platform/files.h"
#include "platform/sim/sim_desktop.h"
#include "shell/settings.h"
#include "support/folder_probe.h"
#include "support/pet_fixture.h"

namespace nimbet {

namespace {

std::string classify(const std::string& seen, const std::string& old, const std::string& fresh) {
  if (seen == old) return "old";
  if (seen == fresh) return "new";
  return "something else: " + seen;
}

void writePet(const std::string& folder, const std::string& name, int side) {
  std::filesystem::create_directories(pathFromUtf8(folder));
  const std::string png = imagekit::encodePng(solidImage(side, side, 10, 20, 30));
  imagekit::writeFile(folder + "/idle.png", png);
  imagekit::writeFile(folder + "/manifest.json",
                      R"({"name":")" + name + R"(","animations":{"idle":{"frames":["idle.png"]}}})");
}

petLinkState linkEntry(const std::string& hash) {
  return petLinkState{"pet-1", "https://api.example", "p1", hash, {{"manifest.json", hash}}};
}

}  // namespace

std::vector<Replacement> replacements() {
  std::vector<Replacement> list;
  list.push_back({"settings",
                  [](const std::string& folder) { (void)writeSettings(folder, "old-pet", false, 0.85); },
                  [](const std::string& folder) { return writeSettings(folder, "new-pet", true, 1.2); },
                  [](const std::string& folder) {
                    return classify(readOrMissing(folder + "/settings.json"), encodeSettings({"old-pet", false, 0.85}),
                                    encodeSettings({"new-pet", true, 1.2}));
                  }});
  const std::string oldHash(64, 'a'), newHash(64, 'b');
  list.push_back({"link state",
                  [oldHash](const std::string& folder) {
                    (void)writeLinkStateFile(folder, "https://api.example", {linkEntry(oldHash)});
                  },
                  [newHash](const std::string& folder) {
                    return writeLinkStateFile(folder, "https://api.example", {linkEntry(newHash)});
                  },
                  [oldHash, newHash](const std::string& folder) {
                    return classify(readOrMissing(folder + "/link-state.json"),
                                    encodeLinkStateFile({"https://api.example", {linkEntry(oldHash)}}),
                                    encodeLinkStateFile({"https://api.example", {linkEntry(newHash)}}));
                  }});
  list.push_back({"pet update swap",
                  [](const std::string& folder) {
                    writePet(folder + "/pets/p1", "old", 4);
                    writePet(folder + "/pets/.staging/pet-1", "new", 6);
                  },
                  [](const std::string& folder) {
                    return swapPetDirectory(folder + "/pets", "p1", folder + "/pets/.staging/pet-1");
                  },
                  [](const std::string& folder) {
                    SimDesktop sim;
                    Result<AnimationSet> set = loadAnimations(sim, folder + "/pets/p1", 1.0);
                    if (!set.ok()) return "a pet that does not load: " + set.error().text();
                    const std::string manifest = readOrMissing(folder + "/pets/p1/manifest.json");
                    if (set->width == 4 && manifest.find("\"old\"") != std::string::npos) return std::string("old");
                    if (set->width == 6 && manifest.find("\"new\"") != std::string::npos) return std::string("new");
                    return "a mixed pet: " + manifest;
                  },
                  [](const std::string& folder) { recoverInterruptedSwaps(folder + "/pets"); }});
  return list;
}

std::vector<std::string> leftovers(const std::string& folder) {
  std::vector<std::string> out;
  for (const std::string& name : topLevel(folder)) {
    if (name.starts_with(".")) out.push_back(name);
  }
  // The swap's backup; the staging folder is its caller's to remove.
  if (pathExists(folder + "/pets")) {
    for (const std::string& name : topLevel(folder + "/pets")) {
      if (name.starts_with(".") && name != ".staging") out.push_back("pets/" + name);
    }
  }
  return out;
}

}  // namespace nimbet
