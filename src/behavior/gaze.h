#pragma once
// Gaze tracking: validating a pet's gaze block and choosing the direction in
// which the pointer lies.

#include <array>
#include <optional>
#include <string_view>

#include "anim/animation_set.h"
#include "pets/manifest.h"

namespace nimbet {

// The eight directions in sector order: counter-clockwise from east.
inline constexpr std::array<std::string_view, 8> kGazeDirections{"e", "ne", "n", "nw", "w", "sw", "s", "se"};

// Reads the manifest in `folder` afresh and validates its gaze block against
// the loaded animations. None when the manifest cannot be read, has no block,
// or the block is invalid; an invalid block is reported by one diagnostic
// line and switches gaze tracking off for the pet. A dead zone of 0 or less
// becomes 0.09.
std::optional<gazeTrackingSpec> resolveGazeTracking(std::string_view folder, const AnimationMap& sequences);

// The sector (index into kGazeDirections) of the offset (dx, dy), dy positive
// upward. Each sector covers 45° centred on its direction; an angle exactly on
// a boundary goes to the sector farther from east.
int gazeSector(double dx, double dy);

// The direction name of the offset: kGazeDirections[gazeSector(dx, dy)].
std::string_view gazeDirection(double dx, double dy);

}  // namespace nimbet
