// The notification-area icon of the pet window.

#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <string_view>

#include "platform/win32/desktop_win32.h"

namespace nimbet {

namespace {

static_assert(sizeof(NOTIFYICONDATAW) == 976, "the full NOTIFYICONDATAW layout of Windows Vista and later");
static_assert(std::size(NOTIFYICONDATAW{}.szTip) == kTrayTipUnits + 1, "the tip's room, its NUL aside");

bool isHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }

}  // namespace

std::u16string trayTipText(std::string_view tip) {
  std::u16string text = utf16Ptr(tip);
  if (text.size() > kTrayTipUnits) {
    // A character beyond U+FFFF that would lose its second half goes whole:
    // the shell would draw half of one as a box.
    const std::size_t keep = isHighSurrogate(text[kTrayTipUnits - 1]) ? kTrayTipUnits - 1 : kTrayTipUnits;
    text.resize(keep);
  }
  return text;
}

void Win32Desktop::updateTrayIcon(TrayOperation operation, std::string_view tip) {
  NOTIFYICONDATAW data{};  // every field not set below stays zero
  data.cbSize = sizeof data;
  data.hWnd = static_cast<HWND>(window_);
  data.uID = 1;
  // A modify sends the callback and the icon along with the tip: they are
  // the add's own, so only the tip changes.
  data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;  // 7
  data.uCallbackMessage = WM_APP + 1;              // 0x8001
  data.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
  const std::u16string text = trayTipText(tip);
  std::copy(text.begin(), text.end(), data.szTip);
  data.szTip[text.size()] = 0;
  Shell_NotifyIconW(static_cast<DWORD>(operation), &data);
}

std::uint32_t Win32Desktop::registerTaskbarCreatedMessage() { return RegisterWindowMessageW(L"TaskbarCreated"); }

}  // namespace nimbet
