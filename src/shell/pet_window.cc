/*
 * Builds the pet window's parts, wires their callbacks back to the window and drives them from two
 * timers. tick advances animation, walking, gaze and petting on each frame, and behaviorTick lets
 * the scheduler pick actions. start must follow construction to begin playback, timers and the
 * tray icon. The destructor detaches the callbacks that point back at this window.
 */
#include "shell/pet_window.h"

#include <cmath>

#include "behavior/timers.h"

namespace nimbet {

// Members initialise in their declaration order, not this list's order. Several take earlier ones
// (walk_ takes playback_, scheduler_ takes walk_), so the class must declare those first.
PetWindow::PetWindow(Desktop& desktop, Session& session, Mode& mode, PetWindowInit init)
    : desktop_(desktop),
      session_(session),
      mode_(mode),
      random_(init.randomSeed),
      playback_(desktop, desktop, random_, std::move(init.pet)),
      walk_(desktop, playback_, random_),
      pointerSampler_(desktop),
      petting_(pointerSampler_, desktop, playback_),
      gaze_(pointerSampler_, desktop, playback_),
      pointer_(desktop, desktop, playback_),
      scheduler_(desktop, playback_, walk_, random_),
      behaviorTimer_(desktop),
      presence_(desktop, desktop, desktop, playback_, walk_, petting_, behaviorTimer_),
      dataDir_(std::move(init.settingsFolder)),
      activePetID_(std::move(init.petID)),
      baseDir_(std::move(init.petFolder)),
      quietMode_(init.quietMode),
      displayScale_(init.displayScale),
      playerOnly_(std::move(init.playerOnly)),
      dpiFactor_(init.dpiFactor),
      petLoads_(desktop, session, wm::petLoaded, init.loadThreads) {
  // Each time the loading worker goes idle, the next waiting start runs.
  petLoads_.onIdle = [this] { startWaitingLoads(); };
  petting_.onLively = [this] { return behaviorTimer_.makeLively(); };
  presence_.remakeFramesForDpi = [this](double factor) { remakeFramesForDpi(factor); };
  pointer_.onDropped = [this] { rememberPlace(); };
  playback_.setIdleOverlay(&gaze_);
  gaze_.setGazeTracking(resolveGazeTracking(baseDir_, playback_.sequences()));
  desktop_.setWindowProcedure(this);
  // When the last box or prompt closes, results held back by petLoads_ and the mode's paused work
  // go on.
  session_.onModalsClosed = [this] {
    petLoads_.resume();
    mode_.resume(*this);
  };
}

PetWindow::~PetWindow() {
  // Cleared first, so neither the session nor the desktop calls into a destroyed window.
  session_.onModalsClosed = nullptr;
  desktop_.setWindowProcedure(nullptr);
}

void PetWindow::start() {
  play("idle");
  startStayingOutOfTheWay();
  if (mode_.hasTrayIcon()) {
    taskbarCreatedMessage_ = desktop_.registerTaskbarCreatedMessage();
    updateTrayIcon(TrayOperation::add);
  }
  // A timer that cannot be set leaves the pet still or without behaviour;
  // there is nobody to tell before the pet shows.
  (void)desktop_.setTimer(timer::animation, timer::animationPeriodMs);
  behaviorTimer_.start();
  presence_.start();
  // Its frames were made for the primary monitor; a remembered place may be
  // on another.
  if (const double factor = desktop_.dpiFactor(); std::fabs(factor - dpiFactor_) >= 0.001) {
    presence_.onDpiChanged(factor);
  }
}

void PetWindow::tick() {
  const std::int64_t elapsed = playback_.tick();
  pointerSampler_.startTick(playback_.lastTickAt());
  const bool held = pointer_.pressed();
  // Sampled before stepping, so the check below sees a walk that ended on this very tick and saves
  // the place once.
  const bool walking = walk_.walking();
  walk_.stepWalkIfNeeded(elapsed, held);
  gaze_.updateGazeTracking(elapsed, hidden_ || held);
  // A pointer passing over a pet it cannot touch is on its way elsewhere.
  petting_.updatePetted(playback_.lastTickAt(), hidden_ || held || clickThrough());
  if (walking && !walk_.walking()) rememberPlace();
}

void PetWindow::behaviorTick() {
  // No scheduled behaviour runs while the pet is quiet, hidden, paused, being held or showing a
  // held frame.
  if (quietMode_ || hidden_ || presence_.paused() || pointer_.pressed() || playback_.frameHeld()) return;
  scheduler_.behaviorTick();
}

}  // namespace nimbet
