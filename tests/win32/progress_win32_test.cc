// Progress windows and the first run's message loop on the real window
// system (Wine on a virtual display here). The progress window is modeless:
// the test's thread opens it and runs the loop that dispatches its messages,
// posting what the user would do. Without a display the window tests skip
// themselves; the "windows-gui" ctest entry runs them on a private Xvfb.

#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "platform/win32/dialog_win32.h"
#include "platform/win32/session_win32.h"
#include "win32/dialog_driver.h"

namespace nimbet {
namespace {

constexpr wchar_t kTitle[] = L"下载宠物";

ProgressView downloading(int percent) {
  return ProgressView{"下载宠物", "正在下载 小团子 & 朋友…", "12.5 MB / 40.0 MB", "1.2 MB/s · 还剩 23 秒",
                      percent, "取消"};
}

HWND progressWindow() { return FindWindowW(kDialogClass, kTitle); }
HWND control(int id) { return GetDlgItem(progressWindow(), id); }
bool marquee() { return (GetWindowLongPtrW(control(progress_control::bar), GWL_STYLE) & PBS_MARQUEE) != 0; }
int barPosition() { return static_cast<int>(SendMessageW(control(progress_control::bar), PBM_GETPOS, 0, 0)); }

class Win32ProgressTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!displayAvailable()) GTEST_SKIP() << "no display: the windows-gui ctest entry runs these on Xvfb";
  }
  void TearDown() override {
    if (desktop_.windowHandle() != nullptr) desktop_.destroyWindow();
  }

  HWND createPet() {
    desktop_.registerPetWindowClass();  // fails harmlessly when an earlier test registered it
    EXPECT_TRUE(desktop_.createPetWindow("Nimbet", Rect{100, 100, 200, 200}));
    return static_cast<HWND>(desktop_.windowHandle());
  }

  // Runs this thread's messages, as the pet's loop would, until `done` says
  // so (false when it never did).
  bool runUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool reached = false;
    session_.runUntil([&] { return (reached = done()) || std::chrono::steady_clock::now() > deadline; }, 5);
    return reached;
  }
  // Runs the messages there are now and those they lead to.
  void settle() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
    runUntil([&] { return std::chrono::steady_clock::now() > until; });
  }

  Win32Desktop desktop_;
  Win32Session session_{desktop_};
};

TEST_F(Win32ProgressTest, OpensCentredOnItsOwnersMonitorWithATaskbarButton) {
  for (const Owner owner : {Owner::none, Owner::petWindow}) {
    SCOPED_TRACE(owner == Owner::none ? "no owner" : "the pet window");
    const HWND pet = owner == Owner::petWindow ? createPet() : nullptr;
    auto window = session_.openProgressWindow(owner, downloading(-1), [] {});
    ASSERT_NE(window, nullptr);
    const HWND w = progressWindow();
    ASSERT_NE(w, nullptr) << "found by the class the installer looks for";
    EXPECT_TRUE(IsWindowVisible(w));
    EXPECT_EQ(GetWindow(w, GW_OWNER), pet);
    const LONG_PTR exStyle = GetWindowLongPtrW(w, GWL_EXSTYLE);
    EXPECT_TRUE(exStyle & WS_EX_APPWINDOW) << "a taskbar button, owned or not";
    EXPECT_FALSE(exStyle & WS_EX_TOOLWINDOW);
    // Without an owner nothing else keeps it above the browser of the
    // first run (an owned one is above its topmost owner anyway).
    if (pet == nullptr) {
      EXPECT_TRUE(exStyle & WS_EX_TOPMOST);
      EXPECT_EQ(GetFocus(), control(progress_control::cancel)) << "the keys go to the cancel button";
    }
    if (pet != nullptr) {
      EXPECT_TRUE(IsWindowEnabled(pet)) << "the pet stays usable";
    }

    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    ASSERT_TRUE(GetMonitorInfoW(pet != nullptr ? MonitorFromWindow(pet, MONITOR_DEFAULTTONEAREST)
                                               : MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY),
                                &monitor));
    const RECT work = monitor.rcWork;
    RECT frame{};
    GetWindowRect(w, &frame);
    const int width = frame.right - frame.left, height = frame.bottom - frame.top;
    EXPECT_EQ(frame.left, work.left + (work.right - work.left - width) / 2);
    EXPECT_EQ(frame.top, work.top + (work.bottom - work.top - height) / 3);

    window.reset();
    EXPECT_FALSE(IsWindow(w)) << "the window goes with the object";
    if (pet != nullptr) desktop_.destroyWindow();
  }
}

// Counts the texts set on a control.
LRESULT CALLBACK countTexts(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR count) {
  if (message == WM_SETTEXT) ++*reinterpret_cast<int*>(count);
  return DefSubclassProc(hwnd, message, wParam, lParam);
}

TEST_F(Win32ProgressTest, ShowsTheViewAndMovesTheBarOnItsOwnWhileTheTotalIsUnknown) {
  auto window = session_.openProgressWindow(Owner::none, downloading(-1), [] {});
  ASSERT_NE(window, nullptr);
  ASSERT_NE(control(progress_control::bar), nullptr);
  int actionTexts = 0;
  SetWindowSubclass(control(progress_control::action), countTexts, 1, reinterpret_cast<DWORD_PTR>(&actionTexts));

  ProgressView later = downloading(100);
  later.amount = "40.0 MB / 40.0 MB";
  later.rate = "";
  later.cancel = "关闭";
  struct Step {
    ProgressView view;
    bool marquee;
    int position;  // when not a marquee
  };
  const Step steps[] = {
      {downloading(-1), true, 0}, {downloading(40), false, 40}, {downloading(-1), true, 0},
      {downloading(0), false, 0}, {downloading(250), false, 100}, {later, false, 100},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.view.percent);
    window->show(step.view);
    EXPECT_EQ(marquee(), step.marquee);
    if (!step.marquee) {
      EXPECT_EQ(barPosition(), step.position);
    }
    EXPECT_EQ(textOf(progressWindow()), step.view.title);
    EXPECT_EQ(textOf(control(progress_control::action)), step.view.action);
    EXPECT_EQ(textOf(control(progress_control::amount)), step.view.amount);
    EXPECT_EQ(textOf(control(progress_control::rate)), step.view.rate);
    EXPECT_EQ(textOf(control(progress_control::cancel)), step.view.cancel);
  }
  EXPECT_EQ(actionTexts, 0) << "a line that stays the same is not set again";
  RemoveWindowSubclass(control(progress_control::action), countTexts, 1);
}

// Where a control is in its window, and how wide its text is in its font.
RECT placeOf(HWND control) {
  RECT r{};
  GetWindowRect(control, &r);
  MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&r), 2);
  return r;
}
int textWidth(HWND control, const std::wstring& text) {
  HDC dc = GetDC(control);
  const HGDIOBJ previous = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
  RECT room{};
  DrawTextW(dc, text.c_str(), -1, &room, DT_CALCRECT | DT_SINGLELINE);
  SelectObject(dc, previous);
  ReleaseDC(control, dc);
  return room.right - room.left;
}

TEST_F(Win32ProgressTest, ALongRateKeepsToItsLineBesideTheAmount) {
  ProgressView view = downloading(40);
  view.amount = "12 of 340 files fetched";
  view.rate = "1.2 MB/s · about 11 hr 59 min left";
  auto window = session_.openProgressWindow(Owner::none, view, [] {});
  ASSERT_NE(window, nullptr);
  const RECT amount = placeOf(control(progress_control::amount));
  const RECT rate = placeOf(control(progress_control::rate));
  const RECT bar = placeOf(control(progress_control::bar));
  EXPECT_GE(amount.right - amount.left, textWidth(control(progress_control::amount), L"12 of 340 files fetched"));
  EXPECT_GE(rate.right - rate.left,
            textWidth(control(progress_control::rate), L"1.2 MB/s \u00b7 about 11 hr 59 min left"));
  EXPECT_LE(amount.right, rate.left);
  EXPECT_EQ(amount.left, bar.left) << "the row keeps the bar's edges";
  EXPECT_EQ(rate.right, bar.right);
}

// What the user does to cancel, on the window found by its title.
struct Way {
  const char* name;
  std::function<void(HWND window, HWND button)> act;
};
const Way kWaysToCancel[] = {
    {"close box or the installer", [](HWND w, HWND) { PostMessageW(w, WM_CLOSE, 0, 0); }},
    {"click on the button", [](HWND, HWND b) { PostMessageW(b, BM_CLICK, 0, 0); }},
    {"Escape on the button", [](HWND, HWND b) { PostMessageW(b, WM_KEYDOWN, VK_ESCAPE, 0); }},
    {"Enter on the button", [](HWND, HWND b) { PostMessageW(b, WM_KEYDOWN, VK_RETURN, 0); }},
    {"Space on the button",
     [](HWND, HWND b) {
       PostMessageW(b, WM_KEYDOWN, VK_SPACE, 0);
       PostMessageW(b, WM_KEYUP, VK_SPACE, 0xC0000001);
     }},
    {"Escape on the window", [](HWND w, HWND) { PostMessageW(w, WM_KEYDOWN, VK_ESCAPE, 0); }},
};

TEST_F(Win32ProgressTest, EachWayOfCancellingRunsTheCancelOnceAndLeavesTheWindowToItsOwner) {
  for (const Way& way : kWaysToCancel) {
    SCOPED_TRACE(way.name);
    int cancels = 0;
    auto window = session_.openProgressWindow(Owner::none, downloading(40), [&] { ++cancels; });
    ASSERT_NE(window, nullptr);
    way.act(progressWindow(), control(progress_control::cancel));
    EXPECT_TRUE(runUntil([&] { return cancels > 0; }));
    settle();
    EXPECT_EQ(cancels, 1);
    EXPECT_NE(progressWindow(), nullptr) << "the window stays until its object goes";
  }
}

TEST_F(Win32ProgressTest, TheCancelMayCloseTheWindowFromInside) {
  for (const Way& way : kWaysToCancel) {
    SCOPED_TRACE(way.name);
    std::unique_ptr<ProgressWindow> window;
    int cancels = 0;
    std::string seen;
    // The callback outlives its own call only if the window copied it: its
    // capture is read after the window that held it is gone.
    window = session_.openProgressWindow(Owner::none, downloading(40),
                                         [&, capture = std::string(200, 'c')] {
                                           ++cancels;
                                           window.reset();
                                           seen = capture;
                                         });
    ASSERT_NE(window, nullptr);
    const HWND w = progressWindow();
    way.act(w, control(progress_control::cancel));
    EXPECT_TRUE(runUntil([&] { return cancels > 0; }));
    settle();
    EXPECT_EQ(cancels, 1);
    EXPECT_EQ(seen, std::string(200, 'c'));
    EXPECT_FALSE(IsWindow(w));
  }
}

// A prompt for the test below, with a title of its own to find it by.
Prompt codePrompt() {
  PromptControl field;
  field.kind = ControlKind::edit;
  field.style = prompt_style::border | prompt_style::tabStop;
  field.id = prompt_id::field;
  field.x = 20, field.y = 20, field.width = 200, field.height = 28;
  PromptControl ok;
  ok.kind = ControlKind::button;
  ok.text = "连接";
  ok.style = prompt_style::tabStop | prompt_style::defaultButton;
  ok.id = prompt_id::ok;
  ok.x = 20, ok.y = 60, ok.width = 100, ok.height = 30;
  return Prompt{"连接账号", 240, 110, {field, ok}};
}

// The progress window a timer opens below, inside the prompt's loop.
struct LateProgress {
  Win32Session* session = nullptr;
  std::unique_ptr<ProgressWindow> window;
  std::atomic<int> cancels{0};
};
LateProgress* gLate = nullptr;

void CALLBACK openFromTimer(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  gLate->window = gLate->session->openProgressWindow(Owner::none, downloading(40), [] { ++gLate->cancels; });
}

TEST_F(Win32ProgressTest, APromptAndAProgressWindowEachKeepTheirOwnMessages) {
  for (const bool progressFirst : {true, false}) {
    SCOPED_TRACE(progressFirst ? "the prompt opens over the progress window" : "the progress window opens meanwhile");
    LateProgress late;
    late.session = &session_;
    gLate = &late;
    if (progressFirst) {
      late.window = session_.openProgressWindow(Owner::none, downloading(40), [&] { ++late.cancels; });
    } else {
      // The timer can only fire inside the prompt's loop.
      ASSERT_NE(SetTimer(nullptr, 0, USER_TIMER_MINIMUM, openFromTimer), 0u);
    }
    bool promptStayed = false;
    User user(kDialogClass, L"连接账号", [&](HWND prompt) {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (progressWindow() == nullptr && std::chrono::steady_clock::now() < deadline) Sleep(5);
      // Closing the progress window cancels the work, not the prompt.
      PostMessageW(progressWindow(), WM_CLOSE, 0, 0);
      while (late.cancels == 0 && std::chrono::steady_clock::now() < deadline) Sleep(5);
      promptStayed = IsWindowVisible(prompt) != 0;
      SendMessageW(GetDlgItem(prompt, prompt_id::field), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"ABCD-EFGH"));
      PostMessageW(GetDlgItem(prompt, prompt_id::field), WM_KEYDOWN, VK_RETURN, 0);
    });
    const PromptAnswer answer = session_.prompt(Owner::none, codePrompt());
    EXPECT_TRUE(user.finish()) << "the prompt did not show";
    gLate = nullptr;
    ASSERT_NE(late.window, nullptr) << "a progress window opens while a prompt is open";
    EXPECT_EQ(late.cancels, 1);
    EXPECT_TRUE(promptStayed);
    EXPECT_EQ(answer, (PromptAnswer{true, "ABCD-EFGH", -1})) << "Enter still answers the prompt";
    EXPECT_NE(progressWindow(), nullptr);
    late.window.reset();
    EXPECT_EQ(FindWindowW(kDialogClass, nullptr), nullptr);
  }
}

// --- The first run's loop, which needs no window.

TEST(Win32RunUntilTest, RunsTheStepAtOnceAndThenEveryPeriodUntilItIsDone) {
  Win32Desktop desktop;
  Win32Session session(desktop);
  int steps = 0;
  const auto start = std::chrono::steady_clock::now();
  session.runUntil([&] { return ++steps == 4; }, 40);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(steps, 4);
  // Three waits of a period; a little less for a coarse clock.
  EXPECT_GE(elapsed, std::chrono::milliseconds(100));
  EXPECT_FALSE(takeQuitRequest());
}

TEST(Win32RunUntilTest, AQuitRequestEndsTheWaitAndIsPostedAgain) {
  Win32Desktop desktop;
  Win32Session session(desktop);
  int steps = 0;
  session.runUntil(
      [&] {
        if (++steps == 2) PostQuitMessage(7);
        return steps > 50;
      },
      5);
  EXPECT_EQ(steps, 2);
  MSG msg;
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  EXPECT_EQ(msg.wParam, 7u);
}

}  // namespace
}  // namespace nimbet
