#pragma once
// The application record: the one pet on screen, its animation state, its
// interaction and behaviour state, and the operations that work on them.
// Exactly one exists per process; it is created after the pet window exists
// and lives until the process ends. Only the window thread touches it.
//
// The operations are defined by the subsystem they belong to: playback in
// anim/playback.cc, the window procedure in shell/window_proc.cc, and so on.

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>

#include "anim/animation_set.h"
#include "pets/manifest.h"
#include "platform/desktop.h"

namespace nimbet {

// A point on the monotonic clock in nanoseconds; 0 means unset.
using TimePoint = std::int64_t;
inline constexpr std::int64_t kMillisecond = 1'000'000;
inline constexpr std::int64_t kSecond = 1'000'000'000;

// Everything start-up hands to the new record.
struct AppInit {
  std::int32_t width = 0;
  std::int32_t height = 0;
  AnimationMap sequences;
  bool playerMode = false;
  std::string dataDir;
  std::string petsDir;
  std::string activePetID;
  std::string spoolPath;
  bool quietMode = false;
  double displayScale = 0.85;
  std::string baseDir;
  std::optional<gazeTrackingSpec> gazeTracking;
  std::uint64_t randomSeed = 0;
};

class App final : public WindowProcedure {
 public:
  App(Desktop& desktop, AppInit init);
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  Desktop& desktop;

  // --- Window and animation set.
  std::int32_t width = 0;
  std::int32_t height = 0;
  AnimationMap sequences;

  // --- Playback.
  std::string currentAction = "idle";
  std::size_t frameIndex = 0;
  TimePoint nextFrameAt = 0;
  TimePoint lastTickAt = 0;
  TimePoint actionEndsAt = 0;
  TimePoint nextAutomaticActionAllowedAt = 0;
  bool holdingLastFrame = false;

  // --- Pointer input.
  bool pressed = false;
  bool didDrag = false;
  Point dragStartCur;
  Point dragStartWin;

  // --- Walking.
  std::int32_t walkTargetX = 0;
  double walkPosX = 0;
  bool walking = false;
  bool mirrored = false;

  // --- Mode, folders and settings.
  bool playerMode = false;
  std::string dataDir;
  std::string petsDir;
  std::string activePetID;
  std::string spoolPath;
  bool quietMode = false;
  double displayScale = 0.85;
  std::string baseDir;
  bool hidden = false;

  // --- Petting.
  Point hoverCursor;
  bool hoverKnown = false;
  TimePoint hoverSince = 0;
  TimePoint lastPettedAt = 0;
  int pettedCount = 0;
  bool livelyTimer = false;

  // --- Gaze.
  std::optional<gazeTrackingSpec> gazeTracking;
  double gazeFramePosition = 0;
  bool gazeFrameActive = false;
  TimePoint gazeOverrideSuppressedUntil = 0;

  BitmapHandle lastRenderedBitmap = 0;

  // Behaviour draws and cool-downs; seeded at start-up (fixed in tests).
  std::mt19937_64 random;

  // --- Playback (anim/playback.cc).
  // Starts an action; true when it started. `force` marks user-driven starts.
  bool play(std::string_view name, bool force = false);
  // Draws the current frame if it changed.
  void render();

  // --- Window procedure (shell/window_proc.cc).
  std::optional<std::intptr_t> windowProc(std::uint32_t message, std::uintptr_t wParam,
                                          std::intptr_t lParam) override;

  TimePoint now() { return desktop.monotonicNanos(); }
  // A uniformly random integer in [lo, hi].
  std::int64_t randomBetween(std::int64_t lo, std::int64_t hi);
};

}  // namespace nimbet
