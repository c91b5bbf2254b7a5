// What the preview of a pet folder needs from the real system (Wine here):
// a watch on the folder that posts to the pet window when anything in it
// changes, the window that lists the pet's problems, and the command line
// that hands the folder to the player unchanged.

#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/path.h"
#include "base/text.h"
#include "platform/process.h"
#include "platform/win32/desktop_win32.h"
#include "platform/win32/dialog_win32.h"
#include "platform/win32/session_win32.h"
#include "support/temp_dir.h"
#include "win32/dialog_driver.h"

namespace nimbet {
namespace {

// Each test gets its own pet window at 100,100 to 200,200 and a session on the same desktop;
// without a display every test here skips before anything is created.
class Win32PreviewTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!displayAvailable()) GTEST_SKIP() << "no display: the windows-gui ctest entry runs these on Xvfb";
    desktop_.registerPetWindowClass();  // fails harmlessly when an earlier test registered it
    ASSERT_TRUE(desktop_.createPetWindow("Nimbet", Rect{100, 100, 200, 200}));
  }
  void TearDown() override {
    // The handle is checked because SetUp may have skipped or failed before the window existed.
    if (desktop_.windowHandle() != nullptr) desktop_.destroyWindow();
  }
  HWND pet() const { return static_cast<HWND>(desktop_.windowHandle()); }

  // Whether wm::folderChanged reaches the pet window within `wait`; takes
  // every one posted by then.
  bool changeReported(std::chrono::milliseconds wait) {
    // Only wm::folderChanged messages for the pet window are removed, so other queued messages are
    // left alone; the do-while checks at least once even when `wait` is zero.
    const auto deadline = std::chrono::steady_clock::now() + wait;
    bool seen = false;
    do {
      MSG msg;
      while (PeekMessageW(&msg, pet(), wm::folderChanged, wm::folderChanged, PM_REMOVE)) seen = true;
      // One change can post several messages, so after the first one it waits 100 ms and drains
      // the rest; otherwise a late message from this change would be taken as the report of the
      // next.
      if (seen) {
        Sleep(100);  // and the rest of the burst
        while (PeekMessageW(&msg, pet(), wm::folderChanged, wm::folderChanged, PM_REMOVE)) {
        }
        return true;
      }
      Sleep(20);
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
  }

  Win32Desktop desktop_;
  // Declared after desktop_ because it is built from it: members initialise in declaration order,
  // so moving this line above desktop_ would hand it an unbuilt desktop.
  Win32Session session_{desktop_};
};

TEST_F(Win32PreviewTest, AWatchedFolderReportsEveryKindOfChangeUntilTheWatchGoes) {
  TempDir dir;
  std::filesystem::create_directories(pathFromUtf8(dir.sub("frames")));
  std::unique_ptr<FolderWatch> watch = desktop_.watchFolder(dir.path());
  ASSERT_NE(watch, nullptr);
  // Nothing has changed yet, so 300 ms of quiet shows the watch does not report its own setup.
  EXPECT_FALSE(changeReported(std::chrono::milliseconds(300)));

  const struct {
    const char* what;
    std::function<void()> change;
  } changes[] = {
      {"a new file", [&] { dir.write("manifest.json", "{}"); }},
      {"a file rewritten", [&] { dir.write("manifest.json", R"({"name": "x"})"); }},
      {"a file in a subfolder", [&] { dir.write("frames/idle-0.png", "png"); }},
      {"a rename", [&] {
         std::filesystem::rename(pathFromUtf8(dir.sub("frames/idle-0.png")), pathFromUtf8(dir.sub("frames/a.png")));
       }},
      {"a deletion", [&] { std::filesystem::remove(pathFromUtf8(dir.sub("frames/a.png"))); }},
      {"a new subfolder", [&] { std::filesystem::create_directories(pathFromUtf8(dir.sub("poses/sit"))); }},
      {"a file in it", [&] { dir.write("poses/sit/0.png", "png"); }},
  };
  // Each change must be reported within 5 s before the next one starts. The order matters: the
  // rename needs the file written the step before, and the deletion needs the renamed file.
  for (const auto& c : changes) {
    c.change();
    EXPECT_TRUE(changeReported(std::chrono::seconds(5))) << c.what;
  }

  // Once the watch is gone, a write must stay unreported for 500 ms.
  watch.reset();
  dir.write("manifest.json", "{}");
  EXPECT_FALSE(changeReported(std::chrono::milliseconds(500)));
  // The watch held nothing open: the folder can go.
  std::error_code ec;
  std::filesystem::remove_all(pathFromUtf8(dir.sub("poses")), ec);
  EXPECT_FALSE(ec) << ec.message();
  // A folder that does not exist gives no watch at all (null) rather than a watch that never
  // reports.
  EXPECT_EQ(desktop_.watchFolder(dir.sub("gone")), nullptr);
}

TEST_F(Win32PreviewTest, TheProblemListShowsItsLinesFollowsNewViewsAndReportsItsClosing) {
  const TextListView first{"桌宠预览 · 问题", "这个宠物文件夹有 2 个问题：",
                           {"manifest.json: animations.idle.frames[1]: 缺少动画帧: frames/gone.png",
                            "manifest.json: animations.walk.frames[0]: 资源路径越界: ../a.png"}};
  int closes = 0;
  std::unique_ptr<TextListWindow> window = session_.openTextListWindow(Owner::petWindow, first, [&] { ++closes; });
  ASSERT_NE(window, nullptr);
  // The window is found by its dialog class and by the title taken from the view's first text.
  HWND list = FindWindowW(kDialogClass, L"桌宠预览 · 问题");
  ASSERT_NE(list, nullptr);
  EXPECT_TRUE(IsWindowVisible(list));
  EXPECT_EQ(GetWindow(list, GW_OWNER), pet());
  auto text = [&](int id) { return windowText(GetDlgItem(list, id)); };
  EXPECT_EQ(text(210), first.heading);
  // Control 211 holds every line, joined by "\r\n"; control 210 holds the heading.
  EXPECT_EQ(text(211), first.lines[0] + "\r\n" + first.lines[1]);
  // Read-only: the author copies from it but cannot type into it.
  EXPECT_NE(GetWindowLongPtrW(GetDlgItem(list, 211), GWL_STYLE) & ES_READONLY, 0);

  TextListView second = first;
  second.heading = "这个宠物文件夹有 1 个问题：";
  second.lines.pop_back();
  // show() updates the same window in place, so `list` and its controls stay valid.
  window->show(second);
  EXPECT_EQ(text(210), second.heading);
  EXPECT_EQ(text(211), second.lines[0]);

  // A heading longer than the window is wide wraps onto the lines it needs,
  // and the list moves down below it.
  TextListView third = second;
  third.heading =
      "Problems in this pet folder: 1. Until they are fixed, the preview shows the last version that loaded, "
      "so what you see may be older than what you wrote:";
  window->show(third);
  HWND heading = GetDlgItem(list, 210);
  RECT headingRect{}, linesRect{};
  GetWindowRect(heading, &headingRect);
  GetWindowRect(GetDlgItem(list, 211), &linesRect);
  // The heading is measured in the control's own font twice, on one line and wrapped to the
  // control's width; if the wrapped text is taller, the control must be at least that tall and the
  // list must start below it.
  HDC dc = GetDC(heading);
  const HGDIOBJ previous = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(heading, WM_GETFONT, 0, 0)));
  // Widening byte by byte works only because this heading is plain ASCII.
  const std::wstring wide(third.heading.begin(), third.heading.end());
  RECT oneLine{0, 0, 0, 0}, wrapped{0, 0, headingRect.right - headingRect.left, 0};
  DrawTextW(dc, wide.c_str(), -1, &oneLine, DT_CALCRECT | DT_SINGLELINE);
  DrawTextW(dc, wide.c_str(), -1, &wrapped, DT_CALCRECT | DT_WORDBREAK);
  SelectObject(dc, previous);
  ReleaseDC(heading, dc);
  ASSERT_GT(wrapped.bottom, oneLine.bottom) << "the heading is longer than one line";
  EXPECT_GE(headingRect.bottom - headingRect.top, wrapped.bottom);
  EXPECT_GE(linesRect.top, headingRect.bottom);

  // Closing runs the callback exactly once but leaves the window in place; it goes only when
  // `window` is reset.
  SendMessageW(list, WM_CLOSE, 0, 0);
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(FindWindowW(kDialogClass, L"桌宠预览 · 问题"), list) << "the window stays until its object goes";
  window.reset();
  EXPECT_EQ(FindWindowW(kDialogClass, L"桌宠预览 · 问题"), nullptr);
}

// Round trip: quoting by windowsCommandLine, then parsing by CommandLineToArgvW, must give back
// the program and every argument unchanged, including empty ones, embedded quotes, runs of
// backslashes, tabs and doubled spaces.
TEST(Win32CommandLineTest, EachArgumentReachesTheProgramAsGiven) {
  const std::vector<std::vector<std::string>> cases = {
      {"--preview", "C:\\Users\\Ann\\Pets\\小星"},
      {"--preview", "C:\\My Pets\\star"},
      {"--preview", "C:\\My Pets\\star\\"},  // a trailing backslash before the closing quote
      {"a\\\\b", "say \"hi\"", "x\\\"y", ""},
      {"tab\there", "two  spaces", "\\\\server\\share\\pet"},
  };
  const std::string program = "C:\\Program Files\\Nimbet\\nimbet.exe";
  for (const auto& args : cases) {
    const std::string line = windowsCommandLine(program, args);
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(WideText(line).get(), &argc);
    ASSERT_NE(argv, nullptr) << line;
    std::vector<std::string> parsed;
    for (int i = 0; i < argc; ++i) parsed.push_back(utf8FromUtf16(reinterpret_cast<const char16_t*>(argv[i])));
    // CommandLineToArgvW allocates the whole argv block in one piece, so a single LocalFree
    // releases it.
    LocalFree(argv);
    // The parser's first argument is the program path itself, so it leads the expected list.
    std::vector<std::string> expected{program};
    expected.insert(expected.end(), args.begin(), args.end());
    EXPECT_EQ(parsed, expected) << line;
  }
}

}  // namespace
}  // namespace nimbet
