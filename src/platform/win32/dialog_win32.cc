#include "platform/win32/dialog_win32.h"

#include <cmath>

#include "base/text.h"
#include "platform/win32/desktop_win32.h"  // monitorDpiFactor

namespace nimbet {

namespace {

constexpr wchar_t kDialogFace[] = L"Microsoft YaHei UI";

DialogHandler* handlerOf(HWND hwnd) { return reinterpret_cast<DialogHandler*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA)); }

LRESULT CALLBACK dialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  DialogHandler* handler = handlerOf(hwnd);
  if (handler == nullptr) return DefWindowProcW(hwnd, message, wParam, lParam);
  if (message == WM_NCDESTROY) {
    // Its last message: the handler may go with the window.
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
  }
  return handler->handle(hwnd, message, wParam, lParam);
}

}  // namespace

bool ensureDialogClass() {
  static const bool registered = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = dialogProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
    wc.lpszClassName = kDialogClass;
    return RegisterClassExW(&wc) != 0;
  }();
  return registered;
}

void detachDialog(HWND dialog) { SetWindowLongPtrW(dialog, GWLP_USERDATA, 0); }

UniqueFont createDialogFont(double scale) {
  // A negative height asks for the character height: 12 pixels at 96 DPI.
  UniqueFont font(CreateFontW(-dialogPixels(12, scale), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                              OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
                              kDialogFace));
  if (font) win32stats::made(win32stats::Kind::font);
  return font;
}

TextSize measureDialogText(HFONT font, double scale, std::string_view text, int wrapWidth) {
  if (font == nullptr || text.empty() || scale <= 0) return {};
  UniqueDc dc(CreateCompatibleDC(nullptr));
  if (!dc) return {};
  win32stats::made(win32stats::Kind::dc);
  const HGDIOBJ previous = SelectObject(dc.get(), font);
  // The flags a static control (SS_LEFT) and a push button draw with: "&"
  // marks a mnemonic and takes no room of its own.
  RECT room{0, 0, wrapWidth > 0 ? dialogPixels(wrapWidth, scale) : 0, 0};
  const UINT flags = DT_CALCRECT | DT_EXPANDTABS | (wrapWidth > 0 ? DT_WORDBREAK : DT_SINGLELINE);
  const WideText wide(text);
  const int measured = DrawTextW(dc.get(), wide.get(), -1, &room, flags);
  SelectObject(dc.get(), previous);
  if (measured == 0) return {};
  // Whole units that hold every pixel: dialogPixels of the answer is never
  // less than what was measured.
  const auto units = [scale](LONG pixels) { return static_cast<int>(std::ceil(static_cast<double>(pixels) / scale)); };
  return {units(room.right - room.left), units(room.bottom - room.top)};
}

HMONITOR dialogMonitor(HWND owner) {
  return owner != nullptr ? MonitorFromWindow(owner, MONITOR_DEFAULTTONEAREST)
                          : MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
}

RECT dialogFrame(HMONITOR monitor, int width, int height, DWORD style) {
  RECT frame{0, 0, width, height};
  AdjustWindowRect(&frame, style, FALSE);
  const int frameWidth = frame.right - frame.left;
  const int frameHeight = frame.bottom - frame.top;
  MONITORINFO info{};
  info.cbSize = sizeof info;
  RECT work{};
  if (GetMonitorInfoW(monitor, &info)) {
    work = info.rcWork;
  } else {
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  }
  const int x = work.left + (work.right - work.left - frameWidth) / 2;
  const int y = work.top + (work.bottom - work.top - frameHeight) / 3;
  return RECT{x, y, x + frameWidth, y + frameHeight};
}

std::string windowText(HWND window) {
  const int length = GetWindowTextLengthW(window);
  if (length <= 0) return {};
  std::u16string buffer(static_cast<std::size_t>(length) + 1, u'\0');
  const int copied = GetWindowTextW(window, reinterpret_cast<wchar_t*>(buffer.data()), length + 1);
  buffer.resize(static_cast<std::size_t>(copied > 0 ? copied : 0));
  const std::size_t nul = buffer.find(u'\0');
  if (nul != std::u16string::npos) buffer.resize(nul);
  return utf8FromUtf16(buffer);
}

}  // namespace nimbet
