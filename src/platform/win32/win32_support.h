#pragma once
// Owning types for Win32 handles and wide text for Win32 calls, shared by the
// Win32 code, so that every way out of a function frees what it made and
// every text is sanitised on its way to the system.

#include <windows.h>

#include <memory>
#include <string_view>
#include <type_traits>

#include "base/text.h"

namespace nimbet {

// A kernel handle (mutex, event, ...), closed with CloseHandle. Null means
// none: functions that report failure as INVALID_HANDLE_VALUE need a check
// before their result goes in here.
struct HandleCloser {
  void operator()(HANDLE h) const noexcept { CloseHandle(h); }
};
using UniqueHandle = std::unique_ptr<void, HandleCloser>;

// An open registry key, closed with RegCloseKey.
struct KeyCloser {
  void operator()(HKEY key) const noexcept { RegCloseKey(key); }
};
using UniqueKey = std::unique_ptr<std::remove_pointer_t<HKEY>, KeyCloser>;

// A GDI font, deleted with DeleteObject. It must outlive the windows that
// draw with it.
struct FontDeleter {
  void operator()(HFONT font) const noexcept { DeleteObject(font); }
};
using UniqueFont = std::unique_ptr<std::remove_pointer_t<HFONT>, FontDeleter>;

// A memory device context (CreateCompatibleDC), deleted with DeleteDC.
struct DcDeleter {
  void operator()(HDC dc) const noexcept { DeleteDC(dc); }
};
using UniqueDc = std::unique_ptr<std::remove_pointer_t<HDC>, DcDeleter>;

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
