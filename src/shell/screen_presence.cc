// Sharing the screen: stepping aside for a full-screen program, resting while
// nobody can see the pet, and following the monitors it lives on.

#include "shell/screen_presence.h"

#include <algorithm>

#include "base/diag.h"
#include "base/format.h"
#include "behavior/timers.h"
#include "shell/full_screen.h"
#include "shell/startup.h"

namespace nimbet {

namespace {

// How long the pet shows itself asleep before it stops drawing: enough for
// a sleep to settle into its loop, which is what the user finds on coming
// back.
constexpr std::int64_t kDrowse = 5000 * kMillisecond;

}  // namespace

void ScreenPresence::setAwayAfter(double minutes) {
  awayAfterMs_ = minutes > 0 ? static_cast<std::int64_t>(minutes * 60'000) : 0;
  if (awayAfterMs_ == 0 && away()) comeBack();
}

void ScreenPresence::start() {
  startedAt_ = playback_.now();
  (void)timers_.setTimer(timer::fullScreenCheck, timer::fullScreenCheckPeriodMs);
  (void)screen_.watchSessionAndDisplay(true);
}

void ScreenPresence::stop() { (void)screen_.watchSessionAndDisplay(false); }

void ScreenPresence::checkAway() {
  if (awayAfterMs_ == 0) return;
  const std::optional<std::uint32_t> idle = screen_.inputIdleMillis();
  if (!idle) return;
  const TimePoint now = playback_.now();
  const std::int64_t quietMs = std::min<std::int64_t>(*idle, (now - startedAt_) / kMillisecond);
  if (quietMs < awayAfterMs_) {
    if (away()) comeBack();
    return;
  }
  switch (awayState_) {
    case AwayState::present:
      // A locked screen rests already, and its user typed to unlock it.
      if (!restingUnseen()) goAway(now);
      break;
    case AwayState::drowsing:
      if (now - drowsingSince_ >= kDrowse) {
        awayState_ = AwayState::resting;
        restReasons_ |= userAway;
        updatePause();
      }
      break;
    case AwayState::resting:
      break;
  }
}

void ScreenPresence::goAway(TimePoint now) {
  diagnostic("用户离开，桌宠入睡");
  // A pet that draws nothing now has nothing to settle into.
  if (!paused_ && fallAsleep && fallAsleep()) {
    awayState_ = AwayState::drowsing;
    drowsingSince_ = now;
    return;
  }
  awayState_ = AwayState::resting;
  restReasons_ |= userAway;
  updatePause();
}

void ScreenPresence::comeBack() {
  diagnostic("用户回来，桌宠醒来");
  awayState_ = AwayState::present;
  restReasons_ &= ~unsigned{userAway};
  updatePause();
  if (wake) wake();
}

void ScreenPresence::checkFullScreen(bool hidden) {
  if (restingUnseen()) return;  // nothing is in front of a locked screen
  const bool inFront =
      fullScreenInFront(window_.monitorArea(), screen_.foregroundWindowArea(), screen_.userNotificationState());
  if (inFront == steppedAside_) return;
  steppedAside_ = inFront;
  // The user's own hiding stays as it is: a hidden pet stays hidden after.
  if (!hidden) window_.showWindow(!inFront);
  updatePause();
}

void ScreenPresence::onSessionChange(std::uintptr_t event) {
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

void ScreenPresence::onConsoleDisplay(std::uintptr_t state) {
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
void ScreenPresence::updatePause() {
  const bool pause = steppedAside_ || resting();
  if (pause != paused_) {
    paused_ = pause;
    diagnostic(
        format("%s（全屏让位=%d 休息=%d）", pause ? "暂停绘制" : "恢复绘制", steppedAside_ ? 1 : 0, restReasons_));
    if (pause) {
      pausedAt_ = playback_.now();
      timers_.killTimer(timer::animation);
    } else {
      playback_.resumeAfter(playback_.now() - pausedAt_);
      (void)timers_.setTimer(timer::animation, timer::animationPeriodMs);
    }
    petting_.resetHoverTracking();
  }
  behaviorTimer_.setResting(resting());
}

void ScreenPresence::onDisplayChange() {
  const std::int32_t w = playback_.width(), h = playback_.height();
  const Rect window = window_.windowRect();
  if (!window_.windowOnAMonitor()) {
    // Its monitor is gone: the pet comes back where it starts.
    walk_.stop();
    const Point at = initialWindowPosition(window_.primaryWorkArea(), w, h);
    window_.moveWindow(at);
  } else {
    const Rect work = window_.workArea();
    const std::int32_t x = std::max(work.left, std::min(window.left, work.right - w));
    const std::int32_t y = std::max(work.top, std::min(window.top, work.bottom - h));
    if (x != window.left || y != window.top) {
      walk_.stop();
      window_.moveWindow({x, y});
    }
  }
  onDpiChanged(window_.dpiFactor());
}

void ScreenPresence::onDpiChanged(double factor) {
  if (!(factor > 0)) return;
  if (remakeFramesForDpi) remakeFramesForDpi(factor);
}

}  // namespace nimbet
