// Text list windows: a TextListView in a small, resizable, modeless window
// on the program's dialog class: a heading, and the lines in a read-only
// edit control, where the user can scroll, select and copy them.
//
// As a progress window, it has no loop of its own: whatever loop runs on the
// thread dispatches its messages.

#include <windows.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/prompt.h"  // dialogPixels
#include "platform/win32/desktop_win32.h"
#include "platform/win32/dialog_win32.h"
#include "platform/win32/session_win32.h"
#include "platform/win32/win32_support.h"

namespace nimbet {

namespace {

constexpr DWORD kListStyle = WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX;  // hidden at first
constexpr DWORD kListExStyle = WS_EX_DLGMODALFRAME;
constexpr int kHeadingId = 210;
constexpr int kLinesId = 211;

// The layout in pixels at 96 DPI.
constexpr int kClientWidth = 520;
constexpr int kClientHeight = 220;
constexpr int kMargin = 12;
constexpr int kHeadingHeight = 20;
constexpr int kGap = 6;
constexpr int kMinClientWidth = 240;
constexpr int kMinClientHeight = 120;

class Win32TextListWindow final : public TextListWindow, public DialogHandler {
 public:
  explicit Win32TextListWindow(std::function<void()> closed) : closed_(std::move(closed)) {}
  Win32TextListWindow(const Win32TextListWindow&) = delete;
  Win32TextListWindow& operator=(const Win32TextListWindow&) = delete;

  ~Win32TextListWindow() override {
    if (hwnd_ == nullptr) return;  // gone with its owner already
    detachDialog(hwnd_);
    DestroyWindow(hwnd_);
  }

  bool open(HWND owner, const TextListView& view) {
    if (!ensureDialogClass()) return false;
    const HMONITOR monitor = dialogMonitor(owner);
    scale_ = monitorDpiFactor(monitor);
    const RECT frame = dialogFrame(monitor, px(kClientWidth), px(kClientHeight), kListStyle);
    hwnd_ = CreateWindowExW(kListExStyle, kDialogClass, L"", kListStyle, frame.left, frame.top,
                            frame.right - frame.left, frame.bottom - frame.top, owner, nullptr,
                            GetModuleHandleW(nullptr), static_cast<DialogHandler*>(this));
    if (hwnd_ == nullptr) return false;
    font_ = createDialogFont(scale_);
    // The heading wraps: layout() gives it the lines its text needs.
    heading_ = addControl(L"STATIC", WS_CHILD | WS_VISIBLE | SS_NOPREFIX, kHeadingId);
    lines_ = addControl(L"EDIT",
                        WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_HSCROLL | WS_TABSTOP | ES_MULTILINE |
                            ES_READONLY | ES_AUTOVSCROLL | ES_AUTOHSCROLL,
                        kLinesId, WS_EX_CLIENTEDGE);
    layout();
    apply(view);
    // The author keeps typing in their editor: the list shows without
    // taking the focus.
    ShowWindow(hwnd_, SW_SHOWNOACTIVATE);
    return true;
  }

  void show(const TextListView& view) override {
    if (hwnd_ != nullptr) apply(view);
  }

  LRESULT handle(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) override {
    switch (message) {
      case WM_CLOSE:
        closed_.run();
        return 0;
      case WM_SIZE:
        layout();
        return 0;
      case WM_GETMINMAXINFO: {
        RECT r{0, 0, px(kMinClientWidth), px(kMinClientHeight)};
        AdjustWindowRectEx(&r, kListStyle, FALSE, kListExStyle);
        auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
        info->ptMinTrackSize = {r.right - r.left, r.bottom - r.top};
        return 0;
      }
      case WM_DPICHANGED: {
        scale_ = HIWORD(wParam) / 96.0;
        if (UniqueFont font = createDialogFont(scale_)) {
          for (HWND control : {heading_, lines_}) {
            if (control != nullptr) SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font.get()), TRUE);
          }
          font_ = std::move(font);  // the old one goes once no control draws with it
        }
        const RECT& suggested = *reinterpret_cast<const RECT*>(lParam);
        SetWindowPos(hwnd, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                     suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
      }
      case WM_NCDESTROY:
        hwnd_ = heading_ = lines_ = nullptr;
        break;
      default:
        break;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
  }

 private:
  int px(int units) const { return dialogPixels(units, scale_); }

  HWND addControl(const wchar_t* windowClass, DWORD style, int id, DWORD exStyle = 0) {
    HWND control = CreateWindowExW(exStyle, windowClass, L"", style, 0, 0, 0, 0, hwnd_,
                                   reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr),
                                   nullptr);
    if (control != nullptr && font_) SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_.get()), FALSE);
    return control;
  }

  // The heading on top, as high as its wrapped text (at most half the
  // client area), the lines filling the rest.
  void layout() {
    if (hwnd_ == nullptr) return;
    RECT client{};
    GetClientRect(hwnd_, &client);
    const int width = std::max(0, static_cast<int>(client.right) - 2 * px(kMargin));
    int headingHeight = px(kHeadingHeight);
    if (heading_ != nullptr && shown_) {
      const int wrapUnits = static_cast<int>(width / scale_);
      const int needed = px(measureDialogText(font_.get(), scale_, shown_->heading, wrapUnits).height);
      headingHeight = std::clamp(needed, headingHeight, std::max(headingHeight, static_cast<int>(client.bottom) / 2));
    }
    if (heading_ != nullptr) {
      SetWindowPos(heading_, nullptr, px(kMargin), px(kMargin), width, headingHeight, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    if (lines_ != nullptr) {
      const int top = px(kMargin) + headingHeight + px(kGap);
      SetWindowPos(lines_, nullptr, px(kMargin), top, width,
                   std::max(0, static_cast<int>(client.bottom) - top - px(kMargin)), SWP_NOZORDER | SWP_NOACTIVATE);
    }
  }

  void apply(const TextListView& view) {
    if (shown_ && *shown_ == view) return;
    const bool newHeading = !shown_ || shown_->heading != view.heading;
    SetWindowTextW(hwnd_, WideText(view.title).get());
    if (heading_ != nullptr) SetWindowTextW(heading_, WideText(view.heading).get());
    if (lines_ != nullptr) {
      std::string text;
      for (const std::string& line : view.lines) {
        if (!text.empty()) text += "\r\n";
        text += line;
      }
      SetWindowTextW(lines_, WideText(text).get());
    }
    shown_ = view;
    if (newHeading) layout();
  }

  DialogCallback closed_;
  UniqueFont font_;
  HWND hwnd_ = nullptr;
  HWND heading_ = nullptr;
  HWND lines_ = nullptr;
  double scale_ = 1.0;
  std::optional<TextListView> shown_;
};

}  // namespace

std::unique_ptr<TextListWindow> Win32Session::openTextListWindow(Owner owner, const TextListView& view,
                                                                 std::function<void()> closed) {
  auto window = std::make_unique<Win32TextListWindow>(std::move(closed));
  if (!window->open(static_cast<HWND>(ownerWindow(owner)), view)) return nullptr;
  return window;
}

}  // namespace nimbet
