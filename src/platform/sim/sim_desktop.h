#pragma once
// A deterministic desktop for tests and benchmarks: a clock the caller
// advances, a cursor the caller moves, scripted answers for menus, and a
// record of everything the program did (window bounds, frames pushed, timers,
// menus shown, tray icon calls, bitmaps made and deleted, drops taken).
// Message boxes and prompts belong to the session (sim_session.h).
//
// Timers fire only from advance(), in time order, as wm::timer messages to
// the published window procedure, exactly as a message loop would deliver
// them.
//
// Thread-safety: as the real desktop, only postMessage may be called from
// any thread; everything else belongs to the test's thread.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/desktop.h"

namespace nimbet {

class SimDesktop final : public Desktop {
 public:
  struct Bitmap {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<std::uint8_t> pixels;
  };
  struct Timer {
    unsigned period = 0;  // milliseconds
    std::int64_t due = 0;
  };
  struct ShownMenu {
    MenuModel menu;
    Point at;
  };
  struct Posted {
    std::uint32_t message = 0;
    std::uintptr_t wParam = 0;
    std::intptr_t lParam = 0;
  };

  SimDesktop();

  // --- Driving the simulation.
  // Moves the clock forward, firing due timers in order.
  void advance(std::int64_t nanoseconds);
  void advanceMs(std::int64_t milliseconds) { advance(milliseconds * 1'000'000); }
  // Delivers a message to the window procedure as the system would.
  std::optional<std::intptr_t> send(std::uint32_t message, std::uintptr_t wParam = 0, std::intptr_t lParam = 0);
  // Delivers the messages posted so far, and those they post, in order.
  void deliverPosted();
  // Messages posted and not yet delivered.
  std::size_t pendingPosts();
  void setCursor(std::optional<Point> p) { cursor = p; }
  void setLocalHour(int hour) { hour_ = hour; }
  // Makes the next n bitmap creations fail.
  void failBitmaps(int n) { failBitmaps_ = n; }
  // Makes the next n timer settings fail (the timer stays as it was).
  void failTimers(int n) { failTimers_ = n; }
  // Loses the next n posted messages, as a full message queue does.
  void failPosts(int n) {
    std::lock_guard lock(postedMutex_);
    failPosts_ = n;
  }
  // Drops files on the pet window as the shell would: only once the window
  // accepts dropped files, as wm::dropFiles with a drop of its own (sent,
  // as send() does). Returns whether the window received it.
  bool dropFiles(std::vector<std::string> paths);

  // --- The screen. With no `monitors`, one 96-DPI monitor: `screen`, with
  // the work area `work`. Otherwise the first monitor is the primary one.
  struct Monitor {
    Rect area;
    Rect work;
    double dpiFactor = 1.0;
    std::string name;  // empty: "\\.\DISPLAY" and its place in the list, from 1
  };
  std::vector<Monitor> monitors;
  Rect screen{0, 0, 1920, 1080};
  std::optional<Rect> foreground;  // the foreground window's area
  UserNotificationState userState = UserNotificationState::normal;
  bool watchingSession = false;
  bool failWatching = false;
  // Milliseconds since the last keyboard or mouse input; none: the system
  // cannot tell.
  std::optional<std::uint32_t> inputIdle = 0;

  // --- What the program did.
  Rect work{0, 0, 1920, 1040};
  Rect window;
  bool windowCreated = false;
  bool windowVisible = false;
  bool windowDestroyed = false;
  bool classRegistered = false;
  std::string windowTitle;
  bool captured = false;
  bool quitPosted = false;
  std::optional<Point> cursor = Point{0, 0};
  int cursorReads = 0;  // how often the pointer was asked for
  std::map<BitmapHandle, Bitmap> bitmaps;      // live bitmaps
  std::vector<BitmapHandle> deletedBitmaps;   // in deletion order
  std::vector<BitmapHandle> badDeletes;       // deletions of unknown handles
  std::vector<BitmapHandle> pushedFrames;  // while keepPushedFrames
  bool keepPushedFrames = true;            // false: only count (no allocation per frame)
  std::size_t pushCount = 0;
  std::map<unsigned, Timer> timers;
  std::vector<ShownMenu> menus;
  std::deque<unsigned> menuAnswers;  // ids chosen in the next menus; 0 (dismissed) when empty
  std::vector<TrayOperation> trayCalls;
  std::vector<std::string> trayTips;  // the tip of each tray call, in order
  bool taskbarCreatedRegistered = false;
  static constexpr std::uint32_t kTaskbarCreatedMessage = 0xC0DE;
  bool acceptsDroppedFiles = false;
  bool clickThrough = false;  // the window's click-through style bit
  // Hotkeys registered: id -> (modifiers, key).
  std::map<unsigned, std::pair<unsigned, unsigned>> hotKeys;
  // Keys another program holds (modifiers, key): registering them fails.
  std::vector<std::pair<unsigned, unsigned>> hotKeysHeldElsewhere;
  // Folders watched now, in the order the watches began; a watch asked
  // for a folder in `unwatchableFolders` fails.
  std::vector<std::string> watchedFolders;
  std::vector<std::string> unwatchableFolders;
  // Drops delivered and not taken yet (the real system's memory leaks).
  std::map<std::uintptr_t, std::vector<std::string>> openDrops;
  // Runs inside runMessageLoop; the loop ends when it returns.
  std::function<void(SimDesktop&)> onMessageLoop;

  WindowProcedure* procedure() const { return procedure_; }

  // --- Desktop.
  std::int64_t monotonicNanos() override { return now_; }
  int localHour() override { return hour_; }
  BitmapHandle createBitmap(std::int32_t width, std::int32_t height, std::uint8_t** pixels) override;
  void deleteBitmap(BitmapHandle bitmap) override;
  bool registerPetWindowClass() override;
  bool createPetWindow(std::string_view title, Rect bounds) override;
  void setWindowProcedure(WindowProcedure* procedure) override { procedure_ = procedure; }
  Rect workArea() override { return petMonitor().work; }
  Rect monitorArea() override { return petMonitor().area; }
  double dpiFactor() override { return petMonitor().dpiFactor; }
  Rect primaryWorkArea() override { return monitors.empty() ? work : monitors.front().work; }
  bool windowOnAMonitor() override;
  Rect windowRect() override { return window; }
  void moveWindow(Point topLeft) override;
  void setWindowBounds(Rect bounds) override { window = bounds; }
  void pushFrame(BitmapHandle bitmap, std::int32_t width, std::int32_t height) override;
  void showWindow(bool visible) override { windowVisible = visible; }
  void setClickThrough(bool through) override { clickThrough = through; }
  std::vector<MonitorInfo> listMonitors() override;
  std::string monitorName() override { return nameOf(petMonitor()); }
  void destroyWindow() override;
  std::optional<Point> cursorPos() override {
    ++cursorReads;
    return cursor;
  }
  void captureMouse() override { captured = true; }
  void releaseMouse() override { captured = false; }
  bool setTimer(unsigned id, unsigned milliseconds) override;
  void killTimer(unsigned id) override { timers.erase(id); }
  void runMessageLoop() override;
  void postQuit() override { quitPosted = true; }
  bool postMessage(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) override;
  unsigned popupMenu(const MenuModel& menu, Point at) override;
  void updateTrayIcon(TrayOperation operation, std::string_view tip) override {
    trayCalls.push_back(operation);
    trayTips.emplace_back(tip);
  }
  std::uint32_t registerTaskbarCreatedMessage() override {
    taskbarCreatedRegistered = true;
    return kTaskbarCreatedMessage;
  }
  std::optional<Rect> foregroundWindowArea() override { return foreground; }
  UserNotificationState userNotificationState() override { return userState; }
  bool watchSessionAndDisplay(bool watch) override {
    if (failWatching) return false;
    watchingSession = watch;
    return true;
  }
  std::optional<std::uint32_t> inputIdleMillis() override { return inputIdle; }
  bool registerHotKey(unsigned id, unsigned modifiers, unsigned key) override;
  void unregisterHotKey(unsigned id) override { hotKeys.erase(id); }
  // The monitor the pet window is on, by the rule of Desktop::workArea.
  Monitor petMonitor() const;
  void acceptDroppedFiles() override { acceptsDroppedFiles = true; }
  std::vector<std::string> takeDroppedFiles(std::uintptr_t drop) override;
  std::unique_ptr<FolderWatch> watchFolder(std::string_view folder) override;

 private:
  std::string nameOf(const Monitor& m) const;

  std::int64_t now_;
  int hour_ = 12;
  std::mutex postedMutex_;
  std::deque<Posted> posted_;  // guarded by postedMutex_
  int failPosts_ = 0;          // guarded by postedMutex_
  int failBitmaps_ = 0;
  int failTimers_ = 0;
  BitmapHandle nextHandle_ = 0x1000;
  std::uintptr_t nextDrop_ = 0xD0000;
  WindowProcedure* procedure_ = nullptr;
  bool windowGone_ = false;  // destroyed, its handler run
};

}  // namespace nimbet
