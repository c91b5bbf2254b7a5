// Hiding the pet from the menu or the tray, and bringing it back.

#include "shell/app.h"

namespace nimbet {

namespace {
constexpr unsigned kRestoreTimer = 3;
constexpr unsigned kOneHourMs = 3'600'000;
}  // namespace

void App::hideForHour() {
  if (hidden) return;
  // Without the timer the pet would never come back on its own: stay shown.
  if (!desktop.setTimer(kRestoreTimer, kOneHourMs)) return;
  hidden = true;
  resetHoverTracking();
  desktop.showWindow(false);
}

void App::hideUntilRestored() {
  if (hidden) return;
  desktop.killTimer(kRestoreTimer);
  hidden = true;
  resetHoverTracking();
  desktop.showWindow(false);
}

void App::restoreFromHide() {
  if (!hidden) return;
  // Also the handler of the restore timer: it fires at most once.
  desktop.killTimer(kRestoreTimer);
  hidden = false;
  resetHoverTracking();
  desktop.showWindow(true);
}

}  // namespace nimbet
