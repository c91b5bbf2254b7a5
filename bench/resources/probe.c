/* The probe of the benchmarks under Wine (bench/resources/gaps.py and
 * soak.py, run by scripts/bench --gaps and --soak): asks the running pet
 * window for its figures and drives it the way the system and the user
 * would, from outside the process.
 *
 *   nimbet-bench-probe stats [TIMEOUT_MS]
 *       sends the pet window the query message "Nimbet.BenchmarkStats" (it
 *       answers only when nimbet.exe started with NIMBET_STATS=1; see
 *       src/platform/win32/stats_win32.h): a snapshot, then each figure.
 *       With several pet windows, the first that keeps figures answers.
 *       Prints one "name value" line per figure, then what the system says
 *       about the process: handles (its entries in the system's handle
 *       table), gdi_objects and user_objects (GetGuiResources; "-" with the
 *       error where it will not tell, as under Wine), gdi_table and its
 *       kinds (Wine's GDI handle table of the process, read from its memory;
 *       "-" where it cannot be read; with NIMBET_PROBE_KINDS=1 also a
 *       gdi_kind_XX line per full type), windows (its top-level and child
 *       windows). Exit 4 when the window did not answer within the timeout
 *       (default 60000 ms).
 *   nimbet-bench-probe post MESSAGE WPARAM LPARAM
 *       posts a message to the pet window (decimal or 0x hex)
 *   nimbet-bench-probe keys KEY...
 *       posts key presses to the pet window's thread, where an open popup
 *       menu's loop takes them: up, down, left, right, home, end, return,
 *       escape, or a virtual-key number
 *   nimbet-bench-probe visible
 *       exit 0 when the pet window is visible, 1 when it is hidden
 *   nimbet-bench-probe menu
 *       exit 0 when a popup menu of the pet's process is open, 1 when none
 *   nimbet-bench-probe modals
 *       one line per visible box or dialog of the pet's process:
 *       "HWND<TAB>CLASS<TAB>TITLE<TAB>TEXT" (UTF-8; the static texts joined
 *       with " | ", line breaks as "\n")
 *   nimbet-bench-probe answer HWND ID
 *       posts WM_COMMAND ID to that box or dialog (1 OK, 2 cancel, 6 yes,
 *       7 no), as its buttons would
 *
 * The pet window is the first window of the class DesktopPetWindow; exit 3
 * when there is none, 2 on wrong arguments. */

#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

static const char* const kFigures[] = {
    "longest_gap_us", "frames",     "interval_us", "since_last_push_us", "bitmaps_live", "bitmap_kib_live",
    "bitmaps_made",   "dcs_live",   "fonts_live",  "menus_live",         "menus_made",
};
enum { kFigureCount = sizeof kFigures / sizeof kFigures[0] };

static HWND pet;
static DWORD petProcess;

static int findPet(void) {
  pet = FindWindowExW(NULL, NULL, L"DesktopPetWindow", NULL);
  if (pet == NULL) {
    fprintf(stderr, "nimbet-bench-probe: no pet window\n");
    return 0;
  }
  GetWindowThreadProcessId(pet, &petProcess);
  return 1;
}

static unsigned long long number(const wchar_t* text) { return wcstoull(text, NULL, 0); }

static void printUtf8(const wchar_t* text) {
  char buffer[4096];
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, buffer, sizeof buffer, NULL, NULL);
  if (n > 1) fwrite(buffer, 1, (size_t)(n - 1), stdout);
}

/* --- what the system knows of the process */

typedef LONG(WINAPI* QuerySystemFn)(int, void*, ULONG, ULONG*);
typedef LONG(WINAPI* QueryProcessFn)(HANDLE, int, void*, ULONG, ULONG*);

/* SYSTEM_HANDLE_TABLE_ENTRY_INFO_EX and its table, as ntdll fills them for
 * SystemExtendedHandleInformation (64). */
typedef struct {
  void* object;
  ULONG_PTR process;
  ULONG_PTR handle;
  ULONG access;
  USHORT backTrace;
  USHORT type;
  ULONG attributes;
  ULONG reserved;
} HandleEntry;

typedef struct {
  ULONG_PTR count;
  ULONG_PTR reserved;
  HandleEntry entries[1];
} HandleTable;

/* The kernel handles the process holds, from the system's handle table:
 * Wine's GetProcessHandleCount answers 0 for every process, its handle
 * table is its server's own. -1 when the system will not tell. */
static long long handleCount(HANDLE process) {
  const QuerySystemFn query =
      (QuerySystemFn)(void*)GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation");
  if (query != NULL) {
    ULONG size = 1 << 20;
    for (int attempt = 0; attempt < 8; ++attempt) {
      HandleTable* table = (HandleTable*)malloc(size);
      if (table == NULL) break;
      ULONG needed = 0;
      const LONG status = query(64, table, size, &needed);
      if (status == 0) {
        long long count = 0;
        for (ULONG_PTR i = 0; i < table->count; ++i) {
          if (table->entries[i].process == petProcess) ++count;
        }
        free(table);
        return count;
      }
      free(table);
      if (status != (LONG)0xC0000004) break; /* STATUS_INFO_LENGTH_MISMATCH: more handles than room */
      size = needed > size ? needed + 65536 : size * 2;
    }
  }
  DWORD count = 0;
  if (process != NULL && GetProcessHandleCount(process, &count) && count > 0) return count;
  return -1;
}

/* The GDI objects of the process, from Wine's GDI handle table: Wine keeps
 * it in the process, and its PEB's GdiSharedHandleTable points at it (64 Ki
 * entries of 24 bytes: the object, the owner, then the full type, a
 * generation, the base type and a spare byte, then a user pointer). An entry
 * in use has a base type (a freed one keeps its full type, not its base
 * type); the full type's top bit marks a stock object, which is never freed.
 * GetGuiResources is not implemented in Wine, so this is how its GDI objects
 * are counted there. The layout is Wine's: on Windows the table is laid out
 * otherwise and shared by the session's processes, and GetGuiResources
 * answers. Prints "-" where the table cannot be read. */
static void gdiTable(HANDLE process) {
  enum { kEntries = 0x10000, kEntryBytes = 24, kFullType = 12, kBaseType = 14, kPebGdiTable = 0xF8 };
  static const struct {
    const char* name;
    unsigned char type;
  } kTypes[] = {{"gdi_table_dcs", 0x01}, {"gdi_table_regions", 0x04}, {"gdi_table_bitmaps", 0x09},
                {"gdi_table_fonts", 0x0a}, {"gdi_table_brushes_pens", 0x10}};
  const QueryProcessFn query =
      (QueryProcessFn)(void*)GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationProcess");
  struct {
    void* exitStatus;
    void* peb;
    void* reserved[4];
  } basic;
  ULONG got = 0;
  unsigned long long table = 0;
  SIZE_T read = 0;
  unsigned char* entries = NULL;
  if (query == NULL || query(process, 0, &basic, sizeof basic, &got) != 0 || basic.peb == NULL ||
      !ReadProcessMemory(process, (char*)basic.peb + kPebGdiTable, &table, sizeof table, &read) || table == 0 ||
      (entries = (unsigned char*)malloc((size_t)kEntries * kEntryBytes)) == NULL ||
      !ReadProcessMemory(process, (void*)(ULONG_PTR)table, entries, (size_t)kEntries * kEntryBytes, &read) ||
      read != (SIZE_T)kEntries * kEntryBytes) {
    free(entries);
    printf("gdi_table -\n");
    return;
  }
  long long total = 0, stock = 0;
  long long byType[128] = {0};
  long long byKind[256] = {0};
  for (int i = 0; i < kEntries; ++i) {
    const unsigned char* entry = entries + (size_t)i * kEntryBytes;
    const unsigned char base = entry[kBaseType];
    if (base == 0) continue;
    ++byKind[entry[kFullType]];
    if (entry[kFullType] & 0x80) {
      ++stock;
    } else {
      ++total;
      ++byType[base & 0x7f];
    }
  }
  free(entries);
  printf("gdi_table %lld\n", total);
  printf("gdi_table_stock %lld\n", stock);
  for (size_t k = 0; k < sizeof kTypes / sizeof kTypes[0]; ++k) {
    printf("%s %lld\n", kTypes[k].name, byType[kTypes[k].type]);
  }
  if (getenv("NIMBET_PROBE_KINDS") != NULL) {
    for (int t = 0; t < 256; ++t) {
      if (byKind[t] != 0) printf("gdi_kind_%02x %lld\n", t, byKind[t]);
    }
  }
}

/* --- stats */

typedef struct {
  int windows;
} WindowCount;

static BOOL CALLBACK countChild(HWND hwnd, LPARAM data) {
  (void)hwnd;
  ((WindowCount*)data)->windows++;
  return TRUE;
}

static BOOL CALLBACK countTopLevel(HWND hwnd, LPARAM data) {
  DWORD process = 0;
  GetWindowThreadProcessId(hwnd, &process);
  if (process == petProcess) {
    ((WindowCount*)data)->windows++;
    EnumChildWindows(hwnd, countChild, data);
  }
  return TRUE;
}

static int stats(unsigned timeoutMs) {
  const UINT query = RegisterWindowMessageW(L"Nimbet.BenchmarkStats");
  DWORD_PTR answer = 0;
  /* With several players running, the one started with NIMBET_STATS=1 is
   * the one that answers. */
  for (HWND w = pet; w != NULL; w = FindWindowExW(NULL, w, L"DesktopPetWindow", NULL)) {
    answer = 0;
    if (!SendMessageTimeoutW(w, query, 0, 0, SMTO_NORMAL, timeoutMs, &answer)) {
      fprintf(stderr, "nimbet-bench-probe: the pet window did not answer within %u ms\n", timeoutMs);
      return 4;
    }
    if ((LRESULT)answer > 0) {
      pet = w;
      GetWindowThreadProcessId(pet, &petProcess);
      break;
    }
  }
  if ((LRESULT)answer <= 0) {
    fprintf(stderr, "nimbet-bench-probe: the pet window keeps no figures (start it with NIMBET_STATS=1)\n");
    return 4;
  }
  if ((LRESULT)answer != kFigureCount) {
    fprintf(stderr, "nimbet-bench-probe: the pet window has %d figures, this probe knows %d\n", (int)answer,
            kFigureCount);
  }
  for (int i = 1; i <= kFigureCount && i <= (int)answer; ++i) {
    DWORD_PTR value = 0;
    if (!SendMessageTimeoutW(pet, query, (WPARAM)i, 0, SMTO_NORMAL, timeoutMs, &value)) return 4;
    printf("%s %lld\n", kFigures[i - 1], (long long)(LRESULT)value);
  }

  HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, petProcess);
  if (process == NULL) process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, petProcess);
  const long long handles = handleCount(process);
  if (handles >= 0) {
    printf("handles %lld\n", handles);
  } else {
    printf("handles -\n");
  }
  const char* const kinds[] = {"gdi_objects", "user_objects"};
  for (DWORD kind = 0; kind < 2; ++kind) {
    SetLastError(0);
    const DWORD count = process != NULL ? GetGuiResources(process, kind) : 0;
    if (count == 0 && GetLastError() != 0) {
      printf("%s - %lu\n", kinds[kind], GetLastError());
    } else {
      printf("%s %lu\n", kinds[kind], count);
    }
  }
  if (process != NULL) gdiTable(process);
  if (process != NULL) CloseHandle(process);
  WindowCount windows = {0};
  EnumWindows(countTopLevel, (LPARAM)&windows);
  printf("windows %d\n", windows.windows);
  return 0;
}

/* --- keys */

static int keys(int count, wchar_t** names) {
  static const struct {
    const wchar_t* name;
    WPARAM key;
  } kKeys[] = {{L"up", VK_UP},   {L"down", VK_DOWN}, {L"left", VK_LEFT},     {L"right", VK_RIGHT},
               {L"home", VK_HOME}, {L"end", VK_END},  {L"return", VK_RETURN}, {L"escape", VK_ESCAPE}};
  for (int i = 0; i < count; ++i) {
    WPARAM key = 0;
    for (size_t k = 0; k < sizeof kKeys / sizeof kKeys[0]; ++k) {
      if (wcscmp(names[i], kKeys[k].name) == 0) key = kKeys[k].key;
    }
    if (key == 0) key = (WPARAM)number(names[i]);
    if (key == 0) return 2;
    /* Repeat count 1, scan code left out: the menu loop reads the key only. */
    if (!PostMessageW(pet, WM_KEYDOWN, key, 1) || !PostMessageW(pet, WM_KEYUP, key, (LPARAM)0xC0000001)) return 1;
  }
  return 0;
}

/* --- menus, boxes and dialogs */

typedef struct {
  int found;
  int list;
} Search;

static BOOL CALLBACK appendStatic(HWND child, LPARAM data) {
  wchar_t* text = (wchar_t*)data;
  wchar_t name[32];
  wchar_t part[1024];
  if (GetClassNameW(child, name, 32) == 0 || _wcsicmp(name, L"Static") != 0) return TRUE;
  if (GetWindowTextW(child, part, 1024) <= 0) return TRUE;
  if (text[0] != 0) wcsncat(text, L" | ", 2047 - wcslen(text));
  wcsncat(text, part, 2047 - wcslen(text));
  return TRUE;
}

static BOOL CALLBACK visitTopLevel(HWND hwnd, LPARAM data) {
  Search* search = (Search*)data;
  DWORD process = 0;
  GetWindowThreadProcessId(hwnd, &process);
  if (process != petProcess || hwnd == pet || !IsWindowVisible(hwnd)) return TRUE;
  wchar_t name[64];
  if (GetClassNameW(hwnd, name, 64) == 0) return TRUE;
  if (!search->list) {
    if (wcscmp(name, L"#32768") == 0) search->found = 1;
    return TRUE;
  }
  if (wcscmp(name, L"#32770") != 0 && wcscmp(name, L"NimbetDialog") != 0) return TRUE;
  wchar_t title[512];
  wchar_t text[2048];
  title[0] = text[0] = 0;
  GetWindowTextW(hwnd, title, 512);
  EnumChildWindows(hwnd, appendStatic, (LPARAM)text);
  for (wchar_t* p = text; *p; ++p) {
    if (*p == L'\t' || *p == L'\r') *p = L' ';
  }
  printf("%llu\t", (unsigned long long)(ULONG_PTR)hwnd);
  printUtf8(name);
  printf("\t");
  printUtf8(title);
  printf("\t");
  char utf8[8192];
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, sizeof utf8, NULL, NULL);
  for (int i = 0; i + 1 < n; ++i) {
    if (utf8[i] == '\n') {
      fputs("\\n", stdout);
    } else {
      putchar(utf8[i]);
    }
  }
  printf("\n");
  search->found++;
  return TRUE;
}

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  if (!findPet()) return 3;
  const wchar_t* command = argv[1];
  if (wcscmp(command, L"stats") == 0 && argc <= 3) return stats(argc == 3 ? (unsigned)number(argv[2]) : 60000);
  if (wcscmp(command, L"post") == 0 && argc == 5) {
    return PostMessageW(pet, (UINT)number(argv[2]), (WPARAM)number(argv[3]), (LPARAM)number(argv[4])) ? 0 : 1;
  }
  if (wcscmp(command, L"keys") == 0 && argc >= 3) return keys(argc - 2, argv + 2);
  if (wcscmp(command, L"visible") == 0 && argc == 2) return IsWindowVisible(pet) ? 0 : 1;
  if (wcscmp(command, L"menu") == 0 && argc == 2) {
    Search search = {0, 0};
    EnumWindows(visitTopLevel, (LPARAM)&search);
    return search.found ? 0 : 1;
  }
  if (wcscmp(command, L"modals") == 0 && argc == 2) {
    Search search = {0, 1};
    EnumWindows(visitTopLevel, (LPARAM)&search);
    fflush(stdout);
    return 0;
  }
  if (wcscmp(command, L"answer") == 0 && argc == 4) {
    HWND target = (HWND)(ULONG_PTR)number(argv[2]);
    return PostMessageW(target, WM_COMMAND, (WPARAM)number(argv[3]), 0) ? 0 : 1;
  }
  return 2;
}
