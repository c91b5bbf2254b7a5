#pragma once
// Owning types for Win32 handles and wide text for Win32 calls, shared by the
// Win32 code, so that every way out of a function frees what it made and
// every text is sanitised on its way to the system.

#include <windows.h>
#include <objbase.h>

#include <memory>
#include <string_view>
#include <type_traits>

#include "base/text.h"
#include "platform/win32/stats_win32.h"

namespace nimbet {

// A kernel handle (mutex, event, file, ...), closed with CloseHandle. Null
// means none: functions that report failure as INVALID_HANDLE_VALUE need a
// check before their result goes in here (ownFileHandle does it).
struct HandleCloser {
  void operator()(HANDLE h) const noexcept { CloseHandle(h); }
};
using UniqueHandle = std::unique_ptr<void, HandleCloser>;

// Takes the result of CreateFileW, which fails with INVALID_HANDLE_VALUE
// rather than null: empty on failure, GetLastError left as the call set it.
// Where the close's result is reported (the last write of a file), release()
// the handle and check CloseHandle.
inline UniqueHandle ownFileHandle(HANDLE h) { return UniqueHandle(h == INVALID_HANDLE_VALUE ? nullptr : h); }

// An open registry key, closed with RegCloseKey.
struct KeyCloser {
  void operator()(HKEY key) const noexcept { RegCloseKey(key); }
};
using UniqueKey = std::unique_ptr<std::remove_pointer_t<HKEY>, KeyCloser>;

// Memory the system allocated for the caller with LocalAlloc
// (FORMAT_MESSAGE_ALLOCATE_BUFFER, CommandLineToArgvW), freed with LocalFree.
struct LocalFreer {
  void operator()(void* p) const noexcept { LocalFree(p); }
};
template <class T>
using UniqueLocal = std::unique_ptr<T, LocalFreer>;

// Memory the shell allocated for the caller with CoTaskMemAlloc
// (SHGetKnownFolderPath), freed with CoTaskMemFree.
struct CoTaskMemFreer {
  void operator()(void* p) const noexcept { CoTaskMemFree(p); }
};
template <class T>
using UniqueCoTaskMem = std::unique_ptr<T, CoTaskMemFreer>;

// A GDI font, deleted with DeleteObject. It must outlive the windows that
// draw with it.
struct FontDeleter {
  void operator()(HFONT font) const noexcept {
    if (DeleteObject(font)) win32stats::gone(win32stats::Kind::font);
  }
};
using UniqueFont = std::unique_ptr<std::remove_pointer_t<HFONT>, FontDeleter>;

// A memory device context (CreateCompatibleDC), deleted with DeleteDC.
struct DcDeleter {
  void operator()(HDC dc) const noexcept {
    if (DeleteDC(dc)) win32stats::gone(win32stats::Kind::dc);
  }
};
using UniqueDc = std::unique_ptr<std::remove_pointer_t<HDC>, DcDeleter>;

// The screen's device context (GetDC(nullptr)), given back with ReleaseDC.
struct ScreenDcReleaser {
  void operator()(HDC dc) const noexcept {
    if (ReleaseDC(nullptr, dc)) win32stats::gone(win32stats::Kind::dc);
  }
};
using UniqueScreenDc = std::unique_ptr<std::remove_pointer_t<HDC>, ScreenDcReleaser>;

// A menu and its submenus (CreatePopupMenu), destroyed with DestroyMenu. A
// submenu appended to a menu belongs to it from then on.
struct MenuDestroyer {
  void operator()(HMENU menu) const noexcept { DestroyMenu(menu); }
};
using UniqueMenu = std::unique_ptr<std::remove_pointer_t<HMENU>, MenuDestroyer>;

// Text for a wide-character call: sanitised (no inner NUL, valid UTF-8) and
// NUL-terminated UTF-16, alive as long as this object.
class WideText {
 public:
  explicit WideText(std::string_view utf8) : buffer_(utf16Ptr(utf8)) {}
  const wchar_t* get() const { return reinterpret_cast<const wchar_t*>(buffer_.c_str()); }

 private:
  std::u16string buffer_;
};

}  // namespace nimbet
