/* Drops files on the pet window as the shell does, for the end-to-end tests:
 *
 *   nimbet-dropfiles TITLE PATH...
 *
 * finds the window of class "DesktopPetWindow" titled TITLE and, only when
 * it accepts dropped files (WS_EX_ACCEPTFILES, which DragAcceptFiles sets;
 * the shell drops on no other window), posts it WM_DROPFILES with a drop of
 * the paths. A drop is memory of the receiving process (its receiver frees
 * it with DragFinish), so the DROPFILES block is written into the window's
 * own process, as the shell's drop target does there.
 *
 * Exit status: 0 dropped, 2 no such window, 3 the window takes no files,
 * 1 anything else. */

#include <windows.h>
#include <shlobj.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) {
    fputs("usage: nimbet-dropfiles TITLE PATH...\n", stderr);
    return 1;
  }
  HWND window = FindWindowW(L"DesktopPetWindow", argv[1]);
  if (window == NULL) return 2;
  if ((GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_ACCEPTFILES) == 0) return 3;

  /* DROPFILES, then each path with its NUL, then one more NUL. */
  size_t chars = 1;
  for (int i = 2; i < argc; ++i) chars += wcslen(argv[i]) + 1;
  const size_t bytes = sizeof(DROPFILES) + chars * sizeof(wchar_t);
  DROPFILES* drop = calloc(1, bytes);
  if (drop == NULL) return 1;
  drop->pFiles = sizeof(DROPFILES);
  drop->fWide = TRUE;
  wchar_t* next = (wchar_t*)((char*)drop + sizeof(DROPFILES));
  for (int i = 2; i < argc; ++i) {
    const size_t length = wcslen(argv[i]) + 1;
    memcpy(next, argv[i], length * sizeof(wchar_t));
    next += length;
  }
  *next = L'\0';

  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_WRITE, FALSE, pid);
  if (process == NULL) return 1;
  void* remote = VirtualAllocEx(process, NULL, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  const BOOL written = remote != NULL && WriteProcessMemory(process, remote, drop, bytes, NULL);
  CloseHandle(process);
  free(drop);
  if (!written || !PostMessageW(window, WM_DROPFILES, (WPARAM)remote, 0)) return 1;
  return 0;
}
