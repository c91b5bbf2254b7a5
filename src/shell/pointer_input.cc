#include "shell/pointer_input.h"

namespace nimbet {

namespace {

// A press becomes a drag once the pointer is farther than this from where
// the button went down; anything less is still a click.
constexpr std::int64_t kDragThreshold = 4;

std::int32_t wrapping(std::int64_t v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v)); }

}  // namespace

void PointerInput::onMouseMove() {
  if (!pressed_) return;
  // The message's own coordinates are client-relative and go stale while the
  // window moves under the pointer; the screen position does not.
  const std::optional<Point> cursor = mouse_.cursorPos();
  if (!cursor) return;
  const std::int32_t dx = wrapping(static_cast<std::int64_t>(cursor->x) - dragStartCur_.x);
  const std::int32_t dy = wrapping(static_cast<std::int64_t>(cursor->y) - dragStartCur_.y);
  const std::int64_t squared = static_cast<std::int64_t>(dx) * dx + static_cast<std::int64_t>(dy) * dy;
  if (!didDrag_ && squared > kDragThreshold * kDragThreshold) {
    didDrag_ = true;
    if (playback_.has("pickup")) playback_.play("pickup", true);
  }
  if (didDrag_) dragTo(*cursor);
}

void PointerInput::dragTo(Point cursor) {
  // The window keeps the offset it had at the press: the pet does not jump
  // under the pointer.
  const std::int32_t dx = wrapping(static_cast<std::int64_t>(cursor.x) - dragStartCur_.x);
  const std::int32_t dy = wrapping(static_cast<std::int64_t>(cursor.y) - dragStartCur_.y);
  window_.moveWindow({wrapping(static_cast<std::int64_t>(dragStartWin_.x) + dx),
                      wrapping(static_cast<std::int64_t>(dragStartWin_.y) + dy)});
}

void PointerInput::onLeftButtonDown() {
  // A press stops a walk at once.
  if (playback_.currentAction() == "walk") playback_.play("idle");
  // Without a pointer position no drag could be measured; the press is
  // ignored rather than letting the window jump on the next move.
  const std::optional<Point> cursor = mouse_.cursorPos();
  if (!cursor) return;
  const Rect window = window_.windowRect();
  dragStartCur_ = *cursor;
  dragStartWin_ = {window.left, window.top};
  pressed_ = true;
  didDrag_ = false;
  mouse_.captureMouse();
}

void PointerInput::onLeftButtonUp() {
  // The pet lands under the pointer where the button came up, even when
  // the last move was not handled before the release (a busy machine).
  if (pressed_ && didDrag_) {
    if (const std::optional<Point> cursor = mouse_.cursorPos()) dragTo(*cursor);
  }
  mouse_.releaseMouse();
  if (pressed_) {
    if (!didDrag_) {
      playback_.play("react", true);
    } else if (playback_.has("land")) {
      playback_.play("land", true);
    } else if (playback_.currentAction() == "pickup") {
      playback_.play("idle");
    }
  }
  const bool dropped = pressed_ && didDrag_;
  pressed_ = false;
  didDrag_ = false;
  if (dropped && onDropped) onDropped();
}

}  // namespace nimbet
