// The screen around the pet window: its monitor and that monitor's DPI, the
// list of monitors and their names, the foreground window and what the shell
// says about it, the session's lock and the console display's state, and
// how long the user has left the keyboard and mouse alone.

#include <windows.h>
// After windows.h, which they need.
#include <shellapi.h>
#include <wtsapi32.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <cwchar>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "platform/win32/desktop_win32.h"

namespace nimbet {

namespace {

Rect rectOf(const RECT& r) { return {r.left, r.top, r.right, r.bottom}; }

HMONITOR primaryMonitor() { return MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY); }

MONITORINFO monitorInfo(HMONITOR monitor) {
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (!GetMonitorInfoW(monitor, &info)) {
    // Without an answer, the primary monitor's work area as the system
    // keeps it.
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &info.rcWork, 0);
    info.rcMonitor = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  }
  return info;
}

// The monitor's information with its device name; none when the system
// does not answer (the monitor went away meanwhile).
std::optional<MONITORINFOEXW> monitorInfoEx(HMONITOR monitor) {
  MONITORINFOEXW info{};
  info.cbSize = sizeof info;
  if (monitor == nullptr || !GetMonitorInfoW(monitor, &info)) return std::nullopt;
  return info;
}

std::string deviceName(const MONITORINFOEXW& info) {
  const std::size_t length = wcsnlen(info.szDevice, std::size(info.szDevice));
  return utf8FromUtf16(std::u16string_view(reinterpret_cast<const char16_t*>(info.szDevice), length));
}

BOOL CALLBACK collectMonitor(HMONITOR monitor, HDC, LPRECT, LPARAM data) {
  if (std::optional<MONITORINFOEXW> info = monitorInfoEx(monitor)) {
    reinterpret_cast<std::vector<MONITORINFOEXW>*>(data)->push_back(*info);
  }
  return TRUE;
}

// {6fe69556-704a-47a0-8f24-c28d936fda47}
constexpr GUID kConsoleDisplayState = {0x6fe69556, 0x704a, 0x47a0, {0x8f, 0x24, 0xc2, 0x8d, 0x93, 0x6f, 0xda, 0x47}};

}  // namespace

double monitorDpiFactor(HMONITOR monitor) {
  // GetDpiForMonitor exists from Windows 8.1; before it every monitor has
  // the system's DPI.
  using GetDpiForMonitorFn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
  static const auto getDpiForMonitor = [] {
    HMODULE shcore = LoadLibraryExW(L"shcore.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    return shcore == nullptr ? nullptr
                             : reinterpret_cast<GetDpiForMonitorFn>(
                                   reinterpret_cast<void*>(GetProcAddress(shcore, "GetDpiForMonitor")));
  }();
  UINT x = 0, y = 0;
  if (getDpiForMonitor != nullptr && monitor != nullptr && SUCCEEDED(getDpiForMonitor(monitor, 0, &x, &y)) && x > 0) {
    return x / 96.0;
  }
  const UniqueScreenDc screen(GetDC(nullptr));
  if (screen) win32stats::made(win32stats::Kind::dc);
  const int dpi = screen ? GetDeviceCaps(screen.get(), LOGPIXELSX) : 0;
  return dpi <= 0 ? 1.0 : dpi / 96.0;
}

HMONITOR Win32Desktop::petMonitor() const {
  return window_ != nullptr ? MonitorFromWindow(static_cast<HWND>(window_), MONITOR_DEFAULTTONEAREST)
                            : primaryMonitor();
}

Rect Win32Desktop::workArea() { return rectOf(monitorInfo(petMonitor()).rcWork); }

Rect Win32Desktop::monitorArea() { return rectOf(monitorInfo(petMonitor()).rcMonitor); }

double Win32Desktop::dpiFactor() { return monitorDpiFactor(petMonitor()); }

Rect Win32Desktop::primaryWorkArea() { return rectOf(monitorInfo(primaryMonitor()).rcWork); }

std::vector<MonitorInfo> Win32Desktop::listMonitors() {
  std::vector<MONITORINFOEXW> found;
  EnumDisplayMonitors(nullptr, nullptr, collectMonitor, reinterpret_cast<LPARAM>(&found));
  // The system enumerates in an order of its own; the primary goes first,
  // the others keep theirs.
  std::stable_partition(found.begin(), found.end(),
                        [](const MONITORINFOEXW& m) { return (m.dwFlags & MONITORINFOF_PRIMARY) != 0; });
  std::vector<MonitorInfo> monitors;
  monitors.reserve(found.size());
  for (const MONITORINFOEXW& m : found) monitors.push_back({deviceName(m), rectOf(m.rcMonitor), rectOf(m.rcWork)});
  return monitors;
}

std::string Win32Desktop::monitorName() {
  const std::optional<MONITORINFOEXW> info = monitorInfoEx(petMonitor());
  return info ? deviceName(*info) : std::string();
}

bool Win32Desktop::windowOnAMonitor() {
  return window_ == nullptr || MonitorFromWindow(static_cast<HWND>(window_), MONITOR_DEFAULTTONULL) != nullptr;
}

std::optional<Rect> Win32Desktop::foregroundWindowArea() {
  HWND front = GetForegroundWindow();
  if (front == nullptr || front == GetDesktopWindow() || front == GetShellWindow() || !IsWindowVisible(front) ||
      IsIconic(front)) {
    return std::nullopt;
  }
  DWORD process = 0;
  GetWindowThreadProcessId(front, &process);
  if (process == GetCurrentProcessId()) return std::nullopt;
  // The desktop and the taskbar cover a monitor without being a program in
  // front of the pet.
  std::array<wchar_t, 64> name{};
  GetClassNameW(front, name.data(), static_cast<int>(name.size()));
  for (const wchar_t* shell : {L"Progman", L"WorkerW", L"Shell_TrayWnd", L"Shell_SecondaryTrayWnd", L"#32769"}) {
    if (std::wcscmp(name.data(), shell) == 0) return std::nullopt;
  }
  RECT r{};
  if (!GetWindowRect(front, &r)) return std::nullopt;
  return rectOf(r);
}

UserNotificationState Win32Desktop::userNotificationState() {
  QUERY_USER_NOTIFICATION_STATE state{};
  if (FAILED(SHQueryUserNotificationState(&state))) return UserNotificationState::normal;
  switch (state) {
    case QUNS_BUSY:
      return UserNotificationState::busy;
    case QUNS_RUNNING_D3D_FULL_SCREEN:
      return UserNotificationState::fullScreenDirect3D;
    case QUNS_PRESENTATION_MODE:
      return UserNotificationState::presentation;
    default:
      return UserNotificationState::normal;
  }
}

bool Win32Desktop::watchSessionAndDisplay(bool watch) {
  HWND hwnd = static_cast<HWND>(window_);
  if (!watch) {
    if (sessionWatched_) WTSUnRegisterSessionNotification(hwnd);
    if (displayWatch_ != nullptr) UnregisterPowerSettingNotification(static_cast<HPOWERNOTIFY>(displayWatch_));
    sessionWatched_ = false;
    displayWatch_ = nullptr;
    return true;
  }
  if (!sessionWatched_) sessionWatched_ = WTSRegisterSessionNotification(hwnd, NOTIFY_FOR_THIS_SESSION) != FALSE;
  if (displayWatch_ == nullptr) {
    displayWatch_ = RegisterPowerSettingNotification(hwnd, &kConsoleDisplayState, DEVICE_NOTIFY_WINDOW_HANDLE);
  }
  return sessionWatched_ && displayWatch_ != nullptr;
}

std::uint32_t ticksBetween(DWORD earlier, DWORD later) {
  // The difference in the same 32 bits stays right across the wrap.
  return static_cast<std::uint32_t>(static_cast<DWORD>(later - earlier));
}

std::optional<std::uint32_t> Win32Desktop::inputIdleMillis() {
  LASTINPUTINFO last{};
  last.cbSize = sizeof last;
  if (!GetLastInputInfo(&last)) return std::nullopt;
  return ticksBetween(last.dwTime, GetTickCount());
}

// The console display's state arrives as a power-setting broadcast whose
// data is the state; the pet window hears it as wm::consoleDisplay.
std::optional<std::uintptr_t> consoleDisplayState(WPARAM wParam, LPARAM lParam) {
  if (wParam != PBT_POWERSETTINGCHANGE || lParam == 0) return std::nullopt;
  const auto* setting = reinterpret_cast<const POWERBROADCAST_SETTING*>(lParam);
  if (!IsEqualGUID(setting->PowerSetting, kConsoleDisplayState) || setting->DataLength < sizeof(DWORD)) {
    return std::nullopt;
  }
  DWORD state = 0;
  std::memcpy(&state, setting->Data, sizeof state);
  return state;
}

}  // namespace nimbet
