// Sharing the screen: stepping aside for a full-screen program, resting while
// nobody can see the pet, and following the monitors it lives on.

#include <algorithm>
#include <cmath>

#include "base/diag.h"
#include "base/format.h"
#include "behavior/timers.h"
#include "shell/app.h"
#include "shell/full_screen.h"
#include "shell/startup.h"

namespace nimbet {

void App::checkFullScreen() {
  if (resting()) return;  // nothing is in front of a locked screen
  const bool inFront =
      fullScreenInFront(desktop_.monitorArea(), desktop_.foregroundWindowArea(), desktop_.userNotificationState());
  if (inFront == steppedAside_) return;
  steppedAside_ = inFront;
  // The user's own hiding stays as it is: a hidden pet stays hidden after.
  if (!hidden_) desktop_.showWindow(!inFront);
  updatePause();
}

void App::onSessionChange(std::uintptr_t event) {
  switch (event) {
    case wts::sessionLock:
      restReasons_ |= locked;
      break;
    case wts::sessionUnlock:
      restReasons_ &= ~unsigned{locked};
      break;
    case wts::consoleDisconnect:
    case wts::remoteDisconnect:
      restReasons_ |= disconnected;
      break;
    case wts::consoleConnect:
    case wts::remoteConnect:
      restReasons_ &= ~unsigned{disconnected};
      break;
    default:
      return;
  }
  updatePause();
}

void App::onConsoleDisplay(std::uintptr_t state) {
  // 0 off, 1 on, 2 dimmed: a dimmed display still shows the pet.
  if (state == 0) {
    restReasons_ |= displayOff;
  } else {
    restReasons_ &= ~unsigned{displayOff};
  }
  updatePause();
}

// Nothing is drawn while the pet stands aside or rests: the animation timer
// stops, and the behaviour timer slows down while resting (the spool is
// still polled). Coming back, every deadline moves on by the pause, so the
// pet goes on where it stopped rather than catching up.
void App::updatePause() {
  const bool pause = steppedAside_ || resting();
  if (pause != paused_) {
    paused_ = pause;
    diagnostic(
        format("%s（全屏让位=%d 休息=%d）", pause ? "暂停绘制" : "恢复绘制", steppedAside_ ? 1 : 0, restReasons_));
    if (pause) {
      pausedAt_ = desktop_.monotonicNanos();
      desktop_.killTimer(timer::animation);
    } else {
      playback_.resumeAfter(desktop_.monotonicNanos() - pausedAt_);
      (void)desktop_.setTimer(timer::animation, timer::animationPeriodMs);
    }
    petting_.resetHoverTracking();
  }
  const unsigned behaviorPeriod = resting()                ? timer::restingBehaviorPeriodMs
                                  : petting_.livelyTimer() ? timer::livelyBehaviorPeriodMs
                                                           : timer::behaviorPeriodMs;
  if (behaviorPeriod != behaviorPeriodMs_) {
    if (desktop_.setTimer(timer::behavior, behaviorPeriod)) behaviorPeriodMs_ = behaviorPeriod;
  }
}

void App::onDisplayChange() {
  const std::int32_t w = playback_.width(), h = playback_.height();
  const Rect window = desktop_.windowRect();
  if (!desktop_.windowOnAMonitor()) {
    // Its monitor is gone: the pet comes back where it starts.
    walk_.stop();
    const Point at = initialWindowPosition(desktop_.primaryWorkArea(), w, h);
    desktop_.moveWindow(at);
  } else {
    const Rect work = desktop_.workArea();
    const std::int32_t x = std::max(work.left, std::min(window.left, work.right - w));
    const std::int32_t y = std::max(work.top, std::min(window.top, work.bottom - h));
    if (x != window.left || y != window.top) {
      walk_.stop();
      desktop_.moveWindow({x, y});
    }
  }
  onDpiChanged(desktop_.dpiFactor());
}

void App::onDpiChanged(double factor) {
  if (!(factor > 0)) return;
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
