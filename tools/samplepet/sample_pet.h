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

// Writes the least pet the player takes: the same character with an "idle"
// of one frame (the sample pet's first idle frame, at the sample's idle
// speed) and nothing else, so that the player never changes the frame it
// shows. The resource benchmark measures it beside the sample pet. Returns
// false when a file cannot be written.
bool writeOneFramePet(const std::string& folder, const SamplePetOptions& options = {});

// The character's face for the program icon, at the given sizes.
std::vector<imagekit::Rgba8> iconImages(const std::vector<int>& sizes);

}  // namespace nimbet::samplepet
