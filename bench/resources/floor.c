/* The floor of the resource benchmark (bench/resources/run.py): the least a
 * desktop pet costs under Wine. A layered, topmost tool window of the pet's
 * size shows one premultiplied frame, pushed once with UpdateLayeredWindow,
 * and a 16 ms timer (the pet's animation tick) fires into a handler that does
 * nothing. Whatever nimbet.exe costs beyond this is the player's own work.
 *
 *   nimbet-bench-floor.exe [X Y [SIZE]]     defaults: 100 100 136
 *
 * It runs until its window is closed or the process is ended. */

#include <windows.h>

#include <math.h>
#include <stdio.h>
#include <stdlib.h>

enum { kTimerId = 1, kTimerMs = 16 };

static LRESULT CALLBACK floorWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_TIMER:
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(hwnd, message, wParam, lParam);
  }
}

/* A disc with a one-pixel soft rim, premultiplied BGRA as UpdateLayeredWindow
 * wants it: opaque, transparent and partly transparent pixels, as a pet
 * frame has. */
static void drawDisc(unsigned char* bgra, int size) {
  const double centre = (size - 1) / 2.0;
  const double radius = size * 0.42;
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const double dx = x - centre, dy = y - centre;
      double coverage = radius + 0.5 - sqrt(dx * dx + dy * dy);
      if (coverage < 0) coverage = 0;
      if (coverage > 1) coverage = 1;
      const unsigned alpha = (unsigned)(coverage * 255 + 0.5);
      unsigned char* p = bgra + 4 * (y * size + x);
      p[0] = (unsigned char)(0x60 * alpha / 255);
      p[1] = (unsigned char)(0xb0 * alpha / 255);
      p[2] = (unsigned char)(0xf0 * alpha / 255);
      p[3] = (unsigned char)alpha;
    }
  }
}

static int fail(const char* what) {
  fprintf(stderr, "nimbet-bench-floor: %s failed (error %lu)\n", what, GetLastError());
  return 1;
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show) {
  (void)previous;
  (void)commandLine;
  (void)show;
  int x = 100, y = 100, size = 136;
  if (__argc >= 3) {
    x = atoi(__argv[1]);
    y = atoi(__argv[2]);
  }
  if (__argc >= 4) size = atoi(__argv[3]);
  if (size < 1 || size > 4096) {
    fprintf(stderr, "usage: nimbet-bench-floor.exe [X Y [SIZE]] (SIZE 1 to 4096)\n");
    return 2;
  }

  WNDCLASSEXW wc = {0};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = floorWindowProc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(NULL, IDC_ARROW);
  wc.lpszClassName = L"NimbetBenchFloor";
  if (!RegisterClassExW(&wc)) return fail("RegisterClassExW");
  HWND hwnd = CreateWindowExW(WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TOPMOST, wc.lpszClassName,
                              L"nimbet-bench-floor", WS_POPUP | WS_VISIBLE, x, y, size, size, NULL, NULL,
                              instance, NULL);
  if (hwnd == NULL) return fail("CreateWindowExW");

  BITMAPINFO info = {0};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = size;
  info.bmiHeader.biHeight = -size; /* top-down */
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = NULL;
  HBITMAP bitmap = CreateDIBSection(NULL, &info, DIB_RGB_COLORS, &bits, NULL, 0);
  if (bitmap == NULL) return fail("CreateDIBSection");
  drawDisc((unsigned char*)bits, size);

  HDC memory = CreateCompatibleDC(NULL);
  if (memory == NULL) return fail("CreateCompatibleDC");
  HGDIOBJ before = SelectObject(memory, bitmap);
  SIZE extent = {size, size};
  POINT source = {0, 0};
  BLENDFUNCTION blend = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  if (!UpdateLayeredWindow(hwnd, NULL, NULL, &extent, memory, &source, 0, &blend, ULW_ALPHA)) {
    return fail("UpdateLayeredWindow");
  }
  SelectObject(memory, before);
  DeleteDC(memory);

  if (!SetTimer(hwnd, kTimerId, kTimerMs, NULL)) return fail("SetTimer");

  MSG msg;
  while (GetMessageW(&msg, NULL, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  DeleteObject(bitmap);
  return 0;
}
