#pragma once
// Small pet folders for tests: solid-colour frames and a manifest written
// from a list of actions.

#include <cstdint>
#include <string>
#include <vector>

#include "imagekit/image_write.h"
#include "support/temp_dir.h"

namespace nimbet {

imagekit::Rgba8 solidImage(int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255);

struct FixtureAction {
  std::string name;
  std::vector<std::string> frames;
  double fps = 10;
  bool loop = false;
  bool holdLastFrame = false;
  std::string label;
};

// Writes manifest.json for the actions into the folder (no frames).
void writeManifest(const TempDir& dir, const std::vector<FixtureAction>& actions, const std::string& extra = "");

}  // namespace nimbet
