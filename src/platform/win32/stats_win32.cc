/*
 * Counts Win32 objects and times frame pushes, but only in a process whose NIMBET_STATS is exactly
 * "1"; otherwise every hook returns at once. Object counts sit in relaxed atomics, while push
 * timing is plain state that framePushed updates. A takeSnapshot query turns that state into
 * gSnapshot, then clears the gap and push count so the next interval starts fresh. Figure queries
 * only read that stored copy, so they return the same numbers until the next snapshot.
 */
#include "platform/win32/stats_win32.h"

#include <array>
#include <atomic>
#include <cstdlib>

namespace nimbet::win32stats {

namespace {

// When the value fits, the call returns its length without the terminator, so 1 means exactly one
// character: "1" passes, "10" returns 2 and an unset variable returns 0.
bool switchedOn() {
  wchar_t value[4] = {};
  return GetEnvironmentVariableW(L"NIMBET_STATS", value, 4) == 1 && value[0] == L'1';
}

// Bitmaps and the objects a pet load or a prompt makes come and go on
// several threads; relaxed order is enough for figures read once a minute.
struct Counters {
  std::atomic<std::int64_t> bitmapsMade{0};
  std::atomic<std::int64_t> bitmapsDeleted{0};
  std::atomic<std::int64_t> bitmapBytes{0};
  // Indexed through slot(), so the 3 entries match dc, font and menu.
  std::array<std::atomic<std::int64_t>, 3> made{};
  std::array<std::atomic<std::int64_t>, 3> gone{};
};
Counters gCounters;

// The pushes and the queries both run on the window thread.
std::int64_t gLastPush = 0;
std::int64_t gLongestGap = 0;
std::int64_t gPushes = 0;
std::int64_t gSnapshotAt = 0;
// Indexed by Figure; slot 0 (takeSnapshot) is never written.
std::array<std::int64_t, figureCount + 1> gSnapshot{};

std::int64_t ticks() {
  LARGE_INTEGER c;
  QueryPerformanceCounter(&c);
  return c.QuadPart;
}

std::int64_t micros(std::int64_t tickCount) {
  static const std::int64_t frequency = [] {
    LARGE_INTEGER f;
    return QueryPerformanceFrequency(&f) && f.QuadPart > 0 ? f.QuadPart : std::int64_t{1};
  }();
  // Whole seconds and the remainder are scaled apart so that tickCount times a million cannot
  // overflow: at a frequency of 10,000,000, 25,000,000 ticks give 2,000,000 plus 500,000
  // microseconds.
  return tickCount / frequency * 1'000'000 + tickCount % frequency * 1'000'000 / frequency;
}

std::size_t slot(Kind kind) { return static_cast<std::size_t>(kind); }

std::int64_t live(Kind kind) {
  return gCounters.made[slot(kind)].load(std::memory_order_relaxed) -
         gCounters.gone[slot(kind)].load(std::memory_order_relaxed);
}

void snapshot() {
  const std::int64_t now = ticks();
  gSnapshot[longestGapMicros] = micros(gLongestGap);
  gSnapshot[framesPushed] = gPushes;
  gSnapshot[intervalMicros] = gSnapshotAt == 0 ? 0 : micros(now - gSnapshotAt);
  // gLastPush stays 0 until the first push, so -1 means no frame was ever pushed.
  gSnapshot[sinceLastPushMicros] = gLastPush == 0 ? -1 : micros(now - gLastPush);
  const std::int64_t made = gCounters.bitmapsMade.load(std::memory_order_relaxed);
  gSnapshot[bitmapsLive] = made - gCounters.bitmapsDeleted.load(std::memory_order_relaxed);
  gSnapshot[bitmapKibLive] = gCounters.bitmapBytes.load(std::memory_order_relaxed) / 1024;
  gSnapshot[bitmapsMade] = made;
  gSnapshot[dcsLive] = live(Kind::dc);
  gSnapshot[fontsLive] = live(Kind::font);
  gSnapshot[menusLive] = live(Kind::menu);
  gSnapshot[menusMade] = gCounters.made[slot(Kind::menu)].load(std::memory_order_relaxed);
  // gLastPush is kept, so a gap that spans the snapshot counts in the next interval.
  gLongestGap = 0;
  gPushes = 0;
  gSnapshotAt = now;
}

}  // namespace

bool enabled() {
  static const bool on = switchedOn();
  return on;
}

void made(Kind kind) {
  if (enabled()) gCounters.made[slot(kind)].fetch_add(1, std::memory_order_relaxed);
}

void gone(Kind kind) {
  if (enabled()) gCounters.gone[slot(kind)].fetch_add(1, std::memory_order_relaxed);
}

void bitmapMade(std::int64_t bytes) {
  if (!enabled()) return;
  gCounters.bitmapsMade.fetch_add(1, std::memory_order_relaxed);
  gCounters.bitmapBytes.fetch_add(bytes, std::memory_order_relaxed);
}

std::int64_t bitmapBytes(HBITMAP bitmap) {
  if (!enabled()) return 0;
  DIBSECTION section{};
  if (GetObjectW(bitmap, sizeof section, &section) != sizeof section) return 0;
  return std::int64_t{section.dsBm.bmWidthBytes} * std::abs(section.dsBm.bmHeight);
}

void bitmapDeleted(std::int64_t bytes) {
  if (!enabled()) return;
  gCounters.bitmapsDeleted.fetch_add(1, std::memory_order_relaxed);
  gCounters.bitmapBytes.fetch_sub(bytes, std::memory_order_relaxed);
}

void framePushed() {
  if (!enabled()) return;
  const std::int64_t now = ticks();
  // The first push only records its time; a gap needs two pushes.
  if (gLastPush != 0 && now - gLastPush > gLongestGap) gLongestGap = now - gLastPush;
  gLastPush = now;
  ++gPushes;
  if (gSnapshotAt == 0) gSnapshotAt = now;
}

UINT queryMessage() {
  static const UINT message = enabled() ? RegisterWindowMessageW(kQueryMessageName) : 0;
  return message;
}

LRESULT answer(WPARAM wParam) {
  if (wParam == takeSnapshot) {
    snapshot();
    return figureCount;
  }
  // 0 is handled above, so this lets through 1 to figureCount, the entries gSnapshot holds.
  if (wParam > figureCount) return -1;
  return static_cast<LRESULT>(gSnapshot[wParam]);
}

}  // namespace nimbet::win32stats
