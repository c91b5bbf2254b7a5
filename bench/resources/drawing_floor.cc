// The drawing floor of the resource benchmark (bench/resources/run.py): what
// any program pays under Wine to show a pet's idle animation, and nothing
// more. It loads the pet once with the player's own loader, keeps only the
// idle frames, and pushes them into a layered window exactly as the player
// does: the same window styles, a 16 ms timer, each frame when it is due by
// the clock (frames a late timer skipped are skipped here too), and the same
// UpdateLayeredWindow call from one memory context. Whatever nimbet.exe
// costs beyond this is the player's own work.
//
//   nimbet-bench-drawing-floor.exe FOLDER X Y [SCALE]     SCALE default 0.85
//
// Prints "window W H" and "bitmaps BYTES" (the idle frames it keeps) on
// stdout, then runs until its window is closed or the process is ended.

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "anim/animation_set.h"
#include "platform/win32/desktop_win32.h"

namespace {

using nimbet::BitmapHandle;

constexpr UINT_PTR kTimerId = 1;
constexpr UINT kTimerMs = 16;

struct Floor {
  HWND window = nullptr;
  HDC memory = nullptr;
  std::vector<HBITMAP> frames;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int64_t duration = 0;  // counter ticks per frame
  std::int64_t nextAt = 0;
  std::size_t index = 0;

  void push() {
    HGDIOBJ previous = SelectObject(memory, frames[index]);
    nimbet::LayeredFrameArguments a = nimbet::layeredFrameArguments(width, height);
    UpdateLayeredWindow(window, nullptr, nullptr, &a.size, memory, &a.source, a.colourKey, &a.blend, a.flags);
    SelectObject(memory, previous);
  }

  void tick() {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    const std::int64_t t = now.QuadPart;
    if (t < nextAt) return;
    const std::int64_t late = t - nextAt;
    const std::int64_t steps = (late < 1 || duration < 1) ? 1 : late / duration + 1;
    index = (index + static_cast<std::size_t>(steps)) % frames.size();
    push();
    nextAt += duration * steps;
    if (nextAt <= t) nextAt = t + duration;
  }
};

Floor gFloor;

LRESULT CALLBACK floorWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_TIMER:
      if (wParam == kTimerId && gFloor.frames.size() > 1) gFloor.tick();
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(hwnd, message, wParam, lParam);
  }
}

int fail(const char* what) {
  std::fprintf(stderr, "nimbet-bench-drawing-floor: %s\n", what);
  return 1;
}

// A DIB section of the player's kind holding a copy of `source`'s pixels.
HBITMAP copyOf(nimbet::Win32Desktop& desktop, BitmapHandle source, std::int32_t width, std::int32_t height) {
  DIBSECTION from{};
  if (GetObjectW(reinterpret_cast<HBITMAP>(source), sizeof from, &from) != sizeof from) return nullptr;
  std::uint8_t* pixels = nullptr;
  const BitmapHandle copy = desktop.createBitmap(width, height, &pixels);
  if (copy == 0) return nullptr;
  std::memcpy(pixels, from.dsBm.bmBits, static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
  return reinterpret_cast<HBITMAP>(copy);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr, "usage: nimbet-bench-drawing-floor.exe FOLDER X Y [SCALE]\n");
    return 2;
  }
  const std::string folder = argv[1];  // the benchmark passes a plain ASCII path
  const int x = std::atoi(argv[2]);
  const int y = std::atoi(argv[3]);
  const double scale = argc == 5 ? std::atof(argv[4]) : 0.85;

  nimbet::Win32Desktop desktop;
  {
    nimbet::Result<nimbet::AnimationSet> set = nimbet::loadAnimations(desktop, folder, {scale, 1.0});
    if (!set.ok()) return fail("the pet did not load");
    auto idle = set.value().sequences.find("idle");
    if (idle == set.value().sequences.end() || idle->second.frames.empty()) return fail("the pet has no idle");
    gFloor.width = set.value().width;
    gFloor.height = set.value().height;
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    gFloor.duration = static_cast<std::int64_t>(static_cast<double>(frequency.QuadPart) / idle->second.fps);
    for (nimbet::FrameRef frame : idle->second.frames) {
      HBITMAP copy = copyOf(desktop, set.value().bitmapFor(frame), gFloor.width, gFloor.height);
      if (copy == nullptr) return fail("a frame could not be copied");
      gFloor.frames.push_back(copy);
    }
  }  // every other bitmap of the pet goes here

  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = floorWindowProc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = L"NimbetBenchDrawingFloor";
  if (!RegisterClassExW(&wc)) return fail("RegisterClassExW failed");
  gFloor.window = CreateWindowExW(WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TOPMOST, wc.lpszClassName,
                                  L"nimbet-bench-drawing-floor", WS_POPUP | WS_VISIBLE, x, y, gFloor.width,
                                  gFloor.height, nullptr, nullptr, instance, nullptr);
  if (gFloor.window == nullptr) return fail("CreateWindowExW failed");
  gFloor.memory = CreateCompatibleDC(nullptr);
  if (gFloor.memory == nullptr) return fail("CreateCompatibleDC failed");

  std::printf("window %d %d\nbitmaps %lld\n", gFloor.width, gFloor.height,
              static_cast<long long>(gFloor.frames.size()) * gFloor.width * gFloor.height * 4);
  std::fflush(stdout);

  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  gFloor.push();
  gFloor.nextAt = now.QuadPart + gFloor.duration;
  if (!SetTimer(gFloor.window, kTimerId, kTimerMs, nullptr)) return fail("SetTimer failed");

  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return 0;
}
