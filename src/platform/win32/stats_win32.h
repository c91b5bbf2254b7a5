#pragma once
// Figures for the benchmarks under Wine (scripts/bench --gaps and --soak):
// the longest wait between two frames pushed to the pet window, and the GDI
// and USER objects the Win32 code makes and gives back. Wine's own counts
// (GetGuiResources) are not there to ask, so the program keeps its own.
//
// They are kept only in a process started with NIMBET_STATS=1. Otherwise
// every hook below is one test of a flag read once, and the pet window
// answers no query: users get nothing extra.
//
// The query is the registered window message named by kQueryMessageName,
// sent to the pet window (bench/resources/probe.c sends it). wParam 0 takes
// a snapshot of every figure, starts the next gap interval and answers the
// number of figures; wParam N (1 to that number) answers figure N of the last
// snapshot. Both are a few loads and stores on the window thread, so a query
// never adds to what it measures. Anything else answers -1.

#include <windows.h>

#include <cstdint>

namespace nimbet::win32stats {

inline constexpr wchar_t kQueryMessageName[] = L"Nimbet.BenchmarkStats";

// The figures of a snapshot, in query order. The probe lists the same names
// in the same order.
enum Figure : WPARAM {
  takeSnapshot = 0,
  // The longest time between two frame pushes that ended since the previous
  // snapshot. A hidden or resting pet pushes nothing, and that time counts
  // too: measure it with the pet shown.
  longestGapMicros = 1,
  framesPushed = 2,        // frame pushes since the previous snapshot
  intervalMicros = 3,      // time since the previous snapshot
  sinceLastPushMicros = 4,  // time since the last push (a pet that waits right now)
  bitmapsLive = 5,         // frame bitmaps made and not yet deleted
  bitmapKibLive = 6,       // their pixel memory
  bitmapsMade = 7,         // frame bitmaps made since the start
  dcsLive = 8,             // device contexts made (or borrowed from the screen) and not yet given back
  fontsLive = 9,           // fonts made for the prompts and not yet deleted
  menusLive = 10,          // popup menus and submenus made and not yet destroyed
  menusMade = 11,          // popup menus and submenus made since the start
  figureCount = 11,
};

enum class Kind { dc, font, menu };

// Whether this process keeps the figures (NIMBET_STATS=1 at its start).
bool enabled();

// A GDI or USER object of that kind was made, or given back.
void made(Kind kind);
void gone(Kind kind);

// A frame bitmap of that many bytes of pixels was made. Before a bitmap is
// deleted its size is read (0 when the figures are not kept), and counted
// off once DeleteObject succeeded: a bitmap still selected into a context
// stays, and so stays counted.
void bitmapMade(std::int64_t bytes);
std::int64_t bitmapBytes(HBITMAP bitmap);
void bitmapDeleted(std::int64_t bytes);

// A frame was pushed to the layered window.
void framePushed();

// The registered query message; 0 when the figures are not kept.
UINT queryMessage();

// The answer to a query (see above). Window thread only.
LRESULT answer(WPARAM wParam);

}  // namespace nimbet::win32stats
