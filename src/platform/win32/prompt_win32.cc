// Modal prompts: a Prompt rendered as a small window of plain Win32 controls
// on the program's own window class, sized for the screen's DPI, with a
// message loop of its own so that the caller gets the answer as a value.
//
// The loop dispatches every message of the thread, so the pet keeps
// animating and its timers keep running while a prompt is open; the owner is
// disabled meanwhile so that it takes no pointer input.

#include <windows.h>

#include <atomic>
#include <string>
#include <string_view>

#include "base/text.h"
#include "platform/win32/desktop_win32.h"
#include "platform/win32/dialog_win32.h"
#include "platform/win32/session_win32.h"
#include "platform/win32/win32_support.h"

namespace nimbet {

namespace {

constexpr DWORD kDialogStyle = WS_CAPTION | WS_SYSMENU;                                   // 0x00C80000, hidden at first
constexpr DWORD kDialogExStyle = WS_EX_DLGMODALFRAME | WS_EX_TOPMOST | WS_EX_TOOLWINDOW;  // 0x89
// DM_GETDEFID's answer: DC_HASDEFID in the high word, IDOK in the low one, so
// that Enter accepts wherever the focus is (a focused push button aside).
constexpr LRESULT kDefaultIdOk = (static_cast<LRESULT>(DC_HASDEFID) << 16) | prompt_id::ok;  // 0x534B0001
static_assert(kDefaultIdOk == 0x534B0001);

const wchar_t* windowClassOf(ControlKind kind) {
  switch (kind) {
    case ControlKind::edit:
      return L"EDIT";
    case ControlKind::list:
      return L"LISTBOX";
    case ControlKind::button:
      return L"BUTTON";
    case ControlKind::label:
      break;
  }
  return L"STATIC";
}

class ModalDialog;

// The open prompt of the process, if any: only one is open at a time.
// Taken before the dialog window is created; cleared when the prompt ends,
// on every way out. A progress window is not a prompt and never takes it.
std::atomic<ModalDialog*> currentDialog{nullptr};

// One open dialog, from creation to the end of its loop. It lives on the
// stack of Win32Session::prompt.
class ModalDialog final : public DialogHandler {
 public:
  ModalDialog() = default;
  ModalDialog(const ModalDialog&) = delete;
  ModalDialog& operator=(const ModalDialog&) = delete;

  ~ModalDialog() {
    if (hwnd_ != nullptr && !done_) DestroyWindow(hwnd_);
    ModalDialog* self = this;
    currentDialog.compare_exchange_strong(self, nullptr);
    // font_ goes after the window that drew with it.
  }

  // Creates the dialog window, hidden, laid out for its texts in the
  // dialogs' font at the DPI of the monitor it opens on. False when another
  // dialog is open (a second dialog never opens over the first), when the
  // class cannot be registered or when the window cannot be created.
  bool create(HWND owner, const Prompt& designed) {
    ModalDialog* none = nullptr;
    if (currentDialog.load() != nullptr || !ensureDialogClass()) return false;
    // The process is DPI-aware per monitor, so these are real pixels.
    const HMONITOR monitor = dialogMonitor(owner);
    scale_ = monitorDpiFactor(monitor);
    font_ = createDialogFont(scale_);  // without it the controls keep the system font
    prompt_ = fitPrompt(designed, [this](std::string_view text, int wrapWidth) {
      return measureDialogText(font_.get(), scale_, text, wrapWidth);
    });
    const RECT frame = dialogFrame(monitor, px(prompt_.width), px(prompt_.height), kDialogStyle);
    if (!currentDialog.compare_exchange_strong(none, this)) return false;
    instance_ = GetModuleHandleW(nullptr);
    const WideText title(prompt_.title);
    hwnd_ = CreateWindowExW(kDialogExStyle, kDialogClass, title.get(), kDialogStyle, frame.left, frame.top,
                            frame.right - frame.left, frame.bottom - frame.top, owner, nullptr, instance_,
                            static_cast<DialogHandler*>(this));
    if (hwnd_ == nullptr) {
      currentDialog.store(nullptr);
      return false;
    }
    return true;
  }

  // The prompt as laid out for the screen.
  const Prompt& prompt() const { return prompt_; }

  // Creates one control; a list gets its rows and its first row selected.
  // A control that cannot be made is left out: the prompt still runs, and a
  // missing field or list reports nothing.
  void add(const PromptControl& control) {
    const WideText text(control.text);
    HWND child = CreateWindowExW(0, windowClassOf(control.kind), text.get(), control.style | WS_CHILD | WS_VISIBLE,
                                 px(control.x), px(control.y), px(control.width), px(control.height), hwnd_,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(control.id)), instance_, nullptr);
    if (child == nullptr) return;
    if (font_) SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font_.get()), TRUE);
    if (control.kind == ControlKind::edit && edit_ == nullptr) edit_ = child;
    if (control.kind == ControlKind::list && list_ == nullptr) {
      list_ = child;
      for (const std::string& row : control.rows) {
        const WideText label(row);
        SendMessageW(child, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(label.get()));
      }
      SendMessageW(child, LB_SETCURSEL, 0, 0);
    }
  }

  // Shows the dialog and runs its loop until the window is gone.
  PromptAnswer run(HWND owner) {
    // The owner goes back to the state it was in: one a box or the first
    // prompt had disabled stays disabled for them.
    const bool ownerWasDisabled = owner != nullptr && EnableWindow(owner, FALSE) != 0;
    ShowWindow(hwnd_, SW_SHOWNORMAL);
    SetForegroundWindow(hwnd_);
    if (edit_ != nullptr) {
      SetFocus(edit_);
    } else if (list_ != nullptr) {
      SetFocus(list_);
    }
    MSG msg;
    while (!done_) {
      const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
      if (got < 0) break;
      if (got == 0) {
        // A quit request ends the dialog as a cancel; posting it again lets
        // the outer loop end too.
        PostQuitMessage(static_cast<int>(msg.wParam));
        break;
      }
      if (!IsDialogMessageW(hwnd_, &msg)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
      }
    }
    if (!done_) DestroyWindow(hwnd_);
    if (owner != nullptr) {
      if (!ownerWasDisabled) EnableWindow(owner, TRUE);
      SetForegroundWindow(owner);
    }
    PromptAnswer answer;
    if (accepted_) {
      answer.accepted = true;
      answer.text = value_;
      answer.selection = selection_;
    }
    return answer;
  }

  LRESULT handle(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) override {
    switch (message) {
      case WM_DESTROY:
        done_ = true;
        return 0;
      case WM_CLOSE:  // the close box or Alt+F4: a cancel
        DestroyWindow(hwnd);
        return 0;
      case WM_COMMAND: {
        const int id = LOWORD(wParam);
        const bool doubleClick = id == prompt_id::list && HIWORD(wParam) == LBN_DBLCLK;
        if (id == prompt_id::ok || doubleClick) {
          capture();
          accepted_ = true;
          DestroyWindow(hwnd);
          return 0;
        }
        if (id == prompt_id::cancel) {
          DestroyWindow(hwnd);
          return 0;
        }
        break;
      }
      case DM_GETDEFID:
        return kDefaultIdOk;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
  }

 private:
  int px(int units) const { return dialogPixels(units, scale_); }

  void capture() {
    if (edit_ != nullptr) value_ = windowText(edit_);
    if (list_ != nullptr) selection_ = static_cast<int>(SendMessageW(list_, LB_GETCURSEL, 0, 0));  // LB_ERR is -1
  }

  UniqueFont font_;
  Prompt prompt_;
  HWND hwnd_ = nullptr;
  HINSTANCE instance_ = nullptr;
  double scale_ = 1.0;
  HWND edit_ = nullptr;
  HWND list_ = nullptr;
  std::string value_;
  int selection_ = -1;
  bool accepted_ = false;
  bool done_ = false;  // the dialog window has been destroyed
};

}  // namespace

PromptAnswer Win32Session::showPrompt(Owner owner, const Prompt& prompt) {
  HWND ownerHwnd = static_cast<HWND>(ownerWindow(owner));
  ModalDialog dialog;
  if (!dialog.create(ownerHwnd, prompt)) return {};
  for (const PromptControl& control : dialog.prompt().controls) dialog.add(control);
  return dialog.run(ownerHwnd);
}

}  // namespace nimbet
