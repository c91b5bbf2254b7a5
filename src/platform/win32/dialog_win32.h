#pragma once
// The program's own dialog windows: the modal prompts (prompt_win32.cc) and
// the progress windows (progress_win32.cc). They share one window class, one
// font and one placement, so that they look alike and the installer finds
// them all: it closes every "NimbetDialog" of the player (WM_CLOSE) before
// it replaces the exe.

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "platform/prompt.h"  // TextSize
#include "platform/win32/win32_support.h"

namespace nimbet {

inline constexpr wchar_t kDialogClass[] = L"NimbetDialog";

// The controls of a progress window, by their ids.
namespace progress_control {
inline constexpr int action = 200;     // STATIC: what is happening now
inline constexpr int bar = 201;        // the progress bar
inline constexpr int amount = 202;     // STATIC: done and total
inline constexpr int rate = 203;       // STATIC: speed and time left
inline constexpr int cancel = IDCANCEL;  // the cancel button
}  // namespace progress_control

// What a dialog window's messages go to: the handler passed as the lpParam
// of CreateWindowExW (as a DialogHandler*, converted before it becomes a
// void*), from WM_NCCREATE up to and including WM_NCDESTROY.
// Each window finds its own object, so a progress window and a prompt open
// at the same time never get each other's messages. The few messages before
// WM_NCCREATE, and those after detachDialog, get the default handling.
class DialogHandler {
 public:
  virtual LRESULT handle(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) = 0;

 protected:
  ~DialogHandler() = default;
};

// Registers the dialog class once per process; a failure is remembered and
// never retried.
bool ensureDialogClass();

// Lets the window's messages no longer reach its handler: for a handler that
// goes before its window does.
void detachDialog(HWND dialog);

// The dialogs' font at a DPI factor, counted in the benchmark's figures.
UniqueFont createDialogFont(double scale);

// How much room `text` takes in `font` (made for the DPI factor `scale`), in
// dialog units, as a static control or a push button draws it: on one line
// when wrapWidth is 0, otherwise broken at words within wrapWidth units.
// Nothing is measured (0 x 0) when the system cannot: the layout then stays
// as designed.
TextSize measureDialogText(HFONT font, double scale, std::string_view text, int wrapWidth);

// The monitor a dialog opens on: the owner's, or the primary one when there
// is no owner.
HMONITOR dialogMonitor(HWND owner);

// The frame of a dialog whose client area is `width` x `height` pixels with
// that window style: centred horizontally on the monitor's work area, a
// third of the free height from its top.
RECT dialogFrame(HMONITOR monitor, int width, int height, DWORD style);

// A window's text as UTF-8.
std::string windowText(HWND window);

// What a modeless dialog's user asked to run when the user acts on it (the
// progress window's cancel, the list window's closing). The call may destroy
// the dialog, and this with it: nothing of it is used afterwards unless it
// is still there. A call asked for while one runs (a box it opened runs the
// loop) is the same call.
class DialogCallback {
 public:
  explicit DialogCallback(std::function<void()> callback) : callback_(std::move(callback)) {}
  DialogCallback(const DialogCallback&) = delete;
  DialogCallback& operator=(const DialogCallback&) = delete;

  void run() {
    if (running_ || !callback_) return;
    running_ = true;
    const std::weak_ptr<const int> alive = alive_;
    const std::function<void()> callback = callback_;  // a copy: the original may go with this object
    callback();
    if (!alive.expired()) running_ = false;
  }

 private:
  const std::function<void()> callback_;
  const std::shared_ptr<const int> alive_ = std::make_shared<const int>(0);
  bool running_ = false;
};

}  // namespace nimbet
