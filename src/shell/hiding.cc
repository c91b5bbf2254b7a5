// Hiding the pet from the menu or the tray, and bringing it back; the
// notification-area icon (added at start and when the taskbar is re-created,
// removed when the window is destroyed).

#include "base/texts.h"
#include "behavior/timers.h"
#include "shell/pet_window.h"

namespace nimbet {

void PetWindow::hideForHour() {
  if (hidden_) return;
  // Without the timer the pet would never come back on its own: stay shown.
  if (!desktop_.setTimer(timer::restore, timer::restorePeriodMs)) return;
  hidden_ = true;
  petting_.resetHoverTracking();
  desktop_.showWindow(false);
}

void PetWindow::hideUntilRestored() {
  if (hidden_) return;
  desktop_.killTimer(timer::restore);
  hidden_ = true;
  petting_.resetHoverTracking();
  desktop_.showWindow(false);
}

void PetWindow::restoreFromHide() {
  if (!hidden_) return;
  // Also the handler of the restore timer: it fires at most once.
  desktop_.killTimer(timer::restore);
  hidden_ = false;
  petting_.resetHoverTracking();
  // Standing aside for a full-screen program, the pet comes back after it.
  if (!presence_.steppedAside()) desktop_.showWindow(true);
}

void PetWindow::updateTrayIcon(TrayOperation operation) {
  if (!trayTip_.empty()) return desktop_.updateTrayIcon(operation, trayTip_);
  // The pet ignores clicks: the icon is the way back, and says so.
  if (clickThrough()) return desktop_.updateTrayIcon(operation, tr(Text::shellTrayTipClickThrough));
  desktop_.updateTrayIcon(operation, tr(Text::shellTrayTip));
}

void PetWindow::setTrayTip(std::string_view tip) {
  if (tip == trayTip_) return;
  trayTip_ = tip;
  if (mode_.hasTrayIcon()) updateTrayIcon(TrayOperation::modify);
}

}  // namespace nimbet
