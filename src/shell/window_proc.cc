// The pet window's message handler: pointer input (click, pick-up, drag,
// drop), the timers, the tray icon and the application messages.

#include "shell/app.h"

namespace nimbet {

namespace {

// Timer ids on the pet window.
constexpr std::uintptr_t kAnimationTimer = 1;
constexpr std::uintptr_t kBehaviorTimer = 2;
constexpr std::uintptr_t kRestoreTimer = 3;
constexpr std::uintptr_t kCarouselTimer = 4;

// A press becomes a drag once the pointer is farther than this from where
// the button went down; anything less is still a click.
constexpr std::int64_t kDragThreshold = 4;

std::int32_t wrapping(std::int64_t v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v)); }

}  // namespace

std::optional<std::intptr_t> App::windowProc(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
  if (taskbarCreatedMessage != 0 && message == taskbarCreatedMessage) {
    // Explorer restarted and forgot the icon.
    if (playerMode) updateTrayIcon(TrayOperation::add);
    return 0;
  }
  switch (message) {
    case wm::destroy:
      stopCollectionCarousel(false);
      if (playerMode) updateTrayIcon(TrayOperation::remove);
      desktop.postQuit();
      return 0;
    case wm::timer:
      switch (wParam) {
        case kAnimationTimer:
          tick();
          break;
        case kBehaviorTimer:
          processSpool();
          behaviorTick();
          break;
        case kRestoreTimer:
          restoreFromHide();
          break;
        case kCarouselTimer:
          advanceCollectionCarousel();
          break;
        default:
          break;
      }
      return 0;
    case wm::mouseMove:
      onMouseMove();
      return 0;
    case wm::lButtonDown:
      onLeftButtonDown();
      return 0;
    case wm::lButtonUp:
      onLeftButtonUp();
      return 0;
    case wm::trayCallback:
      onTrayCallback(static_cast<std::uint32_t>(static_cast<std::uint64_t>(lParam) & 0xffffffffu));
      return 0;
    case wm::rButtonUp:
      showMenu();
      return 0;
    case wm::linkTaskFinished:
      finishLinkTask();
      return 0;
    default:
      return std::nullopt;
  }
}

void App::onMouseMove() {
  if (!pressed) return;
  // The message's own coordinates are client-relative and go stale while the
  // window moves under the pointer; the screen position does not.
  const std::optional<Point> cursor = desktop.cursorPos();
  if (!cursor) return;
  const std::int32_t dx = wrapping(static_cast<std::int64_t>(cursor->x) - dragStartCur.x);
  const std::int32_t dy = wrapping(static_cast<std::int64_t>(cursor->y) - dragStartCur.y);
  const std::int64_t squared = static_cast<std::int64_t>(dx) * dx + static_cast<std::int64_t>(dy) * dy;
  if (!didDrag && squared > kDragThreshold * kDragThreshold) {
    didDrag = true;
    if (sequences.contains("pickup")) play("pickup", true);
  }
  if (didDrag) {
    // The window keeps the offset it had at the press: the pet does not jump
    // under the pointer.
    desktop.moveWindow({wrapping(static_cast<std::int64_t>(dragStartWin.x) + dx),
                        wrapping(static_cast<std::int64_t>(dragStartWin.y) + dy)});
  }
}

void App::onLeftButtonDown() {
  if (currentAction == "walk") {
    walking = false;
    play("idle");
  }
  // Without a pointer position no drag could be measured; the press is
  // ignored rather than letting the window jump on the next move.
  const std::optional<Point> cursor = desktop.cursorPos();
  if (!cursor) return;
  const Rect window = desktop.windowRect();
  dragStartCur = *cursor;
  dragStartWin = {window.left, window.top};
  pressed = true;
  didDrag = false;
  desktop.captureMouse();
}

void App::onLeftButtonUp() {
  desktop.releaseMouse();
  if (pressed) {
    if (!didDrag) {
      play("react", true);
    } else if (sequences.contains("land")) {
      play("land", true);
    } else if (currentAction == "pickup") {
      play("idle");
    }
  }
  pressed = false;
  didDrag = false;
}

void App::onTrayCallback(std::uint32_t mouseMessage) {
  if (mouseMessage == wm::lButtonUp) {
    if (hidden) {
      restoreFromHide();
    } else {
      hideUntilRestored();
    }
  } else if (mouseMessage == wm::rButtonUp) {
    showMenu();
  }
}

}  // namespace nimbet
