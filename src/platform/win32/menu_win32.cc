// The context menu: a menu model rendered as a Win32 popup menu.

#include <windows.h>

#include "base/text.h"
#include "platform/win32/desktop_win32.h"

namespace nimbet {

namespace {

// Builds the popup menu and its submenus; destroying the returned menu
// destroys the submenus with it.
HMENU createMenu(const MenuModel& items) {
  HMENU menu = CreatePopupMenu();
  if (menu == nullptr) return nullptr;
  for (const MenuItem& item : items) {
    if (item.flags & menu_flag::separator) {
      AppendMenuW(menu, item.flags, 0, nullptr);
      continue;
    }
    const std::u16string label = utf16Ptr(item.label);
    const auto* text = reinterpret_cast<const wchar_t*>(label.c_str());
    if (item.flags & menu_flag::popup) {
      HMENU sub = createMenu(item.submenu);
      if (sub != nullptr && !AppendMenuW(menu, item.flags, reinterpret_cast<UINT_PTR>(sub), text)) DestroyMenu(sub);
      continue;
    }
    AppendMenuW(menu, item.flags, item.id, text);
  }
  return menu;
}

}  // namespace

unsigned Win32Desktop::popupMenu(const MenuModel& model, Point at) {
  HWND hwnd = static_cast<HWND>(window_);
  HMENU menu = createMenu(model);
  if (menu == nullptr) return 0;
  // The menu closes when the user clicks elsewhere only if the window is in
  // the foreground; the WM_NULL afterwards lets the menu's loop end cleanly.
  SetForegroundWindow(hwnd);
  const BOOL chosen = TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, at.x, at.y, 0, hwnd, nullptr);
  PostMessageW(hwnd, WM_NULL, 0, 0);
  DestroyMenu(menu);
  return chosen > 0 ? static_cast<unsigned>(chosen) : 0;
}

}  // namespace nimbet
