// Progress windows: a ProgressView rendered in a small modeless window of
// plain Win32 controls on the program's dialog class, with the same progress
// on its taskbar button; and the message loop of the first run, which shows
// one before the pet window exists.
//
// The window has no loop of its own: whatever loop runs on the thread (the
// pet window's, a box's, a prompt's, runUntil's) dispatches its messages.
// None of them calls IsDialogMessage for it, so the window does its own
// keyboard handling: its cancel button holds the focus and turns Escape and
// Enter into a click (Space is a click already).

#include <windows.h>
#include <commctrl.h>
#include <shobjidl.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

#include "platform/prompt.h"  // dialogPixels
#include "platform/win32/desktop_win32.h"
#include "platform/win32/dialog_win32.h"
#include "platform/win32/session_win32.h"
#include "platform/win32/win32_support.h"

namespace nimbet {

namespace {

constexpr DWORD kProgressStyle = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;  // hidden at first
// An app window gets a taskbar button even when it has an owner: the button
// is where the progress shows while the window is covered or minimised.
constexpr DWORD kProgressExStyle = WS_EX_DLGMODALFRAME | WS_EX_APPWINDOW;
constexpr DWORD kLabelStyle = WS_CHILD | WS_VISIBLE | SS_NOPREFIX | SS_ENDELLIPSIS;

// The layout in pixels at 96 DPI: the client area and each control.
constexpr int kClientWidth = 360;
constexpr int kClientHeight = 130;
struct Slot {
  int id;
  int x, y, width, height;
};
constexpr Slot kSlots[] = {
    {progress_control::action, 12, 12, 336, 20}, {progress_control::bar, 12, 38, 336, 16},
    {progress_control::amount, 12, 62, 164, 20}, {progress_control::rate, 184, 62, 164, 20},
    {progress_control::cancel, 260, 90, 88, 28},
};
// The amount and the rate share a row: the amount as wide as its text, the
// rate (right-aligned) in what is left, so that a long rate in a longer
// language keeps to its one line instead of wrapping out of sight.
constexpr int kRowLeft = 12;
constexpr int kRowWidth = 336;
constexpr int kRowGap = 8;

constexpr UINT_PTR kCancelButtonSubclass = 1;

// The shell tells a window that its taskbar button exists with this message;
// progress set before then is lost on Windows.
UINT taskbarButtonCreatedMessage() {
  static const UINT message = RegisterWindowMessageW(L"TaskbarButtonCreated");
  return message;
}

// The cancel button's keys. Without IsDialogMessage a push button only
// knows Space; a dialog's Escape and Enter become a click here. The click is
// posted, not sent, so that the button is out of its own procedure before
// the cancel can close the window under it.
LRESULT CALLBACK cancelButtonProc(HWND button, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR) {
  switch (message) {
    case WM_KEYDOWN:
      if (wParam == VK_ESCAPE || wParam == VK_RETURN) {
        PostMessageW(GetParent(button), WM_COMMAND, MAKEWPARAM(progress_control::cancel, BN_CLICKED),
                     reinterpret_cast<LPARAM>(button));
        return 0;
      }
      break;
    case WM_NCDESTROY:
      RemoveWindowSubclass(button, cancelButtonProc, kCancelButtonSubclass);
      break;
  }
  return DefSubclassProc(button, message, wParam, lParam);
}

// The program's icon for the caption and the taskbar button, when the exe
// has one (the test programs have none).
void setProgramIcon(HWND window) {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  const struct {
    WPARAM which;
    int width, height;
  } sizes[] = {{ICON_BIG, SM_CXICON, SM_CYICON}, {ICON_SMALL, SM_CXSMICON, SM_CYSMICON}};
  for (const auto& size : sizes) {
    // A shared icon belongs to the system: nothing to destroy.
    HANDLE icon = LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON, GetSystemMetrics(size.width),
                             GetSystemMetrics(size.height), LR_SHARED);
    if (icon != nullptr) SendMessageW(window, WM_SETICON, size.which, reinterpret_cast<LPARAM>(icon));
  }
}

// The taskbar button's progress. Only decoration: every failure leaves the
// button as it is (Wine accepts the calls and shows nothing).
class TaskbarProgress {
 public:
  TaskbarProgress() {
    // A thread that chose its apartment already answers RPC_E_CHANGED_MODE;
    // its COM serves just as well and is not ours to end.
    const HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    comInitialised_ = SUCCEEDED(init);  // S_FALSE too: each success needs its CoUninitialize
    ITaskbarList3* list = nullptr;
    if (FAILED(CoCreateInstance(__uuidof(TaskbarList), nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&list)))) return;
    if (FAILED(list->HrInit())) {
      list->Release();
      return;
    }
    list_ = list;
  }
  ~TaskbarProgress() {
    if (list_ != nullptr) list_->Release();
    if (comInitialised_) CoUninitialize();
  }
  TaskbarProgress(const TaskbarProgress&) = delete;
  TaskbarProgress& operator=(const TaskbarProgress&) = delete;

  void show(HWND window, int percent) {
    if (list_ == nullptr || window == nullptr) return;
    if (percent < 0) {
      list_->SetProgressState(window, TBPF_INDETERMINATE);
    } else {
      list_->SetProgressState(window, TBPF_NORMAL);
      list_->SetProgressValue(window, static_cast<ULONGLONG>(std::min(percent, 100)), 100);
    }
  }
  void clear(HWND window) {
    if (list_ != nullptr && window != nullptr) list_->SetProgressState(window, TBPF_NOPROGRESS);
  }

 private:
  ITaskbarList3* list_ = nullptr;
  bool comInitialised_ = false;
};

class Win32ProgressWindow final : public ProgressWindow, public DialogHandler {
 public:
  explicit Win32ProgressWindow(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
  Win32ProgressWindow(const Win32ProgressWindow&) = delete;
  Win32ProgressWindow& operator=(const Win32ProgressWindow&) = delete;

  ~Win32ProgressWindow() override {
    if (hwnd_ == nullptr) return;  // gone with its owner already
    taskbar_.clear(hwnd_);
    // The window's last messages find no handler: this object is going,
    // perhaps from inside a message of that very window (the cancel).
    detachDialog(hwnd_);
    DestroyWindow(hwnd_);
    // font_ goes after the window that drew with it.
  }

  // Creates the window and shows `view` in it. False when the window cannot
  // be made.
  bool open(HWND owner, const ProgressView& view) {
    if (!ensureDialogClass()) return false;
    // The bar's class; without it the window shows without its bar.
    const INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    const HMONITOR monitor = dialogMonitor(owner);
    scale_ = monitorDpiFactor(monitor);
    const RECT frame = dialogFrame(monitor, px(kClientWidth), px(kClientHeight), kProgressStyle);
    // Owned by the pet, it stays above the pet (which is above every other
    // window); without an owner nothing else keeps it above the browser
    // that started the first run.
    const DWORD exStyle = kProgressExStyle | (owner == nullptr ? WS_EX_TOPMOST : 0);
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    hwnd_ = CreateWindowExW(exStyle, kDialogClass, L"", kProgressStyle, frame.left, frame.top,
                            frame.right - frame.left, frame.bottom - frame.top, owner, nullptr, instance,
                            static_cast<DialogHandler*>(this));
    if (hwnd_ == nullptr) return false;
    font_ = createDialogFont(scale_);
    // A control that cannot be made is left out; the rest still shows.
    action_ = addControl(L"STATIC", kLabelStyle | SS_LEFTNOWORDWRAP, progress_control::action);
    bar_ = addControl(PROGRESS_CLASSW, WS_CHILD | WS_VISIBLE, progress_control::bar);
    amount_ = addControl(L"STATIC", kLabelStyle | SS_LEFTNOWORDWRAP, progress_control::amount);
    rate_ = addControl(L"STATIC", kLabelStyle | SS_RIGHT, progress_control::rate);
    button_ = addControl(L"BUTTON", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, progress_control::cancel);
    if (button_ != nullptr) SetWindowSubclass(button_, cancelButtonProc, kCancelButtonSubclass, 0);
    setProgramIcon(hwnd_);
    apply(view);

    ShowWindow(hwnd_, SW_SHOWNORMAL);
    if (owner == nullptr) SetForegroundWindow(hwnd_);
    return true;
  }

  void show(const ProgressView& view) override {
    if (hwnd_ != nullptr) apply(view);
  }

  LRESULT handle(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) override {
    switch (message) {
      case WM_CLOSE:  // the close box, Alt+F4, or the installer closing the player's dialogs
        cancel_.run();
        return 0;
      case WM_COMMAND:
        if (LOWORD(wParam) == progress_control::cancel && HIWORD(wParam) == BN_CLICKED) {
          cancel_.run();
          return 0;
        }
        break;
      case WM_KEYDOWN:  // the focus is on the window itself when the button could not be made
        if (wParam == VK_ESCAPE) {
          cancel_.run();
          return 0;
        }
        break;
      case WM_SETFOCUS:
        // Activation gives the focus to the window; the keys are the button's.
        if (button_ != nullptr) SetFocus(button_);
        return 0;
      case WM_DPICHANGED:
        rescale(HIWORD(wParam) / 96.0, *reinterpret_cast<const RECT*>(lParam));
        return 0;
      case WM_NCDESTROY:
        // Destroyed with its owner: the object stays, and shows nothing more.
        hwnd_ = action_ = bar_ = amount_ = rate_ = button_ = nullptr;
        break;
      default:
        if (message == taskbarButtonCreatedMessage() && message != 0) {
          // A new button (the window just shown, or the shell restarted)
          // starts without progress.
          if (shown_) taskbar_.show(hwnd, shown_->percent);
          return 0;
        }
        break;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
  }

 private:
  int px(int units) const { return dialogPixels(units, scale_); }

  HWND addControl(const wchar_t* windowClass, DWORD style, int id) {
    HWND control = CreateWindowExW(0, windowClass, L"", style, 0, 0, 0, 0, hwnd_,
                                   reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr),
                                   nullptr);
    if (control == nullptr) return nullptr;
    place(control, id);
    if (font_) SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_.get()), FALSE);
    return control;
  }

  void place(HWND control, int id) const {
    for (Slot slot : kSlots) {
      if (slot.id != id) continue;
      const int amountWidth = std::clamp(amountWidth_, 0, kRowWidth - kRowGap);
      if (id == progress_control::amount) slot.width = amountWidth;
      if (id == progress_control::rate) {
        slot.x = kRowLeft + amountWidth + kRowGap;
        slot.width = kRowWidth - amountWidth - kRowGap;
      }
      // Edges rounded, not widths: the rate ends where the bar does.
      SetWindowPos(control, nullptr, px(slot.x), px(slot.y), px(slot.x + slot.width) - px(slot.x), px(slot.height),
                   SWP_NOZORDER | SWP_NOACTIVATE);
    }
  }

  // Measures the amount's text again and moves the row's two lines to fit.
  void fitAmountRow(const std::string& amount) {
    amountWidth_ = amount.empty() ? 0 : measureDialogText(font_.get(), scale_, amount, 0).width;
    if (amount_ != nullptr) place(amount_, progress_control::amount);
    if (rate_ != nullptr) place(rate_, progress_control::rate);
  }

  // Moved to a monitor of another DPI: the same layout in that monitor's
  // pixels, in the frame the system suggests.
  void rescale(double scale, const RECT& suggested) {
    scale_ = scale;
    UniqueFont font = createDialogFont(scale_);
    for (const Slot& slot : kSlots) {
      HWND control = GetDlgItem(hwnd_, slot.id);
      if (control == nullptr) continue;
      place(control, slot.id);
      if (font) SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font.get()), TRUE);
    }
    // The old font goes once no control draws with it.
    if (font) font_ = std::move(font);
    if (shown_) fitAmountRow(shown_->amount);
    SetWindowPos(hwnd_, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                 suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
  }

  // Sets what differs from what is shown, so that an unchanged line is not
  // redrawn with every report of the work.
  void apply(const ProgressView& view) {
    const auto setText = [&](HWND window, const std::string& text, const std::string ProgressView::*field) {
      if (window != nullptr && (!shown_ || (*shown_).*field != text)) SetWindowTextW(window, WideText(text).get());
    };
    setText(hwnd_, view.title, &ProgressView::title);
    setText(action_, view.action, &ProgressView::action);
    if (!shown_ || shown_->amount != view.amount) fitAmountRow(view.amount);
    setText(amount_, view.amount, &ProgressView::amount);
    setText(rate_, view.rate, &ProgressView::rate);
    setText(button_, view.cancel, &ProgressView::cancel);
    if (!shown_ || shown_->percent != view.percent) {
      setBar(view.percent);
      taskbar_.show(hwnd_, view.percent);
    }
    shown_ = view;
  }

  void setBar(int percent) {
    if (bar_ == nullptr) return;
    const bool marquee = percent < 0;
    if (marquee != marquee_) {
      // The style decides how the bar is drawn; the message starts or stops
      // its movement.
      const LONG_PTR style = GetWindowLongPtrW(bar_, GWL_STYLE);
      if (!marquee) SendMessageW(bar_, PBM_SETMARQUEE, FALSE, 0);
      SetWindowLongPtrW(bar_, GWL_STYLE, marquee ? style | PBS_MARQUEE : style & ~static_cast<LONG_PTR>(PBS_MARQUEE));
      if (marquee) SendMessageW(bar_, PBM_SETMARQUEE, TRUE, 0);
      marquee_ = marquee;
      InvalidateRect(bar_, nullptr, TRUE);
    }
    // A marquee bar takes PBM_SETPOS as a step of its movement.
    if (!marquee) SendMessageW(bar_, PBM_SETPOS, static_cast<WPARAM>(std::min(percent, 100)), 0);
  }

  DialogCallback cancel_;
  TaskbarProgress taskbar_;
  UniqueFont font_;
  HWND hwnd_ = nullptr;
  HWND action_ = nullptr;
  HWND bar_ = nullptr;
  HWND amount_ = nullptr;
  HWND rate_ = nullptr;
  HWND button_ = nullptr;
  double scale_ = 1.0;
  int amountWidth_ = 164;  // dialog units: the amount's text as measured
  bool marquee_ = false;
  std::optional<ProgressView> shown_;
};

}  // namespace

std::unique_ptr<ProgressWindow> Win32Session::openProgressWindow(Owner owner, const ProgressView& view,
                                                                 std::function<void()> cancel) {
  auto window = std::make_unique<Win32ProgressWindow>(std::move(cancel));
  if (!window->open(static_cast<HWND>(ownerWindow(owner)), view)) return nullptr;
  return window;
}

void Win32Session::runUntil(const std::function<bool()>& step, unsigned periodMs) {
  const ULONGLONG period = std::max(periodMs, 1u);
  if (step()) return;
  ULONGLONG next = GetTickCount64() + period;
  for (;;) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        // Posted again, so that the loop after this one ends too.
        PostQuitMessage(static_cast<int>(msg.wParam));
        return;
      }
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    const ULONGLONG now = GetTickCount64();
    if (now >= next) {
      // The step runs from this loop only, never from a timer message: a
      // box opened meanwhile runs a loop of its own, which would dispatch
      // the timer and run the step again inside the box.
      if (step()) return;
      next = GetTickCount64() + period;
      continue;
    }
    // Wakes for a message, or when the step is due.
    MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(next - now), QS_ALLINPUT, MWMO_INPUTAVAILABLE);
  }
}

}  // namespace nimbet
