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
 *   nimbet-e2e-screen dialog TITLE
 *       prints the controls of the player's shown dialog window titled
 *       TITLE, as progress does ("<class><TAB><text>", a multi-line text
 *       with its line breaks); exits 1 when there is none
 *   nimbet-e2e-screen clicktarget LEFT TOP RIGHT BOTTOM SECONDS
 *       shows a plain window (not topmost, titled "nimbet-e2e-clicktarget")
 *       at that screen rectangle for SECONDS seconds, then prints how many
 *       left-button presses reached it
 *   nimbet-e2e-screen key KEYS
 *       presses and releases a key combination through SendInput, as the
 *       user would: KEYS is keys joined by "+", modifiers first (ctrl, alt,
 *       shift, win), then one letter, digit or F1 to F24, for example
 *       "ctrl+alt+shift+p"; exits 1 when the system did not take all of it
 *   nimbet-e2e-screen holdkey KEYS SECONDS
 *       registers the combination (as for key) as a hotkey of a window of its
 *       own, so that no other program can have it, prints "held" and keeps it
 *       for SECONDS seconds; exits 1 when another program holds it already
 *   nimbet-e2e-screen idle
 *       prints the milliseconds since the session's last keyboard or mouse
 *       input, as the system counts them; exits 1 when it cannot tell
 *   nimbet-e2e-screen display off N
 *   nimbet-e2e-screen display apply
 *       changes the display settings as the Display control panel does:
 *       detaches \\.\DISPLAYN, or applies the current settings again; both
 *       then tell every top-level window (WM_DISPLAYCHANGE). Exits 1 when
 *       the system refuses
 *
 * Exit status 2 always means that the arguments were not understood.
 */

#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>
#include <wctype.h>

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

/* A visible borderless window of a class of its own; NULL when it could not
 * be made. */
static HWND popupWindow(WNDPROC proc, const wchar_t* className, const wchar_t* title, int x, int y, int width,
                        int height) {
  WNDCLASSW wc = {0};
  wc.lpfnWndProc = proc;
  wc.hInstance = GetModuleHandleW(NULL);
  wc.lpszClassName = className;
  wc.hCursor = LoadCursorW(NULL, (LPCWSTR)IDC_ARROW);
  if (!RegisterClassW(&wc)) return NULL;
  return CreateWindowExW(0, className, title, WS_POPUP | WS_VISIBLE, x, y, width, height, NULL, NULL, wc.hInstance,
                         NULL);
}

static int fullScreen(void) {
  HWND hwnd = popupWindow(coverProc, L"NimbetE2eCover", L"nimbet-e2e-fullscreen", 0, 0,
                          GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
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
  char utf8[8192];
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, (int)sizeof utf8, NULL, NULL);
  if (n > 1) fwrite(utf8, 1, (size_t)(n - 1), stdout);
}

/* Another process's controls answer WM_GETTEXT (GetWindowText would not ask
 * them). */
static BOOL CALLBACK printControl(HWND control, LPARAM data) {
  wchar_t cls[64] = L"", text[2048] = L"";
  (void)data;
  GetClassNameW(control, cls, 64);
  if (_wcsicmp(cls, L"msctls_progress32") == 0) {
    const LRESULT position = SendMessageW(control, 0x0408 /* PBM_GETPOS */, 0, 0);
    const int marquee = (GetWindowLongW(control, GWL_STYLE) & 0x08 /* PBS_MARQUEE */) != 0;
    printf("bar\t%ld\t%d\n", (long)position, marquee);
    return TRUE;
  }
  SendMessageW(control, WM_GETTEXT, 2048, (LPARAM)text);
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

static int dialog(const wchar_t* title) {
  HWND window = FindWindowW(L"NimbetDialog", title);
  if (window == NULL || !IsWindowVisible(window)) return 1;
  EnumChildWindows(window, printControl, 0);
  fflush(stdout);
  return 0;
}

/* Seconds as given on the command line, in milliseconds; -1 when they are
 * not a number of seconds. */
static long millisOf(const wchar_t* seconds) {
  wchar_t* end = NULL;
  const double value = wcstod(seconds, &end);
  if (end == seconds || *end != 0 || value < 0 || value > 86400) return -1;
  return (long)(value * 1000);
}

static LRESULT CALLBACK clickTargetProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  static long presses = 0;
  switch (message) {
    case WM_LBUTTONDOWN:
      ++presses;
      return 0;
    case WM_TIMER:
      printf("%ld\n", presses);
      fflush(stdout);
      DestroyWindow(hwnd);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    case WM_PAINT: {
      /* Green, so that a screenshot tells it from the desktop and the pet. */
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      HBRUSH green = CreateSolidBrush(RGB(0, 160, 0));
      FillRect(dc, &ps.rcPaint, green);
      DeleteObject(green);
      EndPaint(hwnd, &ps);
      return 0;
    }
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

static int runLoop(void) {
  MSG msg;
  while (GetMessageW(&msg, NULL, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return 0;
}

static int clickTarget(wchar_t** rect, const wchar_t* seconds) {
  const long left = wcstol(rect[0], NULL, 10), top = wcstol(rect[1], NULL, 10);
  const long right = wcstol(rect[2], NULL, 10), bottom = wcstol(rect[3], NULL, 10);
  const long millis = millisOf(seconds);
  if (millis < 0 || right <= left || bottom <= top) return 2;
  HWND hwnd = popupWindow(clickTargetProc, L"NimbetE2eClickTarget", L"nimbet-e2e-clicktarget", (int)left, (int)top,
                          (int)(right - left), (int)(bottom - top));
  if (hwnd == NULL || !SetTimer(hwnd, 1, (UINT)millis, NULL)) return 1;
  return runLoop();
}

/* A key combination: MOD_* modifiers and a virtual key. */
struct KeyCombo {
  UINT modifiers;
  UINT key;
};

static int parseKeyCombo(const wchar_t* text, struct KeyCombo* combo) {
  wchar_t copy[128];
  wchar_t* part = copy;
  combo->modifiers = 0;
  combo->key = 0;
  if (wcslen(text) >= 128) return 0;
  wcscpy(copy, text);
  for (;;) {
    wchar_t* plus = wcschr(part, L'+');
    if (plus != NULL) *plus = 0;
    if (combo->key != 0) return 0; /* the key comes last */
    if (_wcsicmp(part, L"ctrl") == 0) {
      combo->modifiers |= MOD_CONTROL;
    } else if (_wcsicmp(part, L"alt") == 0) {
      combo->modifiers |= MOD_ALT;
    } else if (_wcsicmp(part, L"shift") == 0) {
      combo->modifiers |= MOD_SHIFT;
    } else if (_wcsicmp(part, L"win") == 0) {
      combo->modifiers |= MOD_WIN;
    } else if (wcslen(part) == 1 && iswalnum(part[0]) && part[0] < 128) {
      combo->key = (UINT)towupper(part[0]); /* the virtual keys of A-Z and 0-9 are their characters */
    } else if ((part[0] == L'f' || part[0] == L'F') && part[1] != 0) {
      wchar_t* end = NULL;
      const unsigned long n = wcstoul(part + 1, &end, 10);
      if (*end != 0 || n < 1 || n > 24) return 0;
      combo->key = VK_F1 + (UINT)(n - 1);
    } else {
      return 0;
    }
    if (plus == NULL) break;
    part = plus + 1;
  }
  return combo->key != 0;
}

static void keyInput(INPUT* input, WORD vkey, int up) {
  ZeroMemory(input, sizeof *input);
  input->type = INPUT_KEYBOARD;
  input->ki.wVk = vkey;
  input->ki.wScan = (WORD)MapVirtualKeyW(vkey, MAPVK_VK_TO_VSC);
  input->ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
  if (vkey == VK_LWIN) input->ki.dwFlags |= KEYEVENTF_EXTENDEDKEY;
}

static int pressKeys(const wchar_t* text) {
  static const struct {
    UINT modifier;
    WORD vkey;
  } modifierKeys[] = {{MOD_CONTROL, VK_CONTROL}, {MOD_ALT, VK_MENU}, {MOD_SHIFT, VK_SHIFT}, {MOD_WIN, VK_LWIN}};
  struct KeyCombo combo;
  INPUT inputs[10];
  WORD held[4];
  UINT count = 0, heldCount = 0;
  if (!parseKeyCombo(text, &combo)) return 2;
  for (int i = 0; i < 4; ++i) {
    if (combo.modifiers & modifierKeys[i].modifier) held[heldCount++] = modifierKeys[i].vkey;
  }
  for (UINT i = 0; i < heldCount; ++i) keyInput(&inputs[count++], held[i], 0);
  keyInput(&inputs[count++], (WORD)combo.key, 0);
  keyInput(&inputs[count++], (WORD)combo.key, 1);
  for (UINT i = heldCount; i > 0; --i) keyInput(&inputs[count++], held[i - 1], 1);
  return SendInput(count, inputs, sizeof(INPUT)) == count ? 0 : 1;
}

static LRESULT CALLBACK holderProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_TIMER) {
    DestroyWindow(hwnd);
    return 0;
  }
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

static int holdKey(const wchar_t* text, const wchar_t* seconds) {
  struct KeyCombo combo;
  const long millis = millisOf(seconds);
  if (!parseKeyCombo(text, &combo) || millis < 0) return 2;
  WNDCLASSW wc = {0};
  wc.lpfnWndProc = holderProc;
  wc.hInstance = GetModuleHandleW(NULL);
  wc.lpszClassName = L"NimbetE2eKeyHolder";
  if (!RegisterClassW(&wc)) return 1;
  /* Hidden: it only owns the hotkey. */
  HWND hwnd = CreateWindowExW(0, wc.lpszClassName, L"nimbet-e2e-holdkey", WS_POPUP, 0, 0, 1, 1, NULL, NULL,
                              wc.hInstance, NULL);
  if (hwnd == NULL || !RegisterHotKey(hwnd, 1, combo.modifiers | MOD_NOREPEAT, combo.key)) return 1;
  printf("held\n");
  fflush(stdout);
  if (!SetTimer(hwnd, 1, (UINT)millis, NULL)) return 1;
  runLoop();
  UnregisterHotKey(hwnd, 1);
  return 0;
}

static int idle(void) {
  LASTINPUTINFO last;
  last.cbSize = sizeof last;
  if (!GetLastInputInfo(&last)) return 1;
  printf("%lu\n", (unsigned long)(DWORD)(GetTickCount() - last.dwTime));
  return 0;
}

/* Detaches \\.\DISPLAYn (a display of no size) for the next apply. */
static int detachDisplay(const wchar_t* n) {
  wchar_t device[32];
  swprintf(device, 32, L"\\\\.\\DISPLAY%ls", n);
  DEVMODEW mode;
  memset(&mode, 0, sizeof mode);
  mode.dmSize = sizeof mode;
  mode.dmFields = DM_POSITION | DM_PELSWIDTH | DM_PELSHEIGHT;
  return ChangeDisplaySettingsExW(device, &mode, NULL, CDS_UPDATEREGISTRY | CDS_NORESET, NULL) ==
         DISP_CHANGE_SUCCESSFUL;
}

static int changeDisplay(int argc, wchar_t** argv) {
  const int off = argc == 4 && wcscmp(argv[2], L"off") == 0;
  if (!off && !(argc == 3 && wcscmp(argv[2], L"apply") == 0)) return 2;
  if (off && !detachDisplay(argv[3])) return 1;
  return ChangeDisplaySettingsExW(NULL, NULL, NULL, 0, NULL) == DISP_CHANGE_SUCCESSFUL ? 0 : 1;
}

int wmain(int argc, wchar_t** argv) {
  if (argc >= 3 && wcscmp(argv[1], L"display") == 0) return changeDisplay(argc, argv);
  if (argc == 2 && wcscmp(argv[1], L"monitors") == 0) {
    EnumDisplayMonitors(NULL, NULL, printMonitor, 0);
    return 0;
  }
  if (argc == 2 && wcscmp(argv[1], L"fullscreen") == 0) return fullScreen();
  if (argc == 2 && wcscmp(argv[1], L"progress") == 0) return progress();
  if (argc == 3 && wcscmp(argv[1], L"dialog") == 0) return dialog(argv[2]);
  if (argc == 5 && wcscmp(argv[1], L"post") == 0) return post(argv[2], argv[3], argv[4]);
  if (argc == 7 && wcscmp(argv[1], L"clicktarget") == 0) return clickTarget(argv + 2, argv[6]);
  if (argc == 3 && wcscmp(argv[1], L"key") == 0) return pressKeys(argv[2]);
  if (argc == 4 && wcscmp(argv[1], L"holdkey") == 0) return holdKey(argv[2], argv[3]);
  if (argc == 2 && wcscmp(argv[1], L"idle") == 0) return idle();
  return 2;
}
