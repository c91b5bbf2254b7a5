#include "behavior/gaze.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "base/diag.h"
#include "pets/gaze_rules.h"

namespace nimbet {

namespace {

constexpr double kDefaultDeadZone = 0.09;

}  // namespace

std::optional<gazeTrackingSpec> resolveGazeTracking(std::string_view folder, const AnimationMap& sequences) {
  Result<petManifest> manifest = readManifest(folder);
  if (!manifest.ok() || !manifest->GazeTracking) return std::nullopt;
  gazeTrackingSpec declared = *manifest->GazeTracking;

  auto carrier = sequences.find(declared.Action);
  std::optional<std::size_t> carrierFrames;
  if (carrier != sequences.end()) carrierFrames = carrier->second.frames.size();
  const std::vector<GazeProblem> problems = gazeTrackingProblems(declared, carrierFrames);
  if (!problems.empty()) {
    diagnostic(problems.front().text);
    return std::nullopt;
  }
  if (declared.DeadZone <= 0) declared.DeadZone = kDefaultDeadZone;
  return declared;
}

int gazeSector(double dx, double dy) {
  const double angle = std::atan2(dy, dx);
  // std::round takes halves away from zero: a boundary goes to the sector
  // farther from east.
  const auto k = static_cast<int>(std::round(angle / (std::numbers::pi / 4)));
  return ((k % 8) + 8) % 8;
}

std::string_view gazeDirection(double dx, double dy) { return kGazeDirections[static_cast<std::size_t>(gazeSector(dx, dy))]; }

void GazeTracker::setGazeTracking(std::optional<gazeTrackingSpec> block) {
  gazeTracking_ = std::move(block);
  gazeSectorFrames_.fill(0);
  gazeFrameActive_ = false;
  if (!gazeTracking_) return;
  for (std::size_t i = 0; i < kGazeDirections.size(); ++i) {
    auto entry = gazeTracking_->DirectionFrames.find(std::string(kGazeDirections[i]));
    if (entry != gazeTracking_->DirectionFrames.end()) gazeSectorFrames_[i] = entry->second;
  }
}

void GazeTracker::updateGazeTracking(std::int64_t elapsed, bool paused) {
  if (!gazeTracking_) return;
  auto carrier = playback_.sequences().find(gazeTracking_->Action);
  if (carrier == playback_.sequences().end() || carrier->second.frames.empty()) return;
  // Other actions and dragging pause the tracking; the position is kept.
  if (paused || !playback_.overlayAllowed(playback_.now())) return;
  const std::optional<Point> cursor = mouse_.cursorPos();
  if (!cursor) return;
  const Rect window = window_.windowRect();
  const double ax = window.left + std::round(playback_.width() * gazeTracking_->Anchor.X);
  const double ay = window.top + std::round(playback_.height() * gazeTracking_->Anchor.Y);

  double dx = cursor->x - ax;
  double dy = ay - cursor->y;  // positive when the pointer is above the anchor
  if (gazeTracking_->InvertX) dx = -dx;
  if (gazeTracking_->InvertY) dy = -dy;
  // Inside the dead zone the eyes stay where they are.
  const double radius =
      std::clamp(gazeTracking_->DeadZone, 0.02, 0.4) * std::max(playback_.width(), playback_.height());
  if (std::sqrt(dx * dx + dy * dy) <= radius) return;
  const int sector = gazeSector(dx, dy);
  moveGazeFrame(carrier->second, elapsed, static_cast<double>(gazeSectorFrames_[static_cast<std::size_t>(sector)]));
}

void GazeTracker::moveGazeFrame(const loadedAnimation& anim, std::int64_t elapsed, double target) {
  if (anim.frames.empty()) return;
  const auto n = static_cast<double>(anim.frames.size());
  const bool wasActive = gazeFrameActive_;
  if (!gazeFrameActive_) {
    // The first engagement looks straight at the pointer.
    gazeFramePosition_ = target;
    gazeFrameActive_ = true;
  }
  // The shorter way round the ring of frames.
  double d = target - gazeFramePosition_;
  if (d > n / 2) d -= n;
  if (d < -n / 2) d += n;
  if (wasActive && std::fabs(d) < 0.01) return;

  // 4 % of the remaining way per 60th of a second, at least 0.08 and at most
  // 0.75 frames, scaled by how many 60 Hz frames this tick stands for.
  const double f = std::min(6.0, std::max(0.25, 60.0 * static_cast<double>(elapsed) / 1e9));
  const double maxStep = std::min(0.75 * f, std::max(0.08 * f, (1 - std::pow(0.96, f)) * std::fabs(d)));
  if (std::fabs(d) > maxStep) d = std::copysign(maxStep, d);
  gazeFramePosition_ = std::fmod(d + gazeFramePosition_ + n, n);
  playback_.render();
}

BitmapHandle GazeTracker::idleOverlayFrame(const AnimationMap& sequences) const {
  if (!gazeTracking_ || !gazeFrameActive_) return 0;
  auto gaze = sequences.find(gazeTracking_->Action);
  if (gaze == sequences.end() || gaze->second.frames.empty()) return 0;
  const auto n = static_cast<std::int64_t>(gaze->second.frames.size());
  // Nearest frame, halves away from zero, wrapped onto the ring.
  auto k = static_cast<std::int64_t>(std::round(gazeFramePosition_)) % n;
  if (k < 0) k += n;
  return gaze->second.frames[static_cast<std::size_t>(k)];
}

}  // namespace nimbet
