#pragma once
// Everything the player would refuse or switch off in a pet folder, listed at
// once for the pet's author, where the player's own check stops at the first
// refusal (validatePetDirectory). Both run the same checks in the same order,
// so the first refusal listed is the one the player gives.
//
// Keeps no state and may run on any thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pets/manifest.h"

namespace nimbet {

struct PetProblem {
  // The file to mend: "manifest.json", or the frame's path as the manifest
  // writes it when the frame file itself is at fault.
  std::string file;
  // The value of the manifest at fault: "animations.walk.frames[3]",
  // "gaze_tracking.direction_frames.n"; empty for the whole file.
  std::string place;
  // The player's own text, as it shows or logs it: "缺少动画帧: walk/3.png".
  std::string text;
  // What more the reader can tell, such as the decoder's words on a value of
  // the wrong type; may be empty.
  std::string detail;
  // The player still plays the pet (gaze following or one action off).
  bool warning = false;
};

struct PetCheck {
  // The manifest, when manifest.json could be read and decoded.
  std::optional<petManifest> manifest;
  // In a stable order: the manifest's own refusals, the declared frames in
  // the player's order, then the warnings.
  std::vector<PetProblem> problems;
  // Whether the player refuses the pet: any problem that is not a warning.
  bool refused() const;
};

// Checks the pet folder `dir` (UTF-8) as the player does, reading every
// distinct frame's header once, and lists all that it finds.
PetCheck checkPetFolder(std::string_view dir);

// "file: place: text" (no "place: " when it is empty), and "（detail）"
// after the text when there is one.
std::string problemLine(const PetProblem& problem);

}  // namespace nimbet
