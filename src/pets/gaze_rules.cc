/*
 * Lists every reason a manifest's gaze block cannot drive the pet's eyes, each paired with the
 * dotted name of the value at fault. The carrying action is checked first, then the anchor, then
 * the eight compass directions in kCheckOrder. The player reports the first problem in this list.
 */
#include "pets/gaze_rules.h"

#include <array>
#include <cstdint>
#include <string_view>

#include "base/format.h"
#include "base/texts.h"

namespace nimbet {

namespace {

// The order in which the block's directions are checked (and reported).
constexpr std::array<std::string_view, 8> kCheckOrder{"n", "ne", "e", "se", "s", "sw", "w", "nw"};

}  // namespace

std::vector<GazeProblem> gazeTrackingProblems(const gazeTrackingSpec& declared,
                                              std::optional<std::size_t> carrierFrames) {
  std::vector<GazeProblem> problems;
  if (!carrierFrames) {
    problems.push_back({"gaze_tracking.action", format(Text::petsGazeNoCarrier, declared.Action)});
  }
  const double ax = declared.Anchor.X, ay = declared.Anchor.Y;
  // The test is written negated so that a NaN coordinate, which fails every comparison, is
  // reported too: an anchor of (1, 0) is inside, while (1.2, 0.5) is outside.
  if (!(ax >= 0 && ax <= 1 && ay >= 0 && ay <= 1)) {
    problems.push_back({"gaze_tracking.anchor", format(Text::petsGazeAnchorOutside, ax, ay)});
  }
  for (std::string_view direction : kCheckOrder) {
    const std::string place = "gaze_tracking.direction_frames." + std::string(direction);
    auto entry = declared.DirectionFrames.find(std::string(direction));
    if (entry == declared.DirectionFrames.end()) {
      problems.push_back({place, format(Text::petsGazeDirectionMissing, direction)});
      continue;
    }
    // Without the carrying action there is no number of frames to hold an
    // index against.
    if (!carrierFrames) continue;
    // The count is made signed so that a negative index is compared as negative rather than
    // wrapping to a huge unsigned value.
    const auto count = static_cast<std::int64_t>(*carrierFrames);
    // With 6 carrier frames, indexes 0 to 5 pass, while 6 or -1 are reported.
    if (entry->second < 0 || entry->second >= count) {
      problems.push_back(
          {place, format(Text::petsGazeFrameOutside, direction, entry->second, count)});
    }
  }
  return problems;
}

}  // namespace nimbet
