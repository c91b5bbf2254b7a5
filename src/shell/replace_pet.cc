// Switching the window to another animation set: another pet, or the same
// pet at another display scale or for another DPI.

#include <algorithm>
#include <cmath>

#include "base/diag.h"
#include "base/format.h"
#include "behavior/gaze.h"
#include "shell/pet_window.h"

namespace nimbet {

namespace {

// The new top-left that keeps the bottom edge and the horizontal centre,
// pushed back inside the work area (its left and top edges win when the
// window is larger than the work area).
Point keepBottomCentre(const Rect& old, std::int32_t oldW, std::int32_t oldH, std::int32_t newW, std::int32_t newH,
                       const Rect& work) {
  std::int64_t x = old.left + (static_cast<std::int64_t>(oldW) - newW) / 2;  // truncated toward zero
  std::int64_t y = static_cast<std::int64_t>(old.top) + oldH - newH;
  x = std::max<std::int64_t>(work.left, std::min<std::int64_t>(x, static_cast<std::int64_t>(work.right) - newW));
  y = std::max<std::int64_t>(work.top, std::min<std::int64_t>(y, static_cast<std::int64_t>(work.bottom) - newH));
  return {static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)};
}

}  // namespace

void PetWindow::replacePet(std::string id, std::string folder, AnimationSet set) {
  const std::int32_t oldW = playback_.width(), oldH = playback_.height();
  const Rect oldRect = desktop_.windowRect();
  // The old bitmaps stay alive in `old` until the window shows a new frame.
  AnimationSet old = playback_.replaceSet(std::move(set));
  activePetID_ = std::move(id);
  baseDir_ = std::move(folder);
  gaze_.setGazeTracking(resolveGazeTracking(baseDir_, playback_.sequences()));
  petting_.resetHoverTracking();

  const Point at =
      keepBottomCentre(oldRect, oldW, oldH, playback_.width(), playback_.height(), desktop_.workArea());
  desktop_.setWindowBounds({at.x, at.y, at.x + playback_.width(), at.y + playback_.height()});
  play("idle");
}

void PetWindow::remakeFramesForDpi(double factor) {
  // Decided when the load would start: changes that wait behind another
  // load compare with the factor that one made the frames for.
  whenPetLoadsIdle([this, factor] {
    if (std::fabs(factor - dpiFactor_) < 0.001) return;
    if (baseDir_.empty()) {
      dpiFactor_ = factor;  // the next pet is made for it
      return;
    }
    startPetLoad(
        framesOf(baseDir_, FrameScale{displayScale_, factor}),
        [this, factor, folder = baseDir_](Result<LoadedPet> pet) {
          if (!pet.ok()) {
            // The frames it has still show the pet, only at the old monitor's size.
            diagnostic(format("无法按新的 DPI 重新载入宠物：%s", pet.error().text()));
            return;
          }
          dpiFactor_ = factor;
          replacePet(activePetID_, folder, std::move(pet->set));
        });
  });
}

}  // namespace nimbet
