// The notification-area icon of the pet window.

#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <string_view>

#include "platform/win32/desktop_win32.h"

namespace nimbet {

namespace {

// The fixed tip; it needs no sanitising.
constexpr std::u16string_view kTrayTip = u"Nimbet · 点击显示 / 收回";

static_assert(sizeof(NOTIFYICONDATAW) == 976, "the full NOTIFYICONDATAW layout of Windows Vista and later");

}  // namespace

void Win32Desktop::updateTrayIcon(TrayOperation operation) {
  NOTIFYICONDATAW data{};  // every field not set below stays zero
  data.cbSize = sizeof data;
  data.hWnd = static_cast<HWND>(window_);
  data.uID = 1;
  data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;  // 7
  data.uCallbackMessage = WM_APP + 1;              // 0x8001
  data.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
  const std::size_t units = std::min(kTrayTip.size(), std::size(data.szTip) - 1);
  std::copy_n(kTrayTip.data(), units, data.szTip);
  data.szTip[units] = 0;
  Shell_NotifyIconW(static_cast<DWORD>(operation), &data);
}

std::uint32_t Win32Desktop::registerTaskbarCreatedMessage() { return RegisterWindowMessageW(L"TaskbarCreated"); }

}  // namespace nimbet
