#pragma once
// Pointer input on the pet: a click makes it react, a press that moves more
// than four pixels picks it up and drags the window, releasing it lands it.
//
// Window thread only.

#include <functional>

#include "anim/playback.h"
#include "platform/desktop.h"

namespace nimbet {

class PointerInput {
 public:
  PointerInput(Mouse& mouse, PetWindowView& window, Playback& playback)
      : mouse_(mouse), window_(window), playback_(playback) {}

  // The pet was dragged and let go where it now stands.
  std::function<void()> onDropped;

  void onMouseMove();
  void onLeftButtonDown();
  void onLeftButtonUp();

  // The left button went down on the pet and is not yet released.
  bool pressed() const { return pressed_; }
  // The current press has become a drag.
  bool didDrag() const { return didDrag_; }
  // The cursor (screen coordinates) and the window's top-left at the press.
  Point dragStartCur() const { return dragStartCur_; }
  Point dragStartWin() const { return dragStartWin_; }

 private:
  void dragTo(Point cursor);

  Mouse& mouse_;
  PetWindowView& window_;
  Playback& playback_;
  bool pressed_ = false;
  bool didDrag_ = false;
  Point dragStartCur_;
  Point dragStartWin_;
};

}  // namespace nimbet
