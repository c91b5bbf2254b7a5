#pragma once
// Writes the project's sample pet: every standard action, one custom action
// with a menu name, and a gaze block with eight direction frames; some frames
// as PNG, others as lossless or lossy WebP.

#include <string>
#include <vector>

#include "../imagekit/image_write.h"

namespace nimbet::samplepet {

struct SamplePetOptions {
  int frameSize = 160;
};

// Writes manifest.json and frames/ into `folder` (created if needed).
// Returns false when a file cannot be written.
bool writeSamplePet(const std::string& folder, const SamplePetOptions& options = {});

// The character's face for the program icon, at the given sizes.
std::vector<imagekit::Rgba8> iconImages(const std::vector<int>& sizes);

}  // namespace nimbet::samplepet
