#pragma once
// Sharing the screen: stepping aside while a full-screen program is in front
// on the pet's monitor, resting while nobody can see the pet (the session
// locked or disconnected, the console display off) or the user is away (no
// input for a while), and following the monitors it lives on and their DPI.
//
// Window thread only.

#include <cstdint>
#include <functional>

#include "anim/playback.h"
#include "base/time.h"
#include "behavior/behavior_timer.h"
#include "behavior/petting.h"
#include "behavior/walk.h"
#include "platform/desktop.h"

namespace nimbet {

class ScreenPresence {
 public:
  ScreenPresence(PetWindowView& window, ScreenWatch& screen, WindowTimers& timers, Playback& playback, Walk& walk,
                 Petting& petting, BehaviorTimer& behaviorTimer)
      : window_(window),
        screen_(screen),
        timers_(timers),
        playback_(playback),
        walk_(walk),
        petting_(petting),
        behaviorTimer_(behaviorTimer) {}

  // Makes the pet's frames again for the DPI factor given, keeping the
  // bottom centre; the pet window's loading of pets does it.
  std::function<void(double dpiFactor)> remakeFramesForDpi;
  // The user went away: the pet settles down before it stops drawing.
  // False when it has nothing to settle into (it then rests at once).
  std::function<bool()> fallAsleep;
  // The user came back: the pet wakes where it is.
  std::function<void()> wake;

  // After this long without keyboard or mouse input the pet falls asleep
  // and then rests as it does while the session is locked; 0: never.
  void setAwayAfter(double minutes);

  // Starts checking for full-screen programs (timer 6) and listening for
  // the session and the display. Both are courtesies: without them the pet
  // plays on as before.
  void start();
  // Stops listening (the window goes).
  void stop();

  // Timer 6: whether the user is away or back (checkAway), then whether a
  // full-screen program is in front (checkFullScreen).
  void check(bool hidden) {
    checkAway();
    checkFullScreen(hidden);
  }
  // The user away or back. Input is counted from the pet's start at the
  // earliest: a pet just started has just been asked for.
  void checkAway();
  bool away() const { return awayState_ != AwayState::present; }
  // Timer 6: steps aside while a full-screen program is in front on the
  // pet's monitor (hidden without touching the user's own hiding, nothing
  // drawn, no behaviour or petting) and comes back where it was after it.
  // A pet the user `hidden` stays hidden.
  void checkFullScreen(bool hidden);
  bool steppedAside() const { return steppedAside_; }
  // The session locked or unlocked, the console display off or on: while
  // nobody can see the pet it draws nothing and its timers slow down.
  void onSessionChange(std::uintptr_t event);
  void onConsoleDisplay(std::uintptr_t state);
  bool resting() const { return restReasons_ != 0; }
  // Nothing is drawn: stepped aside or resting.
  bool paused() const { return paused_; }
  // Monitors changed: a pet whose monitor went comes back on the primary
  // one; one whose work area shrank is pushed back inside it.
  void onDisplayChange();
  // The pet's monitor has another DPI now: its frames are made again for it.
  void onDpiChanged(double factor);

 private:
  void updatePause();

  PetWindowView& window_;
  ScreenWatch& screen_;
  WindowTimers& timers_;
  Playback& playback_;
  Walk& walk_;
  Petting& petting_;
  BehaviorTimer& behaviorTimer_;

  void goAway(TimePoint now);
  void comeBack();
  // Resting for anything else than the user's absence.
  bool restingUnseen() const { return (restReasons_ & ~unsigned{userAway}) != 0; }

  enum RestReason : unsigned { locked = 1, displayOff = 2, disconnected = 4, userAway = 8 };
  enum class AwayState { present, drowsing, resting };
  std::int64_t awayAfterMs_ = 0;
  AwayState awayState_ = AwayState::present;
  TimePoint startedAt_ = 0;
  TimePoint drowsingSince_ = 0;
  bool steppedAside_ = false;
  unsigned restReasons_ = 0;
  bool paused_ = false;
  TimePoint pausedAt_ = 0;
};

}  // namespace nimbet
