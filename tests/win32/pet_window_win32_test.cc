// The pet window among the other windows on the real window system (Wine
// here): clicks passing through it, its monitor among the monitors, its
// global hotkeys, and how long the user has been away. Tests that need a
// window skip themselves without a display; the windows-gui ctest entry runs
// them on a private Xvfb.

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/text.h"
#include "platform/win32/desktop_win32.h"
#include "win32/dialog_driver.h"

namespace nimbet {
namespace {

constexpr Rect kPetBounds{300, 200, 420, 320};
constexpr unsigned kMods = hotkey_mod::control | hotkey_mod::alt | hotkey_mod::shift;
constexpr unsigned kKey = VK_F23;  // a combination nobody else uses

Rect rectOf(const RECT& r) { return {r.left, r.top, r.right, r.bottom}; }

std::string deviceName(const MONITORINFOEXW& info) {
  return utf8FromUtf16(std::u16string_view(reinterpret_cast<const char16_t*>(info.szDevice),
                                           wcsnlen(info.szDevice, std::size(info.szDevice))));
}

// Runs this thread's messages until `done` says so; false when it never did.
bool pumpUntil(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
  }
  return true;
}

// Presses and releases a combination as the user's keyboard would; false
// when the system did not take all of it.
bool pressKeys(unsigned modifiers, unsigned key) {
  std::vector<WORD> held;
  if (modifiers & hotkey_mod::control) held.push_back(VK_CONTROL);
  if (modifiers & hotkey_mod::alt) held.push_back(VK_MENU);
  if (modifiers & hotkey_mod::shift) held.push_back(VK_SHIFT);
  std::vector<INPUT> inputs;
  const auto add = [&](WORD vkey, bool up) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = vkey;
    input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(vkey, MAPVK_VK_TO_VSC));
    input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    inputs.push_back(input);
  };
  for (WORD vkey : held) add(vkey, false);
  add(static_cast<WORD>(key), false);
  add(static_cast<WORD>(key), true);
  for (auto it = held.rbegin(); it != held.rend(); ++it) add(*it, true);
  return SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT)) == inputs.size();
}

// Records the hotkeys that reach the pet window's procedure.
class HotKeyRecorder final : public WindowProcedure {
 public:
  std::optional<std::intptr_t> windowProc(std::uint32_t message, std::uintptr_t wParam, std::intptr_t) override {
    if (message == wm::hotKey) ids.push_back(wParam);
    return std::nullopt;
  }
  std::vector<std::uintptr_t> ids;
};

LRESULT CALLBACK plainWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

class Win32PetWindowTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!displayAvailable()) GTEST_SKIP() << "no display: the windows-gui ctest entry runs these on Xvfb";
    desktop_.registerPetWindowClass();  // fails harmlessly when an earlier test registered it
    ASSERT_TRUE(desktop_.createPetWindow("Nimbet", kPetBounds));
    pet_ = static_cast<HWND>(desktop_.windowHandle());
    // Opaque all over: the system hit-tests a layered window by its pixels.
    std::uint8_t* pixels = nullptr;
    const BitmapHandle frame = desktop_.createBitmap(kPetBounds.width(), kPetBounds.height(), &pixels);
    ASSERT_NE(frame, 0u);
    std::memset(pixels, 0xFF, static_cast<std::size_t>(kPetBounds.width()) * kPetBounds.height() * 4);
    desktop_.pushFrame(frame, kPetBounds.width(), kPetBounds.height());
    desktop_.deleteBitmap(frame);
  }
  void TearDown() override {
    desktop_.setWindowProcedure(nullptr);
    if (pet_ != nullptr) desktop_.destroyWindow();
    for (HWND w : others_) DestroyWindow(w);
  }

  // A plain, visible, non-topmost window of another part of the system.
  HWND plainWindow(Rect r) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = plainWindowProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"NimbetTestPlainWindow";
    RegisterClassW(&wc);  // fails harmlessly when it is registered
    HWND w = CreateWindowExW(0, wc.lpszClassName, L"beneath", WS_POPUP | WS_VISIBLE, r.left, r.top, r.width(),
                             r.height(), nullptr, nullptr, wc.hInstance, nullptr);
    if (w != nullptr) others_.push_back(w);
    return w;
  }

  LONG_PTR exStyle() const { return GetWindowLongPtrW(pet_, GWL_EXSTYLE); }

  Win32Desktop desktop_;
  HWND pet_ = nullptr;
  std::vector<HWND> others_;
};

TEST_F(Win32PetWindowTest, ClickThroughTogglesTheTransparentBitAlone) {
  const LONG_PTR made = exStyle();
  ASSERT_EQ(made & (WS_EX_LAYERED | WS_EX_TOPMOST | WS_EX_TOOLWINDOW), WS_EX_LAYERED | WS_EX_TOPMOST | WS_EX_TOOLWINDOW);
  ASSERT_EQ(made & WS_EX_TRANSPARENT, 0);
  const Rect place = desktop_.windowRect();
  // Asking twice for the same is the same as asking once.
  for (const bool through : {true, true, false, false, true, false}) {
    SCOPED_TRACE(through);
    desktop_.setClickThrough(through);
    EXPECT_EQ(exStyle(), through ? made | WS_EX_TRANSPARENT : made);
    EXPECT_EQ(desktop_.windowRect(), place);
    EXPECT_TRUE(IsWindowVisible(pet_));
  }
}

TEST_F(Win32PetWindowTest, ClicksPassThroughToTheWindowBeneath) {
  HWND beneath = plainWindow(Rect{kPetBounds.left - 50, kPetBounds.top - 50, kPetBounds.right + 50,
                                  kPetBounds.bottom + 50});
  ASSERT_NE(beneath, nullptr);
  // The pet is topmost: the plain window shown after it stays beneath.
  const POINT middle{(kPetBounds.left + kPetBounds.right) / 2, (kPetBounds.top + kPetBounds.bottom) / 2};
  EXPECT_EQ(WindowFromPoint(middle), pet_);
  desktop_.setClickThrough(true);
  EXPECT_EQ(WindowFromPoint(middle), beneath);
  desktop_.setClickThrough(false);
  EXPECT_EQ(WindowFromPoint(middle), pet_);
}

TEST_F(Win32PetWindowTest, TheWindowsMonitorIsOneOfTheMonitorsByTheRuleOfTheWorkArea) {
  const std::vector<MonitorInfo> monitors = desktop_.listMonitors();
  const std::string name = desktop_.monitorName();
  const auto mine = std::find_if(monitors.begin(), monitors.end(), [&](const MonitorInfo& m) { return m.name == name; });
  ASSERT_NE(mine, monitors.end()) << name;
  EXPECT_EQ(mine->work, desktop_.workArea());
  EXPECT_EQ(mine->area, desktop_.monitorArea());
}

TEST_F(Win32PetWindowTest, AHotkeyBelongsToOneWindowAtATime) {
  HWND other = plainWindow(Rect{0, 0, 10, 10});
  ASSERT_NE(other, nullptr);
  ASSERT_TRUE(desktop_.registerHotKey(1, kMods, kKey));
  // Another program asking for the same keys is refused.
  EXPECT_FALSE(RegisterHotKey(other, 1, kMods, kKey));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_HOTKEY_ALREADY_REGISTERED));
  // Once the pet lets go, they are free.
  desktop_.unregisterHotKey(1);
  ASSERT_TRUE(RegisterHotKey(other, 1, kMods, kKey));
  // Now the pet is the one refused, and gets them once they are free again.
  EXPECT_FALSE(desktop_.registerHotKey(2, kMods, kKey));
  UnregisterHotKey(other, 1);
  EXPECT_TRUE(desktop_.registerHotKey(2, kMods, kKey));
  desktop_.unregisterHotKey(2);
}

TEST_F(Win32PetWindowTest, APressedHotkeyReachesTheWindowProcedureWithItsId) {
  HotKeyRecorder recorder;
  desktop_.setWindowProcedure(&recorder);
  ASSERT_TRUE(desktop_.registerHotKey(7, kMods, kKey));
  ASSERT_TRUE(pressKeys(kMods, kKey));
  ASSERT_TRUE(pumpUntil([&] { return !recorder.ids.empty(); }));
  // The key without all of its modifiers, or another key, is no hotkey; nor
  // are the keys once unregistered.
  ASSERT_TRUE(pressKeys(hotkey_mod::control | hotkey_mod::alt, kKey));
  ASSERT_TRUE(pressKeys(kMods, VK_F22));
  desktop_.unregisterHotKey(7);
  ASSERT_TRUE(pressKeys(kMods, kKey));
  // Input is taken in order: once a later hotkey has arrived, every press
  // before it has been judged.
  ASSERT_TRUE(desktop_.registerHotKey(8, kMods, VK_F21));
  ASSERT_TRUE(pressKeys(kMods, VK_F21));
  ASSERT_TRUE(pumpUntil([&] { return recorder.ids.size() >= 2; }));
  EXPECT_EQ(recorder.ids, (std::vector<std::uintptr_t>{7, 8}));
  desktop_.unregisterHotKey(8);
}

TEST(Win32ScreenTest, EveryMonitorIsListedThePrimaryFirst) {
  Win32Desktop desktop;
  const std::vector<MonitorInfo> monitors = desktop.listMonitors();
  ASSERT_FALSE(monitors.empty());
  EXPECT_EQ(monitors.size(), static_cast<std::size_t>(GetSystemMetrics(SM_CMONITORS)));
  EXPECT_EQ(monitors.front().area, (Rect{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)}));
  MONITORINFOEXW primary{};
  primary.cbSize = sizeof primary;
  ASSERT_TRUE(GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &primary));
  EXPECT_EQ(monitors.front().name, deviceName(primary));
  EXPECT_EQ(monitors.front().work, rectOf(primary.rcWork));
  std::set<std::string> names;
  for (const MonitorInfo& m : monitors) {
    SCOPED_TRACE(m.name);
    EXPECT_FALSE(m.name.empty());
    EXPECT_TRUE(names.insert(m.name).second) << "names tell monitors apart";
    EXPECT_TRUE(m.work.left >= m.area.left && m.work.top >= m.area.top && m.work.right <= m.area.right &&
                m.work.bottom <= m.area.bottom);
  }
  // Before the pet window exists, its monitor is the primary one.
  EXPECT_EQ(desktop.monitorName(), monitors.front().name);
}

TEST(Win32ScreenTest, TickCountsAreSubtractedAcrossTheirWrap) {
  const struct {
    DWORD earlier, later;
    std::uint32_t millis;
  } cases[] = {
      {400, 1000, 600},
      {7, 7, 0},
      {0xFFFFFFFB, 5, 10},  // the count wrapped in between
      {0xFFFFFFFF, 0, 1},
      {0, 0xFFFFFFFF, 0xFFFFFFFF},
  };
  for (const auto& c : cases) EXPECT_EQ(ticksBetween(c.earlier, c.later), c.millis) << c.earlier << " " << c.later;
}

TEST(Win32ScreenTest, IdleTimeCountsFromTheLastInput) {
  Win32Desktop desktop;
  ASSERT_TRUE(desktop.inputIdleMillis().has_value());
  // Input the system takes as the user's (a key nobody uses) restarts the
  // count: what is reported since cannot be more than the time that passed.
  const DWORD before = GetTickCount();
  ASSERT_TRUE(pressKeys(0, VK_F24));
  const std::optional<std::uint32_t> idle = desktop.inputIdleMillis();
  const DWORD passed = GetTickCount() - before;
  ASSERT_TRUE(idle.has_value());
  EXPECT_LE(*idle, passed);
}

}  // namespace
}  // namespace nimbet
