// The pet window's message handler: the timers, pointer input, the tray icon
// and the application messages, each handed to the part or the mode it
// belongs to.

#include "behavior/timers.h"
#include "shell/pet_window.h"

namespace nimbet {

std::optional<std::intptr_t> PetWindow::windowProc(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
  if (taskbarCreatedMessage_ != 0 && message == taskbarCreatedMessage_) {
    // Explorer restarted and forgot the icon.
    if (mode_.hasTrayIcon()) updateTrayIcon(TrayOperation::add);
    return 0;
  }
  switch (message) {
    case wm::destroy:
      mode_.closing(*this);
      stopStayingOutOfTheWay();
      if (mode_.hasTrayIcon()) updateTrayIcon(TrayOperation::remove);
      presence_.stop();
      desktop_.postQuit();
      return 0;
    case wm::timer:
      switch (wParam) {
        case timer::animation:
          tick();
          break;
        case timer::behavior:
          petLoads_.collectUnannounced();
          mode_.poll(*this);
          behaviorTick();
          break;
        case timer::restore:
          restoreFromHide();
          break;
        case timer::fullScreenCheck:
          presence_.check(hidden_);
          break;
        default:
          (void)mode_.timer(*this, static_cast<unsigned>(wParam));
          break;
      }
      return 0;
    case wm::mouseMove:
      pointerSampler_.wake();
      pointer_.onMouseMove();
      return 0;
    case wm::lButtonDown:
      pointer_.onLeftButtonDown();
      return 0;
    case wm::lButtonUp:
      pointer_.onLeftButtonUp();
      return 0;
    case wm::trayCallback:
      onTrayCallback(static_cast<std::uint32_t>(static_cast<std::uint64_t>(lParam) & 0xffffffffu));
      return 0;
    case wm::rButtonUp:
      showMenu();
      return 0;
    case wm::petLoaded:
      petLoads_.finish();
      return 0;
    case wm::sessionChange:
      presence_.onSessionChange(wParam);
      return 0;
    case wm::consoleDisplay:
      presence_.onConsoleDisplay(wParam);
      return 0;
    case wm::displayChange:
      presence_.onDisplayChange();
      return std::nullopt;  // the system's own handling too
    case wm::settingChange:
      if (wParam == wm::settingWorkArea) presence_.onDisplayChange();
      return std::nullopt;
    case wm::dpiChanged:
      presence_.onDpiChanged(static_cast<double>(wParam & 0xFFFF) / 96.0);
      return 0;
    case wm::hotKey:
      onHotKey(wParam);
      return 0;
    case wm::dropFiles:
      // Taken (and so finished) whatever the mode makes of it: the drop's
      // memory is the receiver's to free.
      mode_.filesDropped(*this, desktop_.takeDroppedFiles(wParam));
      return 0;
    default:
      if (message >= wm::app && message <= wm::appLast) {
        // The program's own: the system has nothing to do with them.
        (void)mode_.message(*this, message);
        return 0;
      }
      return std::nullopt;
  }
}

void PetWindow::onTrayCallback(std::uint32_t mouseMessage) {
  if (mouseMessage == wm::lButtonUp) {
    toggleHidden();
  } else if (mouseMessage == wm::rButtonUp) {
    showMenu(MenuOrigin::tray);
  }
}

void PetWindow::toggleHidden() {
  // A box or prompt is open (its loop runs this handler): its owner is not
  // hidden under it; the user is shown what waits for an answer. (The menu,
  // whose "退出桌宠" would end the program under it, guards itself the same
  // way.)
  if (session_.openModals() > 0) {
    session_.bringModalForward();
    return;
  }
  if (hidden_) {
    restoreFromHide();
  } else {
    hideUntilRestored();
  }
}

}  // namespace nimbet
