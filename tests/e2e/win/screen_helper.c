/* A small Windows program for the end-to-end tests of how the pet shares the
 * screen:
 *
 *   nimbet-e2e-screen fullscreen
 *       shows a window that covers the whole primary monitor, in front,
 *       until it is closed or the process is ended
 *   nimbet-e2e-screen post TITLE MESSAGE WPARAM
 *       posts MESSAGE (decimal or 0x hex) with WPARAM to every pet window
 *       titled TITLE, as the system would; exits 1 when there is none
 *   nimbet-e2e-screen monitors
 *       prints one line per monitor as Windows sees it:
 *       "left top right bottom workleft worktop workright workbottom"
 */

#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>

static LRESULT CALLBACK coverProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  if (message == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    HBRUSH black = (HBRUSH)GetStockObject(BLACK_BRUSH);
    FillRect(dc, &ps.rcPaint, black);
    EndPaint(hwnd, &ps);
    return 0;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

static int fullScreen(void) {
  WNDCLASSW wc = {0};
  wc.lpfnWndProc = coverProc;
  wc.hInstance = GetModuleHandleW(NULL);
  wc.lpszClassName = L"NimbetE2eCover";
  wc.hCursor = LoadCursorW(NULL, (LPCWSTR)IDC_ARROW);
  if (!RegisterClassW(&wc)) return 1;
  HWND hwnd = CreateWindowExW(0, wc.lpszClassName, L"nimbet-e2e-fullscreen", WS_POPUP | WS_VISIBLE, 0, 0,
                              GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), NULL, NULL,
                              wc.hInstance, NULL);
  if (hwnd == NULL) return 1;
  SetForegroundWindow(hwnd);
  MSG msg;
  while (GetMessageW(&msg, NULL, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return 0;
}

static int post(const wchar_t* title, const wchar_t* message, const wchar_t* wParam) {
  /* Every pet window of that title: a session event reaches them all. */
  int posted = 0;
  HWND pet = NULL;
  while ((pet = FindWindowExW(NULL, pet, L"DesktopPetWindow", title)) != NULL) {
    if (PostMessageW(pet, (UINT)wcstoul(message, NULL, 0), (WPARAM)wcstoul(wParam, NULL, 0), 0)) ++posted;
  }
  return posted > 0 ? 0 : 1;
}

static BOOL CALLBACK printMonitor(HMONITOR monitor, HDC dc, LPRECT rect, LPARAM data) {
  MONITORINFO info;
  (void)dc;
  (void)rect;
  (void)data;
  info.cbSize = sizeof info;
  if (GetMonitorInfoW(monitor, &info)) {
    printf("%ld %ld %ld %ld %ld %ld %ld %ld\n", info.rcMonitor.left, info.rcMonitor.top, info.rcMonitor.right,
           info.rcMonitor.bottom, info.rcWork.left, info.rcWork.top, info.rcWork.right, info.rcWork.bottom);
  }
  return TRUE;
}

int wmain(int argc, wchar_t** argv) {
  if (argc == 2 && wcscmp(argv[1], L"monitors") == 0) {
    EnumDisplayMonitors(NULL, NULL, printMonitor, 0);
    return 0;
  }
  if (argc == 2 && wcscmp(argv[1], L"fullscreen") == 0) return fullScreen();
  if (argc == 5 && wcscmp(argv[1], L"post") == 0) return post(argv[2], argv[3], argv[4]);
  return 2;
}
