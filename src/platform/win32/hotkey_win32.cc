// The pet window's global hotkeys.

#include <windows.h>

#include "platform/win32/desktop_win32.h"

namespace nimbet {

// The portable code names the modifiers and the message by their Win32
// values, which go to the system unchanged.
static_assert(hotkey_mod::alt == MOD_ALT && hotkey_mod::control == MOD_CONTROL && hotkey_mod::shift == MOD_SHIFT &&
              hotkey_mod::win == MOD_WIN);
static_assert(wm::hotKey == WM_HOTKEY);

bool Win32Desktop::registerHotKey(unsigned id, unsigned modifiers, unsigned key) {
  // Without the window the keys would belong to the thread, and their
  // presses would never reach the window procedure.
  if (window_ == nullptr) return false;
  // A key held down repeats; the hotkey fires once per press.
  return RegisterHotKey(static_cast<HWND>(window_), static_cast<int>(id), modifiers | MOD_NOREPEAT, key) != FALSE;
}

void Win32Desktop::unregisterHotKey(unsigned id) {
  if (window_ != nullptr) UnregisterHotKey(static_cast<HWND>(window_), static_cast<int>(id));
}

}  // namespace nimbet
