#pragma once
// Owners for Win32 handles, so that no path can forget to free one. Each is a
// std::unique_ptr with the function that frees that kind of handle.

#include <windows.h>

#include <memory>
#include <type_traits>

namespace nimbet::win32 {

struct DeleteDc {
  void operator()(HDC dc) const { DeleteDC(dc); }
};
struct DestroyMenuHandle {
  void operator()(HMENU menu) const { DestroyMenu(menu); }
};
struct CloseKernelHandle {
  void operator()(HANDLE handle) const { CloseHandle(handle); }
};

// A memory device context (CreateCompatibleDC).
using UniqueDc = std::unique_ptr<std::remove_pointer_t<HDC>, DeleteDc>;
// A menu, with its submenus (CreatePopupMenu).
using UniqueMenu = std::unique_ptr<std::remove_pointer_t<HMENU>, DestroyMenuHandle>;
// A kernel object handle (files, mutexes); INVALID_HANDLE_VALUE is not one.
using UniqueHandle = std::unique_ptr<void, CloseKernelHandle>;

}  // namespace nimbet::win32
