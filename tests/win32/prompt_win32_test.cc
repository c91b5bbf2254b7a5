// Prompts end to end on the real window system (Wine on a virtual display
// here): a helper thread plays the user, finding the dialog by its class,
// typing, pressing keys and buttons, while the test's thread runs the prompt's
// modal loop. Without a display no window can be made and the tests skip
// themselves; the "windows-gui" ctest entry runs them on a private Xvfb.

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/text.h"
#include "platform/win32/dialog_win32.h"
#include "platform/win32/session_win32.h"
#include "win32/dialog_driver.h"

namespace nimbet {
namespace {

int visibleDialogs() {
  int count = 0;
  for (HWND w = FindWindowExW(nullptr, nullptr, kDialogClass, nullptr); w != nullptr;
       w = FindWindowExW(nullptr, w, kDialogClass, nullptr)) {
    if (IsWindowVisible(w)) ++count;
  }
  return count;
}

// --- What the user does.
void type(HWND dialog, const wchar_t* text) {
  SendMessageW(GetDlgItem(dialog, prompt_id::field), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
}
// A key pressed in the control that has the keyboard focus.
void press(HWND dialog, WPARAM key) {
  HWND focus = GetDlgItem(dialog, prompt_id::field);
  if (focus == nullptr) focus = GetDlgItem(dialog, prompt_id::list);
  PostMessageW(focus, WM_KEYDOWN, key, 0);
}
void command(HWND dialog, int id) { PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }
void selectRow(HWND dialog, int row) { SendMessageW(GetDlgItem(dialog, prompt_id::list), LB_SETCURSEL, row, 0); }
void doubleClickList(HWND dialog) {
  HWND list = GetDlgItem(dialog, prompt_id::list);
  PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(prompt_id::list, LBN_DBLCLK), reinterpret_cast<LPARAM>(list));
}

PromptControl control(ControlKind kind, std::string text, unsigned style, int id, int x, int y, int width, int height) {
  PromptControl c;
  c.kind = kind;
  c.text = std::move(text);
  c.style = style;
  c.id = id;
  c.x = x, c.y = y, c.width = width, c.height = height;
  return c;
}

constexpr unsigned kTab = prompt_style::tabStop;

Prompt pairPrompt() {
  return Prompt{"连接账号", 460, 190,
                {control(ControlKind::label, "输入网页上显示的配对码：", 0, prompt_id::label, 20, 16, 420, 22),
                 control(ControlKind::edit, "", prompt_style::border | kTab | prompt_style::autoHorizontalScroll,
                         prompt_id::field, 20, 44, 420, 28),
                 control(ControlKind::label, "形如 XXXX-XXXX，大小写与横线都可以省略。", 0, prompt_id::label, 20, 80, 420,
                         22),
                 control(ControlKind::button, "连接", kTab | prompt_style::defaultButton, prompt_id::ok, 228, 126, 100,
                         34),
                 control(ControlKind::button, "取消", kTab, prompt_id::cancel, 340, 126, 100, 34)}};
}

Prompt listPrompt(std::vector<std::string> rows) {
  PromptControl list = control(ControlKind::list, "",
                               prompt_style::verticalScroll | prompt_style::border | kTab | prompt_style::listNotify,
                               prompt_id::list, 20, 44, 420, 190);
  list.rows = std::move(rows);
  return Prompt{"从账号添加宠物", 460, 320,
                {control(ControlKind::label, "选择要安装到这台电脑的桌宠：", 0, prompt_id::label, 20, 16, 420, 22), list,
                 control(ControlKind::button, "安装", kTab | prompt_style::defaultButton, prompt_id::ok, 228, 250, 100,
                         34),
                 control(ControlKind::button, "取消", kTab, prompt_id::cancel, 340, 250, 100, 34)}};
}

class Win32PromptTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!displayAvailable()) GTEST_SKIP() << "no display: the windows-gui ctest entry runs these on Xvfb";
  }

  // Runs the prompt while `act` plays the user.
  PromptAnswer ask(Owner owner, const Prompt& prompt, std::function<void(HWND)> act) {
    User user(kDialogClass, nullptr, std::move(act));
    PromptAnswer answer = session_.prompt(owner, prompt);
    EXPECT_TRUE(user.finish()) << "the dialog did not show";
    return answer;
  }

  Win32Desktop desktop_;
  Win32Session session_{desktop_};
};

TEST_F(Win32PromptTest, TheFieldPromptReportsTheTypedTextOnlyWhenAccepted) {
  struct Case {
    const char* name;
    std::function<void(HWND)> act;
    PromptAnswer expected;
  };
  const Case cases[] = {
      {"Enter", [](HWND d) { type(d, L" abcd-EFGH 配对 "); press(d, VK_RETURN); }, {true, " abcd-EFGH 配对 ", -1}},
      {"OK button", [](HWND d) { type(d, L"WXYZ2345"); command(d, prompt_id::ok); }, {true, "WXYZ2345", -1}},
      {"OK with nothing typed", [](HWND d) { command(d, prompt_id::ok); }, {true, "", -1}},
      {"Escape", [](HWND d) { type(d, L"ABCD-EFGH"); press(d, VK_ESCAPE); }, {}},
      {"cancel button", [](HWND d) { type(d, L"ABCD-EFGH"); command(d, prompt_id::cancel); }, {}},
      {"close box", [](HWND d) { type(d, L"ABCD-EFGH"); PostMessageW(d, WM_CLOSE, 0, 0); }, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ask(Owner::none, pairPrompt(), c.act), c.expected);
    EXPECT_EQ(FindWindowW(kDialogClass, nullptr), nullptr) << "the dialog is gone when the prompt returns";
  }
}

TEST_F(Win32PromptTest, TheListPromptReportsTheChosenRow) {
  // Not in sorted order: the list keeps the given order.
  const std::vector<std::string> rows = {"小团子  ·  1.2 MB", "Alpha  ·  3 KB  ·  已安装", "贝贝  ·  未知大小"};
  struct Case {
    const char* name;
    std::function<void(HWND)> act;
    PromptAnswer expected;
  };
  const Case cases[] = {
      {"Enter at once takes the preselected first row", [](HWND d) { press(d, VK_RETURN); }, {true, "", 0}},
      {"OK after choosing", [](HWND d) { selectRow(d, 2); command(d, prompt_id::ok); }, {true, "", 2}},
      {"double-click", [](HWND d) { selectRow(d, 1); doubleClickList(d); }, {true, "", 1}},
      {"nothing selected", [](HWND d) { selectRow(d, -1); press(d, VK_RETURN); }, {true, "", -1}},
      {"Escape", [](HWND d) { selectRow(d, 2); press(d, VK_ESCAPE); }, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> shown;
    PromptAnswer answer = ask(Owner::none, listPrompt(rows), [&](HWND d) {
      HWND list = GetDlgItem(d, prompt_id::list);
      const int count = static_cast<int>(SendMessageW(list, LB_GETCOUNT, 0, 0));
      for (int i = 0; i < count; ++i) {
        std::u16string row(static_cast<std::size_t>(SendMessageW(list, LB_GETTEXTLEN, i, 0)) + 1, u'\0');
        SendMessageW(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(row.data()));
        shown.push_back(utf8FromUtf16(row.substr(0, row.find(u'\0'))));
      }
      c.act(d);
    });
    EXPECT_EQ(answer, c.expected);
    EXPECT_EQ(shown, rows);
  }
}

TEST_F(Win32PromptTest, TheDialogIsLaidOutForTheScreenAndDisablesItsOwner) {
  desktop_.registerPetWindowClass();  // fails harmlessly when an earlier test registered it
  ASSERT_TRUE(desktop_.createPetWindow("Nimbet", Rect{100, 100, 200, 200}));
  HWND pet = static_cast<HWND>(desktop_.windowHandle());

  HDC screen = GetDC(nullptr);
  const double scale = GetDeviceCaps(screen, LOGPIXELSY) / 96.0;
  ReleaseDC(nullptr, screen);
  RECT work{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);

  bool petEnabledWhileOpen = true;
  HWND owner = nullptr;
  RECT client{}, frame{};
  std::string title, label;
  PromptAnswer answer = ask(Owner::petWindow, pairPrompt(), [&](HWND d) {
    petEnabledWhileOpen = IsWindowEnabled(pet) != 0;
    owner = GetWindow(d, GW_OWNER);
    GetClientRect(d, &client);
    GetWindowRect(d, &frame);
    title = textOf(d);
    label = textOf(GetDlgItem(d, prompt_id::cancel));
    command(d, prompt_id::cancel);
  });
  EXPECT_FALSE(answer.accepted);
  EXPECT_FALSE(petEnabledWhileOpen) << "the pet takes no input while the prompt is open";
  EXPECT_TRUE(IsWindowEnabled(pet)) << "and takes it again afterwards";
  EXPECT_EQ(owner, pet);
  EXPECT_EQ(title, "连接账号");
  EXPECT_EQ(label, "取消");
  // The client area holds the prompt's area at the screen's DPI (a tool
  // window's caption is lower than the one the frame is sized for, so it may
  // come out a little taller).
  EXPECT_EQ(client.right - client.left, dialogPixels(460, scale));
  EXPECT_GE(client.bottom - client.top, dialogPixels(190, scale));
  // Centred horizontally, a third of the free height from the top.
  const int width = frame.right - frame.left, height = frame.bottom - frame.top;
  EXPECT_EQ(frame.left, work.left + (work.right - work.left - width) / 2);
  EXPECT_EQ(frame.top, work.top + (work.bottom - work.top - height) / 3);
  desktop_.destroyWindow();
}

// The room `text` takes in the font `window` draws with: on one line, or
// wrapped at `wrapWidth` pixels.
SIZE drawnSize(HWND window, const std::wstring& text, int wrapWidth) {
  HDC dc = GetDC(window);
  const HGDIOBJ previous = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0)));
  RECT room{0, 0, wrapWidth, 0};
  DrawTextW(dc, text.c_str(), -1, &room, DT_CALCRECT | (wrapWidth > 0 ? DT_WORDBREAK : DT_SINGLELINE));
  SelectObject(dc, previous);
  ReleaseDC(window, dc);
  return SIZE{room.right - room.left, room.bottom - room.top};
}

RECT rectInParent(HWND control) {
  RECT r{};
  GetWindowRect(control, &r);
  MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&r), 2);
  return r;
}

TEST_F(Win32PromptTest, LongerTextsGetTheRoomTheyNeed) {
  const std::wstring hint =
      L"Looks like XXXX-XXXX. Upper or lower case and the hyphen may be left out, and spaces before or after "
      L"the code do not matter either.";
  const std::wstring ok = L"Link this computer to the account now";
  Prompt prompt = pairPrompt();
  prompt.controls[2].text = utf8FromUtf16(std::u16string(hint.begin(), hint.end()));
  prompt.controls[3].text = utf8FromUtf16(std::u16string(ok.begin(), ok.end()));

  RECT client{}, hintRect{}, okRect{}, cancelRect{};
  SIZE hintNeeds{}, okNeeds{};
  ask(Owner::none, prompt, [&](HWND d) {
    GetClientRect(d, &client);
    HWND hintLabel = FindWindowExW(d, FindWindowExW(d, nullptr, L"STATIC", nullptr), L"STATIC", nullptr);
    hintRect = rectInParent(hintLabel);
    okRect = rectInParent(GetDlgItem(d, prompt_id::ok));
    cancelRect = rectInParent(GetDlgItem(d, prompt_id::cancel));
    hintNeeds = drawnSize(hintLabel, hint, hintRect.right - hintRect.left);
    okNeeds = drawnSize(GetDlgItem(d, prompt_id::ok), ok, 0);
    command(d, prompt_id::cancel);
  });
  EXPECT_GE(hintRect.bottom - hintRect.top, hintNeeds.cy) << "the hint shows every line";
  EXPECT_GT(okRect.right - okRect.left, okNeeds.cx) << "the button shows its whole text";
  EXPECT_GE(okRect.top, hintRect.bottom) << "the buttons moved below the grown hint";
  EXPECT_LT(okRect.right, cancelRect.left) << "the buttons do not overlap";
  EXPECT_GE(okRect.left, hintRect.left) << "the row stays inside the margins";
  EXPECT_LE(cancelRect.right, client.right);
  EXPECT_LE(cancelRect.bottom, client.bottom);
}

// The prompt a timer handler asks for below, while another one is open.
struct NestedAsk {
  Win32Session* session = nullptr;
  std::optional<PromptAnswer> answer;
  std::atomic<bool> asked{false};
};
NestedAsk* gNested = nullptr;

void CALLBACK askFromTimer(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  gNested->answer = gNested->session->prompt(Owner::none, listPrompt({"x"}));
  gNested->asked = true;
}

TEST_F(Win32PromptTest, APromptAskedWhileOneIsOpenIsCancelledWithoutShowing) {
  NestedAsk nested;
  nested.session = &session_;
  gNested = &nested;
  // The timer can only fire inside the first prompt's message loop: this
  // thread runs no other loop.
  ASSERT_NE(SetTimer(nullptr, 0, USER_TIMER_MINIMUM, askFromTimer), 0u);
  int dialogsMeanwhile = 0;
  PromptAnswer answer = ask(Owner::none, pairPrompt(), [&](HWND d) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!nested.asked && std::chrono::steady_clock::now() < deadline) Sleep(5);
    dialogsMeanwhile = visibleDialogs();
    type(d, L"ABCD-EFGH");
    press(d, VK_RETURN);
  });
  gNested = nullptr;
  ASSERT_TRUE(nested.answer.has_value()) << "the timer did not fire while the prompt was open";
  EXPECT_EQ(*nested.answer, PromptAnswer{});
  EXPECT_EQ(dialogsMeanwhile, 1);
  EXPECT_EQ(answer, (PromptAnswer{true, "ABCD-EFGH", -1})) << "the open prompt carries on";
}

TEST_F(Win32PromptTest, AQuitRequestCancelsThePromptAndReachesTheOuterLoop) {
  const DWORD testThread = GetCurrentThreadId();
  PromptAnswer answer = ask(Owner::none, pairPrompt(), [&](HWND d) {
    type(d, L"ABCD-EFGH");
    PostThreadMessageW(testThread, WM_QUIT, 0, 0);
  });
  EXPECT_EQ(answer, PromptAnswer{});
  EXPECT_EQ(FindWindowW(kDialogClass, nullptr), nullptr);
  EXPECT_TRUE(takeQuitRequest()) << "the quit request is posted again for the outer loop";
}

}  // namespace
}  // namespace nimbet
