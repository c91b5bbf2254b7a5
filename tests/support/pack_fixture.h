#pragma once
// Small pets for import tests: a manifest and frame images.

#include <string>
#include <string_view>
#include <vector>

#include "support/zip_builder.h"

namespace nimbet::fixture {

// A fully transparent PNG of the given size.
std::string framePng(int width = 4, int height = 4);

// manifest.json text with one "idle" animation of the given frames.
std::string idleManifest(std::string_view name, std::string_view characterID,
                         const std::vector<std::string>& frames = {"idle.png"},
                         std::string_view schemaVersion = "desktop-pet/0.1");

// Adds manifest.json and a 4 x 4 idle.png.
ZipBuilder& addSimplePet(ZipBuilder& zip, std::string_view name, std::string_view characterID);

}  // namespace nimbet::fixture
