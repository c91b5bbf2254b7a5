// The context menu: a menu model rendered as a Win32 popup menu.

#include <windows.h>

#include <vector>

#include "base/text.h"
#include "platform/win32/desktop_win32.h"
#include "platform/win32/win32_support.h"

namespace nimbet {

namespace {

// Builds the popup menu and its submenus; a submenu, once appended, belongs
// to its parent and goes with it. With the benchmark figures kept, `made`
// collects every menu made, so that what outlives the showing is counted.
UniqueMenu createMenu(const MenuModel& items, std::vector<HMENU>& made) {
  UniqueMenu menu(CreatePopupMenu());
  if (!menu) return menu;
  if (win32stats::enabled()) {
    made.push_back(menu.get());
    win32stats::made(win32stats::Kind::menu);
  }
  for (const MenuItem& item : items) {
    if (item.flags & menu_flag::separator) {
      AppendMenuW(menu.get(), item.flags, 0, nullptr);
      continue;
    }
    const std::u16string label = utf16Ptr(item.label);
    const auto* text = reinterpret_cast<const wchar_t*>(label.c_str());
    if (item.flags & menu_flag::popup) {
      UniqueMenu sub = createMenu(item.submenu, made);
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
  std::vector<HMENU> made;
  UniqueMenu menu = createMenu(model, made);
  BOOL chosen = 0;
  if (menu) {
    // The menu closes when the user clicks elsewhere only if the window is
    // in the foreground; the WM_NULL afterwards lets the menu's loop end
    // cleanly.
    SetForegroundWindow(hwnd);
    chosen = TrackPopupMenu(menu.get(), TPM_RETURNCMD | TPM_RIGHTBUTTON, at.x, at.y, 0, hwnd, nullptr);
    PostMessageW(hwnd, WM_NULL, 0, 0);
  }
  // Destroying the menu destroys its submenus: each handle the system no
  // longer knows is one given back.
  menu.reset();
  for (HMENU each : made) {
    if (!IsMenu(each)) win32stats::gone(win32stats::Kind::menu);
  }
  return chosen > 0 ? static_cast<unsigned>(chosen) : 0;
}

}  // namespace nimbet
