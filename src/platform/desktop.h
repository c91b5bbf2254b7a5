#pragma once
// The desktop seam: everything the player needs of the windowing system, the
// clock and the message loop, named for what the program needs rather than
// for Win32. win32/ implements it for real; sim/ implements it
// deterministically for tests. Only those implementations include
// <windows.h>.
//
// Thread-safety: every member is called on the window thread only, except
// postMessage, which background tasks use to wake the window thread, and the
// bitmap calls (BitmapStore), which a pet load makes from its workers one at
// a time.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/bitmap.h"
#include "platform/menu.h"

namespace nimbet {

struct Point {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const Point&) const = default;
};

struct Rect {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;
  std::int32_t width() const { return right - left; }
  std::int32_t height() const { return bottom - top; }
  bool operator==(const Rect&) const = default;
};

// Window messages the pet window reacts to, with their Win32 values.
namespace wm {
inline constexpr std::uint32_t null = 0x0000;
inline constexpr std::uint32_t destroy = 0x0002;
inline constexpr std::uint32_t settingChange = 0x001A;  // WM_SETTINGCHANGE, which setting in wParam
inline constexpr std::uint32_t displayChange = 0x007E;  // monitors or resolutions changed
inline constexpr std::uint32_t timer = 0x0113;
inline constexpr std::uint32_t mouseMove = 0x0200;
inline constexpr std::uint32_t lButtonDown = 0x0201;
inline constexpr std::uint32_t lButtonUp = 0x0202;
inline constexpr std::uint32_t rButtonUp = 0x0205;
inline constexpr std::uint32_t sessionChange = 0x02B1;  // WM_WTSSESSION_CHANGE, the event in wParam
inline constexpr std::uint32_t dpiChanged = 0x02E0;     // the new DPI in the low 16 bits of wParam
// WM_SETTINGCHANGE's wParam when a work area changed (a taskbar moved or
// grew), which no display change accompanies.
inline constexpr std::uintptr_t settingWorkArea = 0x002F;  // SPI_SETWORKAREA
// WM_APP to 0xBFFF: the program's own messages; WM_APP + 2 is player
// mode's.
inline constexpr std::uint32_t app = 0x8000;
inline constexpr std::uint32_t appLast = 0xBFFF;
inline constexpr std::uint32_t trayCallback = 0x8001;  // WM_APP + 1
// WM_APP + 3: the console display turned off (wParam 0), on (1) or dimmed
// (2); the real desktop reports it so once watchSessionAndDisplay asked.
inline constexpr std::uint32_t consoleDisplay = 0x8003;
inline constexpr std::uint32_t petLoaded = 0x8004;  // WM_APP + 4: a pet's frames were loaded
inline constexpr std::uint32_t folderChanged = 0x8005;  // WM_APP + 5: something in a watched folder changed
inline constexpr std::uint32_t dropFiles = 0x0233;         // WM_DROPFILES: the drop in wParam
inline constexpr std::uint32_t hotKey = 0x0312;            // WM_HOTKEY: the hotkey's id in wParam
}  // namespace wm

// Modifiers of a global hotkey, with their Win32 values (MOD_*).
namespace hotkey_mod {
inline constexpr unsigned alt = 0x1;
inline constexpr unsigned control = 0x2;
inline constexpr unsigned shift = 0x4;
inline constexpr unsigned win = 0x8;
}  // namespace hotkey_mod

// Events of wm::sessionChange that make the pet rest and wake it.
namespace wts {
inline constexpr std::uintptr_t consoleDisconnect = 0x2;
inline constexpr std::uintptr_t consoleConnect = 0x1;
inline constexpr std::uintptr_t remoteDisconnect = 0x4;
inline constexpr std::uintptr_t remoteConnect = 0x3;
inline constexpr std::uintptr_t sessionLock = 0x7;
inline constexpr std::uintptr_t sessionUnlock = 0x8;
}  // namespace wts

// What the shell says about the user (SHQueryUserNotificationState): a
// full-screen program, a Direct3D one, presentation mode, or nothing of that.
enum class UserNotificationState { normal, busy, fullScreenDirect3D, presentation };

// Message-box flags and answers, with their Win32 values.
namespace mb {
inline constexpr unsigned iconError = 16;
inline constexpr unsigned iconWarning = 48;
inline constexpr unsigned iconInformation = 64;
inline constexpr unsigned yesNoWarning = 52;
inline constexpr int idOk = 1;
inline constexpr int idYes = 6;
inline constexpr int idNo = 7;
}  // namespace mb

// The pet window's message handler. Returning none passes the message on to
// the system's default handling.
class WindowProcedure {
 public:
  virtual std::optional<std::intptr_t> windowProc(std::uint32_t message, std::uintptr_t wParam,
                                                  std::intptr_t lParam) = 0;

 protected:
  ~WindowProcedure() = default;
};

enum class Owner { none, petWindow };

// A watch on a folder (Desktop::watchFolder); it ends when the object goes.
class FolderWatch {
 public:
  virtual ~FolderWatch() = default;
};

// A monitor: the system's name for it (stable while it stays plugged in),
// its whole area and its work area (without the taskbar).
struct MonitorInfo {
  std::string name;
  Rect area;
  Rect work;
  bool operator==(const MonitorInfo&) const = default;
};

// Operations on the notification-area icon, with their Win32 values.
enum class TrayOperation : unsigned { add = 0, modify = 1, remove = 2 };  // NIM_ADD, NIM_MODIFY, NIM_DELETE

// --- The narrow views of the desktop. Each part of the pet takes only the
// views it uses, so that its constructor says what it touches; Desktop is
// all of them. None is deleted through its view.

// Time. Durations and deadlines use the monotonic clock, so a change of the
// wall clock never freezes or hurries the pet.
class Clock {
 public:
  // Never returns 0.
  virtual std::int64_t monotonicNanos() = 0;
  // The hour of the local wall-clock time, 0 to 23.
  virtual int localHour() = 0;

 protected:
  ~Clock() = default;
};

// The pet window (one per process) as the pet sees it: where it stands, on
// which monitor, and what it shows.
class PetWindowView {
 public:
  // The monitor of the pet window is the one it overlaps most (the nearest
  // when it overlaps none); before the window exists, the primary one.
  // Its work area (without the taskbar), its whole area, and its DPI over 96.
  virtual Rect workArea() = 0;
  virtual Rect monitorArea() = 0;
  virtual double dpiFactor() = 0;
  // The primary monitor's work area, and whether any monitor shows a part of
  // the pet window.
  virtual Rect primaryWorkArea() = 0;
  virtual bool windowOnAMonitor() = 0;
  virtual Rect windowRect() = 0;
  // Moves the window keeping its size and z-order, without activating it.
  virtual void moveWindow(Point topLeft) = 0;
  // Moves and resizes the window keeping its z-order, without activating it.
  virtual void setWindowBounds(Rect bounds) = 0;
  // Pushes a frame into the layered window at its current position.
  virtual void pushFrame(BitmapHandle bitmap, std::int32_t width, std::int32_t height) = 0;
  virtual void showWindow(bool visible) = 0;
  // Clicks pass through the window to whatever is beneath it (the window
  // stays where it is, drawn as before), or reach it again.
  virtual void setClickThrough(bool through) = 0;
  // Every monitor, the primary one first; and the name of the pet window's
  // monitor (by the rule of workArea).
  virtual std::vector<MonitorInfo> listMonitors() = 0;
  virtual std::string monitorName() = 0;

 protected:
  ~PetWindowView() = default;
};

// The pointer. The cursor position in screen coordinates; none when the
// system cannot tell it.
class Mouse {
 public:
  virtual std::optional<Point> cursorPos() = 0;
  virtual void captureMouse() = 0;
  virtual void releaseMouse() = 0;

 protected:
  ~Mouse() = default;
};

// Timers on the pet window, delivered as wm::timer with the id in wParam.
class WindowTimers {
 public:
  virtual bool setTimer(unsigned id, unsigned milliseconds) = 0;
  virtual void killTimer(unsigned id) = 0;

 protected:
  ~WindowTimers() = default;
};

// What else is on the screen, and who can see it.
class ScreenWatch {
 public:
  // The area of the foreground window; none when there is none, or it is
  // the desktop, the taskbar or one of this program's own.
  virtual std::optional<Rect> foregroundWindowArea() = 0;
  virtual UserNotificationState userNotificationState() = 0;
  // Starts (or stops) reporting the session's lock and unlock
  // (wm::sessionChange) and the console display's state (wm::consoleDisplay)
  // to the pet window. False when the system would not.
  virtual bool watchSessionAndDisplay(bool watch) = 0;
  // How long the session has had no keyboard or mouse input, in
  // milliseconds; none when the system cannot tell.
  virtual std::optional<std::uint32_t> inputIdleMillis() = 0;

 protected:
  ~ScreenWatch() = default;
};

class Desktop : public BitmapStore,
                public Clock,
                public PetWindowView,
                public Mouse,
                public WindowTimers,
                public ScreenWatch {
 public:
  virtual ~Desktop() = default;

  // --- The pet window's life.
  virtual bool registerPetWindowClass() = 0;
  // Creates the borderless, topmost, layered tool window, visible. Messages go
  // to the default handling until setWindowProcedure publishes a handler.
  virtual bool createPetWindow(std::string_view title, Rect bounds) = 0;
  virtual void setWindowProcedure(WindowProcedure* procedure) = 0;
  virtual void destroyWindow() = 0;

  // --- Message loop. Runs until postQuit; handlers run inside it.
  virtual void runMessageLoop() = 0;
  virtual void postQuit() = 0;
  // Posts a message to the pet window; safe from any thread. False when it
  // could not be posted (the window's queue is full).
  virtual bool postMessage(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) = 0;

  // --- The context menu. Shows the menu at `at` (screen coordinates, read by
  // the caller) on behalf of the pet window, runs its modal loop (timers keep
  // firing meanwhile) and returns the chosen item's id, 0 when dismissed.
  // Nothing of the menu outlives the call.
  virtual unsigned popupMenu(const MenuModel& menu, Point at) = 0;

  // --- The notification-area icon of the pet window (player mode only): the
  // application icon with the tip `tip` (cut to what the shell holds, never
  // within a character), reporting pointer events as wm::trayCallback with
  // the mouse message in the low 32 bits of lParam. `modify` changes the tip
  // of the icon added before. The result is not reported.
  virtual void updateTrayIcon(TrayOperation operation, std::string_view tip) = 0;
  // Registers the shell's "TaskbarCreated" message and returns its id (0 when
  // registration fails). Only player mode registers it.
  virtual std::uint32_t registerTaskbarCreatedMessage() = 0;

  // --- Files dropped on the pet window (player mode only). From this call
  // on the shell may drop files on the window; each drop arrives as
  // wm::dropFiles with the drop in wParam.
  virtual void acceptDroppedFiles() = 0;
  // The drop's paths (absolute, UTF-8), in the order the shell gives them,
  // and the drop finished: its memory is freed, so a drop is taken exactly
  // once, whatever becomes of its paths. An unknown drop gives nothing.
  virtual std::vector<std::string> takeDroppedFiles(std::uintptr_t drop) = 0;

  // --- A global hotkey of the pet window (player mode only): pressed
  // anywhere, it arrives as wm::hotKey with `id` in wParam. `modifiers` are
  // hotkey_mod values, `key` a virtual-key code; holding it down does not
  // repeat it. False when the system refuses, most often because another
  // program holds the same keys.
  virtual bool registerHotKey(unsigned id, unsigned modifiers, unsigned key) = 0;
  virtual void unregisterHotKey(unsigned id) = 0;

  // --- Changes in a folder (the preview of a pet being drawn). While the
  // returned watch lives, a change of any name, size, content or time in
  // `folder` or below posts wm::folderChanged to the pet window; changes
  // close together may post once, and a flood of them posts too. Null when
  // the folder cannot be watched.
  virtual std::unique_ptr<FolderWatch> watchFolder(std::string_view folder) = 0;
};

}  // namespace nimbet
