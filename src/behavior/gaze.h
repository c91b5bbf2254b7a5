#pragma once
// Gaze tracking: while the pet idles its eyes follow the pointer, moving the
// shown frame of a "gaze" animation smoothly around a ring of directions.
// This holds the validation of a pet's gaze block against the animations it
// plays (by the rules of pets/gaze_rules.h, which the pet folder check shares),
// the choice of the direction in which the pointer lies, and the tracker that
// moves the frame.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "anim/animation_set.h"
#include "anim/playback.h"
#include "pets/manifest.h"
#include "platform/desktop.h"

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

// Moves the gaze frame toward the pointer and offers it to playback in place
// of the idle frames. Window thread only.
class GazeTracker final : public IdleOverlay {
 public:
  GazeTracker(Mouse& mouse, PetWindowView& window, Playback& playback)
      : mouse_(mouse), window_(window), playback_(playback) {}

  // Installs a validated gaze block (or none) for the pet on screen; the eyes
  // start again from the pointer's direction.
  void setGazeTracking(std::optional<gazeTrackingSpec> block);
  // The gaze part of the animation tick; `elapsed` in nanoseconds. Other
  // actions and a `paused` pet (hidden or held) keep the frame where it is.
  void updateGazeTracking(std::int64_t elapsed, bool paused);
  // Moves the shown gaze frame toward `target` along the ring of frames.
  void moveGazeFrame(const loadedAnimation& anim, std::int64_t elapsed, double target);

  const std::optional<gazeTrackingSpec>& gazeTracking() const { return gazeTracking_; }
  bool gazeFrameActive() const { return gazeFrameActive_; }
  // The position on the ring of gaze frames; the shown frame is the nearest.
  double gazeFramePosition() const { return gazeFramePosition_; }

  BitmapHandle idleOverlayFrame(const AnimationMap& sequences) const override;

 private:
  Mouse& mouse_;
  PetWindowView& window_;
  Playback& playback_;
  std::optional<gazeTrackingSpec> gazeTracking_;
  // The frame of each of the eight sectors, in the order of kGazeDirections;
  // resolved once so that the tick looks nothing up by name.
  std::array<std::int64_t, 8> gazeSectorFrames_{};
  double gazeFramePosition_ = 0;
  bool gazeFrameActive_ = false;
};

}  // namespace nimbet
