#pragma once
// The application record: the one pet on screen, its animation state, its
// interaction and behaviour state, and the operations that work on them.
// Exactly one exists per process; it is created after the pet window exists
// and lives until the process ends. Only the window thread touches it.
//
// The operations are defined by the subsystem they belong to, as grouped
// below: playback in anim/playback.cc, the window procedure in
// shell/window_proc.cc, behaviour in behavior/, and so on.

#include <array>
#include <cstdint>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <string_view>

#include "anim/animation_set.h"
#include "behavior/behavior.h"
#include "pets/manifest.h"
#include "platform/desktop.h"
#include "shell/menu_model.h"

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
  // The frame of each of the eight gaze sectors, in the order of
  // kGazeDirections (behavior/gaze.h); valid while gazeTracking is set.
  std::array<std::int64_t, 8> gazeSectorFrames{};
  double gazeFramePosition = 0;
  bool gazeFrameActive = false;
  TimePoint gazeOverrideSuppressedUntil = 0;

  BitmapHandle lastRenderedBitmap = 0;

  // The shell's "TaskbarCreated" message id; 0 unless player mode registered it.
  std::uint32_t taskbarCreatedMessage = 0;

  // Behaviour draws and cool-downs; seeded at start-up (fixed in tests).
  std::mt19937_64 random;

  // Every duration and deadline of the pet (frames, timed actions, walking,
  // gaze, petting) is measured on the desktop's monotonic clock, so changing
  // the wall clock neither freezes the pet nor fires a deadline early. Only
  // the hour of the day (day or night) comes from the wall clock.
  TimePoint now() { return desktop.monotonicNanos(); }
  // A uniformly random integer in [lo, hi].
  std::int64_t randomBetween(std::int64_t lo, std::int64_t hi);

  // --- Playback (anim/playback.cc).
  // Starts an action; true when it started. `force` marks user-driven starts,
  // which bypass the idle requirement and the cool-down.
  bool play(std::string_view name, bool force = false);
  // Steps the frames of the current action; called when a frame is due.
  void advanceFrame(TimePoint now);
  // The animation tick (timer 1, every 16 ms): frames, timed actions,
  // walking, gaze and petting, in that order.
  void tick();
  // Draws the current frame if it changed.
  void render();

  // --- Window procedure and pointer input (shell/window_proc.cc).
  std::optional<std::intptr_t> windowProc(std::uint32_t message, std::uintptr_t wParam,
                                          std::intptr_t lParam) override;
  void onMouseMove();
  void onLeftButtonDown();
  void onLeftButtonUp();
  void onTrayCallback(std::uint32_t mouseMessage);

  // --- Autonomous behaviour (behavior/scheduler.cc, behavior/walk.cc).
  // One scheduler run (timer 2, after the spool poll).
  void behaviorTick();
  // Draws one available entry by weight and starts it.
  void playWeightedBehavior(std::span<const behaviorChoice> choices);
  // The pet has the action and it does not freeze on its last frame.
  bool isAutonomousCandidate(std::string_view name) const;
  // Day is 07:00 to 22:59 local time.
  bool isDaytime();
  void beginSleep(bool force);
  void beginWalk(bool force);
  // Moves the window one step along the walk; `elapsed` in nanoseconds.
  void stepWalkIfNeeded(std::int64_t elapsed);

  // --- Petting (behavior/petting.cc).
  void updatePetted(TimePoint now);
  void resetHoverTracking();

  // --- Gaze tracking (behavior/gaze.cc).
  // Installs a validated gaze block (or none) for the current pet.
  void setGazeTracking(std::optional<gazeTrackingSpec> block);
  void updateGazeTracking(std::int64_t elapsed);
  // Moves the shown gaze frame toward `target` along the ring of frames.
  void moveGazeFrame(const loadedAnimation* anim, std::int64_t elapsed, double target);

  // --- Context menu (shell/menu_model.cc, shell/menu_commands.cc).
  MenuPlan buildMenu();
  void showMenu();
  void runMenuCommand(unsigned id, const MenuPlan& plan);
  void playMenuAction(std::string_view name);
  void toggleQuietMode();
  void setDisplayScale(double scale);

  // --- Hiding (shell/hiding.cc) and the tray icon (shell/tray.cc).
  void hideForHour();
  void hideUntilRestored();
  void restoreFromHide();
  void updateTrayIcon(TrayOperation operation);

  // --- Switching the shown animation set (shell/replace_pet.cc).
  // Shows `set` as the pet `id` from `folder`: the window keeps its bottom
  // edge and horizontal centre inside the work area, idle plays, and the old
  // bitmaps are deleted after the switch.
  void replacePet(std::string id, std::string folder, AnimationSet set);

  // --- Player mode, filled by the player-mode subsystems
  // (shell/player_mode_hooks.cc).
  void processSpool();
  void finishLinkTask();
  void advanceCollectionCarousel();
  void stopCollectionCarousel(bool notice);
  // Appends the player-mode part of the menu ("我的宠物" and what belongs to it).
  void appendPlayerMenu(MenuPlan& plan);
  // Runs a player-mode menu command; false when the id is not one of them.
  bool runPlayerMenuCommand(unsigned id, const MenuPlan& plan);
};

}  // namespace nimbet
