// The context menu: a menu model rendered as a Win32 popup menu.

#include <windows.h>

#include "base/text.h"
#include "platform/win32/desktop_win32.h"
#include "platform/win32/win32_support.h"

namespace nimbet {

namespace {

// Builds the popup menu and its submenus; a submenu, once appended, belongs
// to its parent and goes with it.
UniqueMenu createMenu(const MenuModel& items) {
  UniqueMenu menu(CreatePopupMenu());
  if (!menu) return menu;
  for (const MenuItem& item : items) {
    if (item.flags & menu_flag::separator) {
      AppendMenuW(menu.get(), item.flags, 0, nullptr);
      continue;
    }
    const std::u16string label = utf16Ptr(item.label);
    const auto* text = reinterpret_cast<const wchar_t*>(label.c_str());
    if (item.flags & menu_flag::popup) {
      UniqueMenu sub = createMenu(item.submenu);
      if (sub && AppendMenuW(menu.get(), item.flags, reinterpret_cast<UINT_PTR>(sub.get()), text)) {
        (void)sub.release();
      }
      continue;
    }
    AppendMenuW(menu.get(), item.flags, item.id, text);
  }
  return menu;
}

}  // namespace

unsigned Win32Desktop::popupMenu(const MenuModel& model, Point at) {
  HWND hwnd = static_cast<HWND>(window_);
  const UniqueMenu menu = createMenu(model);
  if (!menu) return 0;
  // The menu closes when the user clicks elsewhere only if the window is in
  // the foreground; the WM_NULL afterwards lets the menu's loop end cleanly.
  SetForegroundWindow(hwnd);
  const BOOL chosen = TrackPopupMenu(menu.get(), TPM_RETURNCMD | TPM_RIGHTBUTTON, at.x, at.y, 0, hwnd, nullptr);
  PostMessageW(hwnd, WM_NULL, 0, 0);
  return chosen > 0 ? static_cast<unsigned>(chosen) : 0;
}

}  // namespace nimbet
