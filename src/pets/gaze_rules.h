#pragma once
// What a manifest's gaze block must be for the pet's eyes to follow the
// pointer. The player and the pet folder check both judge a block here, so
// that what the check warns of is what the player switches off.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "pets/manifest.h"

namespace nimbet {

struct GazeProblem {
  std::string place;  // the value at fault, as "gaze_tracking.direction_frames.n"
  std::string text;   // the player's diagnostic
};

// Every reason the block cannot be followed, in the order the player meets
// them (it reports the first and switches gaze following off): the carrying
// action, the anchor, then each of the eight directions. `carrierFrames` is
// the number of frames the pet plays for the carrying action; none when it
// plays no such action.
std::vector<GazeProblem> gazeTrackingProblems(const gazeTrackingSpec& declared, std::optional<std::size_t> carrierFrames);

}  // namespace nimbet
