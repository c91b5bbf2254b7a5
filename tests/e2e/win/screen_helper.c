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
 *   nimbet-e2e-screen progress
 *       prints what each of the player's progress windows shows, read from
 *       its controls: "window<TAB>left top right bottom<TAB>title", then one
 *       line per control, "<class><TAB><text>", the bar as
 *       "bar<TAB><position><TAB><1 when it moves on its own>"; exits 1 when
 *       there is none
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

static void printUtf8(const wchar_t* text) {
  char utf8[1024];
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, (int)sizeof utf8, NULL, NULL);
  if (n > 1) fwrite(utf8, 1, (size_t)(n - 1), stdout);
}

/* Another process's controls answer WM_GETTEXT (GetWindowText would not ask
 * them). */
static BOOL CALLBACK printControl(HWND control, LPARAM data) {
  wchar_t cls[64] = L"", text[512] = L"";
  (void)data;
  GetClassNameW(control, cls, 64);
  if (_wcsicmp(cls, L"msctls_progress32") == 0) {
    const LRESULT position = SendMessageW(control, 0x0408 /* PBM_GETPOS */, 0, 0);
    const int marquee = (GetWindowLongW(control, GWL_STYLE) & 0x08 /* PBS_MARQUEE */) != 0;
    printf("bar\t%ld\t%d\n", (long)position, marquee);
    return TRUE;
  }
  SendMessageW(control, WM_GETTEXT, 512, (LPARAM)text);
  printUtf8(cls);
  printf("\t");
  printUtf8(text);
  printf("\n");
  return TRUE;
}

static BOOL CALLBACK findBar(HWND control, LPARAM found) {
  wchar_t cls[64] = L"";
  GetClassNameW(control, cls, 64);
  if (_wcsicmp(cls, L"msctls_progress32") != 0) return TRUE;
  *(int*)found = 1;
  return FALSE;
}

static int progress(void) {
  HWND window = NULL;
  int shown = 0;
  while ((window = FindWindowExW(NULL, window, L"NimbetDialog", NULL)) != NULL) {
    int hasBar = 0;
    RECT r;
    wchar_t title[256] = L"";
    EnumChildWindows(window, findBar, (LPARAM)&hasBar);
    if (!hasBar || !IsWindowVisible(window)) continue;
    GetWindowRect(window, &r);
    GetWindowTextW(window, title, 256);
    printf("window\t%ld %ld %ld %ld\t", r.left, r.top, r.right, r.bottom);
    printUtf8(title);
    printf("\n");
    EnumChildWindows(window, printControl, 0);
    ++shown;
  }
  fflush(stdout);
  return shown > 0 ? 0 : 1;
}

int wmain(int argc, wchar_t** argv) {
  if (argc == 2 && wcscmp(argv[1], L"monitors") == 0) {
    EnumDisplayMonitors(NULL, NULL, printMonitor, 0);
    return 0;
  }
  if (argc == 2 && wcscmp(argv[1], L"fullscreen") == 0) return fullScreen();
  if (argc == 2 && wcscmp(argv[1], L"progress") == 0) return progress();
  if (argc == 5 && wcscmp(argv[1], L"post") == 0) return post(argv[2], argv[3], argv[4]);
  return 2;
}
