// Gaze tracking: while the pet idles its eyes follow the pointer, moving the
// shown frame of a "gaze" animation smoothly around a ring of directions.

#include "behavior/gaze.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "base/diag.h"
#include "base/format.h"
#include "shell/app.h"

namespace nimbet {

namespace {

// The order in which the block's directions are checked (and reported).
constexpr std::array<std::string_view, 8> kCheckOrder{"n", "ne", "e", "se", "s", "sw", "w", "nw"};

constexpr double kDefaultDeadZone = 0.09;

}  // namespace

std::optional<gazeTrackingSpec> resolveGazeTracking(std::string_view folder, const AnimationMap& sequences) {
  Result<petManifest> manifest = readManifest(folder);
  if (!manifest.ok() || !manifest->GazeTracking) return std::nullopt;
  gazeTrackingSpec declared = *manifest->GazeTracking;

  auto carrier = sequences.find(declared.Action);
  if (carrier == sequences.end()) {
    diagnostic(format("视线跟随禁用：找不到承载动作 %s", declared.Action));
    return std::nullopt;
  }
  const double ax = declared.Anchor.X, ay = declared.Anchor.Y;
  if (!(ax >= 0 && ax <= 1 && ay >= 0 && ay <= 1)) {
    diagnostic(format("视线跟随禁用：锚点越界 x=%v y=%v", ax, ay));
    return std::nullopt;
  }
  const auto count = static_cast<std::int64_t>(carrier->second.frames.size());
  for (std::string_view direction : kCheckOrder) {
    auto entry = declared.DirectionFrames.find(std::string(direction));
    if (entry == declared.DirectionFrames.end()) {
      diagnostic(format("视线跟随禁用：direction_frames 缺少方向 %s", direction));
      return std::nullopt;
    }
    if (entry->second < 0 || entry->second >= count) {
      diagnostic(format("视线跟随禁用：方向 %s 的帧号 %d 越界（共 %d 帧）", direction, entry->second, count));
      return std::nullopt;
    }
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

void App::setGazeTracking(std::optional<gazeTrackingSpec> block) {
  gazeTracking = std::move(block);
  gazeSectorFrames.fill(0);
  if (!gazeTracking) return;
  // Resolved once here so that the tick looks nothing up by name.
  for (std::size_t i = 0; i < kGazeDirections.size(); ++i) {
    auto entry = gazeTracking->DirectionFrames.find(std::string(kGazeDirections[i]));
    if (entry != gazeTracking->DirectionFrames.end()) gazeSectorFrames[i] = entry->second;
  }
}

void App::updateGazeTracking(std::int64_t elapsed) {
  if (!gazeTracking) return;
  auto carrier = sequences.find(gazeTracking->Action);
  if (carrier == sequences.end() || carrier->second.frames.empty()) return;
  // Other actions and dragging pause the tracking; the position is kept.
  if (currentAction != "idle" || pressed || hidden || now() < gazeOverrideSuppressedUntil) return;
  const std::optional<Point> cursor = desktop.cursorPos();
  if (!cursor) return;
  const Rect window = desktop.windowRect();
  const double ax = window.left + std::round(width * gazeTracking->Anchor.X);
  const double ay = window.top + std::round(height * gazeTracking->Anchor.Y);

  double dx = cursor->x - ax;
  double dy = ay - cursor->y;  // positive when the pointer is above the anchor
  if (gazeTracking->InvertX) dx = -dx;
  if (gazeTracking->InvertY) dy = -dy;
  // Inside the dead zone the eyes stay where they are.
  const double radius = std::clamp(gazeTracking->DeadZone, 0.02, 0.4) * std::max(width, height);
  if (std::sqrt(dx * dx + dy * dy) <= radius) return;
  const int sector = gazeSector(dx, dy);
  moveGazeFrame(&carrier->second, elapsed, static_cast<double>(gazeSectorFrames[static_cast<std::size_t>(sector)]));
}

void App::moveGazeFrame(const loadedAnimation* anim, std::int64_t elapsed, double target) {
  if (anim == nullptr || anim->frames.empty()) return;
  const auto n = static_cast<double>(anim->frames.size());
  const bool wasActive = gazeFrameActive;
  if (!gazeFrameActive) {
    // The first engagement looks straight at the pointer.
    gazeFramePosition = target;
    gazeFrameActive = true;
  }
  // The shorter way round the ring of frames.
  double d = target - gazeFramePosition;
  if (d > n / 2) d -= n;
  if (d < -n / 2) d += n;
  if (wasActive && std::fabs(d) < 0.01) return;

  // 4 % of the remaining way per 60th of a second, at least 0.08 and at most
  // 0.75 frames, scaled by how many 60 Hz frames this tick stands for.
  const double f = std::min(6.0, std::max(0.25, 60.0 * static_cast<double>(elapsed) / 1e9));
  const double maxStep = std::min(0.75 * f, std::max(0.08 * f, (1 - std::pow(0.96, f)) * std::fabs(d)));
  if (std::fabs(d) > maxStep) d = std::copysign(maxStep, d);
  gazeFramePosition = std::fmod(d + gazeFramePosition + n, n);
  render();
}

}  // namespace nimbet
