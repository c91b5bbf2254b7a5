#include "platform/win32/desktop_win32.h"

#include <windows.h>

#include <algorithm>
#include <atomic>

#include "base/text.h"
#include "platform/win32/stats_win32.h"

namespace nimbet {

namespace {

constexpr wchar_t kPetWindowClass[] = L"DesktopPetWindow";

// The window procedure reaches the application through this pointer; it is
// published once the application record exists.
std::atomic<WindowProcedure*> gProcedure{nullptr};

LRESULT CALLBACK petWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // Answered here rather than by the application: the figures belong to
  // this layer, and the answer must stay a few loads whatever the pet does.
  if (const UINT query = win32stats::queryMessage(); query != 0 && message == query) {
    return win32stats::answer(wParam);
  }
  if (message == WM_POWERBROADCAST) {
    if (std::optional<std::uintptr_t> state = consoleDisplayState(wParam, lParam)) {
      if (WindowProcedure* proc = gProcedure.load()) proc->windowProc(wm::consoleDisplay, *state, 0);
      return TRUE;
    }
  }
  if (WindowProcedure* proc = gProcedure.load()) {
    if (std::optional<std::intptr_t> r = proc->windowProc(message, wParam, lParam)) return *r;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

HWND hwndOf(void* w) { return static_cast<HWND>(w); }

}  // namespace

Win32Desktop::Win32Desktop() {
  LARGE_INTEGER f;
  if (QueryPerformanceFrequency(&f) && f.QuadPart > 0) counterFrequency_ = f.QuadPart;
}

Win32Desktop::~Win32Desktop() {
  gProcedure.store(nullptr);
  watchSessionAndDisplay(false);
}

std::int64_t Win32Desktop::monotonicNanos() {
  LARGE_INTEGER c;
  QueryPerformanceCounter(&c);
  const std::int64_t seconds = c.QuadPart / counterFrequency_;
  const std::int64_t rest = c.QuadPart % counterFrequency_;
  // Offset by one second so that the clock never reads as "unset" (0).
  return (seconds + 1) * 1'000'000'000 + rest * 1'000'000'000 / counterFrequency_;
}

int Win32Desktop::localHour() {
  SYSTEMTIME t;
  GetLocalTime(&t);
  return t.wHour;
}

BitmapHandle Win32Desktop::createBitmap(std::int32_t width, std::int32_t height, std::uint8_t** pixels) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);  // 40
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bmp = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bmp == nullptr) return 0;
  win32stats::bitmapMade(std::int64_t{width} * height * 4);
  *pixels = static_cast<std::uint8_t*>(bits);
  return reinterpret_cast<BitmapHandle>(bmp);
}

void Win32Desktop::deleteBitmap(BitmapHandle bitmap) {
  const auto handle = reinterpret_cast<HBITMAP>(bitmap);
  const std::int64_t bytes = win32stats::bitmapBytes(handle);
  if (DeleteObject(handle)) win32stats::bitmapDeleted(bytes);
}

bool Win32Desktop::registerPetWindowClass() {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;  // 80
  wc.lpfnWndProc = petWindowProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = kPetWindowClass;
  return RegisterClassExW(&wc) != 0;
}

bool Win32Desktop::createPetWindow(std::string_view title, Rect b) {
  WideText t(title);
  HWND hwnd = CreateWindowExW(WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TOPMOST, kPetWindowClass, t.get(),
                              WS_POPUP | WS_VISIBLE, b.left, b.top, b.width(), b.height(), nullptr, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
  window_ = hwnd;
  return hwnd != nullptr;
}

void Win32Desktop::setWindowProcedure(WindowProcedure* procedure) { gProcedure.store(procedure); }

Rect Win32Desktop::windowRect() {
  RECT r{};
  GetWindowRect(hwndOf(window_), &r);
  return {r.left, r.top, r.right, r.bottom};
}

void Win32Desktop::moveWindow(Point p) {
  SetWindowPos(hwndOf(window_), nullptr, p.x, p.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Win32Desktop::setWindowBounds(Rect b) {
  SetWindowPos(hwndOf(window_), nullptr, b.left, b.top, b.width(), b.height(), SWP_NOZORDER | SWP_NOACTIVATE);
}

void Win32Desktop::pushFrame(BitmapHandle bitmap, std::int32_t width, std::int32_t height) {
  // One memory context for the window's lifetime: a frame is pushed up to 60
  // times a second, and the bitmap is selected out again after each.
  if (!frameDc_) {
    frameDc_.reset(CreateCompatibleDC(nullptr));
    if (frameDc_) win32stats::made(win32stats::Kind::dc);
  }
  HDC memory = frameDc_.get();
  if (memory == nullptr) return;
  HGDIOBJ previous = SelectObject(memory, reinterpret_cast<HGDIOBJ>(bitmap));
  LayeredFrameArguments a = layeredFrameArguments(width, height);
  UpdateLayeredWindow(hwndOf(window_), nullptr, nullptr, &a.size, memory, &a.source, a.colourKey, &a.blend, a.flags);
  win32stats::framePushed();
  SelectObject(memory, previous);
}

LayeredFrameArguments layeredFrameArguments(std::int32_t width, std::int32_t height) {
  return {SIZE{width, height}, POINT{0, 0}, 0, BLENDFUNCTION{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA}, ULW_ALPHA};
}

void Win32Desktop::showWindow(bool visible) { ShowWindow(hwndOf(window_), visible ? SW_SHOW : SW_HIDE); }

void Win32Desktop::setClickThrough(bool through) {
  HWND hwnd = hwndOf(window_);
  if (hwnd == nullptr) return;
  // A layered window that is also transparent is skipped by the system's hit
  // testing, so clicks go to the window beneath; every other bit (layered,
  // topmost, tool window) stays as it is.
  const LONG_PTR style = GetWindowLongPtrW(hwnd, GWL_EXSTYLE);
  const LONG_PTR wanted = through ? (style | WS_EX_TRANSPARENT) : (style & ~LONG_PTR{WS_EX_TRANSPARENT});
  if (wanted == style) return;
  SetWindowLongPtrW(hwnd, GWL_EXSTYLE, wanted);
  // The system caches some of a window's styles until it is told they
  // changed; the window keeps its place, size and z-order.
  SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Win32Desktop::destroyWindow() { DestroyWindow(hwndOf(window_)); }

std::optional<Point> Win32Desktop::cursorPos() {
  POINT p;
  if (!GetCursorPos(&p)) return std::nullopt;
  return Point{p.x, p.y};
}

void Win32Desktop::captureMouse() { SetCapture(hwndOf(window_)); }

void Win32Desktop::releaseMouse() { ReleaseCapture(); }

bool Win32Desktop::setTimer(unsigned id, unsigned milliseconds) {
  return SetTimer(hwndOf(window_), id, milliseconds, nullptr) != 0;
}

void Win32Desktop::killTimer(unsigned id) { KillTimer(hwndOf(window_), id); }

void Win32Desktop::runMessageLoop() {
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

void Win32Desktop::postQuit() { PostQuitMessage(0); }

bool Win32Desktop::postMessage(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
  return PostMessageW(hwndOf(window_), message, wParam, lParam) != 0;
}

}  // namespace nimbet
