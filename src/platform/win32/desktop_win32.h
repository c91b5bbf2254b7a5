#pragma once
// The real desktop: Win32 windows, GDI bitmaps and the message loop.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop.h"
#include "platform/win32/win32_support.h"

namespace nimbet {

class Win32Desktop final : public Desktop {
 public:
  Win32Desktop();
  ~Win32Desktop() override;

  std::int64_t monotonicNanos() override;
  int localHour() override;
  BitmapHandle createBitmap(std::int32_t width, std::int32_t height, std::uint8_t** pixels) override;
  void deleteBitmap(BitmapHandle bitmap) override;
  bool registerPetWindowClass() override;
  bool createPetWindow(std::string_view title, Rect bounds) override;
  void setWindowProcedure(WindowProcedure* procedure) override;
  Rect workArea() override;        // screen_win32.cc
  Rect monitorArea() override;     // screen_win32.cc
  double dpiFactor() override;     // screen_win32.cc
  Rect primaryWorkArea() override;  // screen_win32.cc
  bool windowOnAMonitor() override;  // screen_win32.cc
  Rect windowRect() override;
  void moveWindow(Point topLeft) override;
  void setWindowBounds(Rect bounds) override;
  void pushFrame(BitmapHandle bitmap, std::int32_t width, std::int32_t height) override;
  void showWindow(bool visible) override;
  void setClickThrough(bool through) override;
  std::vector<MonitorInfo> listMonitors() override;  // screen_win32.cc
  std::string monitorName() override;                // screen_win32.cc
  void destroyWindow() override;
  std::optional<Point> cursorPos() override;
  void captureMouse() override;
  void releaseMouse() override;
  bool setTimer(unsigned id, unsigned milliseconds) override;
  void killTimer(unsigned id) override;
  void runMessageLoop() override;
  void postQuit() override;
  bool postMessage(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) override;
  unsigned popupMenu(const MenuModel& menu, Point at) override;       // menu_win32.cc
  void updateTrayIcon(TrayOperation operation, std::string_view tip) override;  // tray_win32.cc
  std::uint32_t registerTaskbarCreatedMessage() override;            // tray_win32.cc
  std::optional<Rect> foregroundWindowArea() override;               // screen_win32.cc
  UserNotificationState userNotificationState() override;            // screen_win32.cc
  bool watchSessionAndDisplay(bool watch) override;                  // screen_win32.cc
  std::optional<std::uint32_t> inputIdleMillis() override;           // screen_win32.cc
  void acceptDroppedFiles() override;                                // drop_win32.cc
  std::vector<std::string> takeDroppedFiles(std::uintptr_t drop) override;  // drop_win32.cc
  bool registerHotKey(unsigned id, unsigned modifiers, unsigned key) override;  // hotkey_win32.cc
  void unregisterHotKey(unsigned id) override;                                  // hotkey_win32.cc
  std::unique_ptr<FolderWatch> watchFolder(std::string_view folder) override;  // folder_watch_win32.cc

  // The pet window's HWND, null until it is created: the owner of the
  // session's boxes and prompts.
  void* windowHandle() const { return window_; }

 private:
  HMONITOR petMonitor() const;

  void* window_ = nullptr;  // HWND
  bool sessionWatched_ = false;
  void* displayWatch_ = nullptr;  // HPOWERNOTIFY
  std::int64_t counterFrequency_ = 1;
  // The context frames are selected into for UpdateLayeredWindow.
  UniqueDc frameDc_;
};

// What UpdateLayeredWindow is given to show a frame of `width` x `height`
// from the top-left of its bitmap: the bitmap's own alpha, premultiplied,
// over what is below (ULW_ALPHA with AC_SRC_ALPHA at full strength). Wine
// draws the same without it; Windows would show the pet as an opaque box.
struct LayeredFrameArguments {
  SIZE size;
  POINT source;
  COLORREF colourKey;
  BLENDFUNCTION blend;
  DWORD flags;
};
LayeredFrameArguments layeredFrameArguments(std::int32_t width, std::int32_t height);

// The notification icon's tip as the shell takes it: sanitised UTF-16 of at
// most kTrayTipUnits units (szTip holds one more, for the NUL), cut before a
// surrogate pair that would not fit whole.
inline constexpr std::size_t kTrayTipUnits = 127;
std::u16string trayTipText(std::string_view tip);

// The DPI of a monitor over 96 (the system's DPI where the system cannot
// tell monitors apart).
double monitorDpiFactor(HMONITOR monitor);

// The milliseconds from one tick count (GetTickCount, or the time of the
// last input) to a later one; the counts wrap every 49.7 days.
std::uint32_t ticksBetween(DWORD earlier, DWORD later);

// The console display's state (0 off, 1 on, 2 dimmed) when a WM_POWERBROADCAST
// reports it.
std::optional<std::uintptr_t> consoleDisplayState(WPARAM wParam, LPARAM lParam);

}  // namespace nimbet
