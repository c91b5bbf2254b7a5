#pragma once
// The pet window's object: the one pet on screen. It is composed of parts
// that own their state (playback, walking, petting, gaze, pointer input, the
// behaviour scheduler and its timer, sharing the screen), keeps what the pet
// shows and saves (quiet mode, display scale, hidden, which pet from which
// folder), and holds the mode that surrounds the pet. It routes the
// window's messages to the parts and the mode. Exactly one exists per
// process; it is created after the pet window exists, publishes itself as
// the window procedure for its lifetime, and owns the animation set of the
// pet on screen. Window thread only.

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "anim/animation_set.h"
#include "anim/playback.h"
#include "base/random.h"
#include "behavior/behavior_timer.h"
#include "behavior/gaze.h"
#include "behavior/petting.h"
#include "behavior/pointer_sampler.h"
#include "behavior/scheduler.h"
#include "behavior/walk.h"
#include "library/library.h"
#include "platform/desktop.h"
#include "platform/session.h"
#include "shell/background_work.h"
#include "shell/menu_model.h"
#include "shell/mode.h"
#include "shell/pet_host.h"
#include "shell/pointer_input.h"
#include "shell/screen_presence.h"
#include "shell/settings.h"

namespace nimbet {

// Everything start-up hands to the pet window.
struct PetWindowInit {
  AnimationSet pet;            // the loaded pet; its bitmaps are owned from now on
  std::string petID;           // the active library pet (activePetID); empty in folder mode
  std::string petFolder;       // the playing pet's folder (baseDir): its manifest and frames
  std::string settingsFolder;  // where settings.json is written (dataDir); empty: nowhere (a preview)
  bool quietMode = false;
  double displayScale = 0.85;  // already one of the displayScales
  double dpiFactor = 1.0;      // of the monitor the frames were made for
  std::uint64_t randomSeed = 0;
  // Where pets are loaded after start-up: a worker of their own, or at
  // once in the calling thread in tests.
  WorkThreads loadThreads = WorkThreads::background;
  // Player mode's own choices (click-through, the hotkey, rest while the
  // user is away, the remembered place); none in folder mode, which has
  // none of them.
  std::optional<PlayerOnlySettings> playerOnly;
};

class PetWindow final : public WindowProcedure, public PetHost {
 public:
  // Validates the pet's gaze block and publishes the new object as the pet
  // window's procedure. Nothing is drawn until start() or play(). Boxes and
  // prompts go through `session`.
  PetWindow(Desktop& desktop, Session& session, Mode& mode, PetWindowInit init);
  ~PetWindow();
  PetWindow(const PetWindow&) = delete;
  PetWindow& operator=(const PetWindow&) = delete;

  // Plays idle, adds the tray icon when the mode has one (and listens for the
  // taskbar's restart), and starts the animation and behaviour timers.
  void start();

  // --- The parts.
  Playback& playback() { return playback_; }
  Walk& walk() { return walk_; }
  Petting& petting() { return petting_; }
  GazeTracker& gaze() { return gaze_; }
  PointerInput& pointer() { return pointer_; }
  Scheduler& scheduler() { return scheduler_; }
  BehaviorTimer& behaviorTimer() { return behaviorTimer_; }
  ScreenPresence& presence() { return presence_; }
  Desktop& desktop() { return desktop_; }
  Session& session() override { return session_; }
  Mode& mode() { return mode_; }
  // Behaviour draws and cool-downs; seeded at start-up (fixed in tests).
  const RandomEngine& random() const { return random_; }

  // --- What the pet shows and saves.
  bool hidden() const { return hidden_; }
  bool quietMode() const { return quietMode_; }
  double displayScale() const { return displayScale_; }
  const std::string& activePetID() const override { return activePetID_; }
  FrameScale frameScale() const override { return {displayScale_, dpiFactor_}; }
  const std::string& baseDir() const { return baseDir_; }
  const std::string& dataDir() const { return dataDir_; }

  // --- Playback and behaviour.
  // Starts an action; the one way to start one (see Playback::play).
  bool play(std::string_view name, bool force = false) { return playback_.play(name, force); }
  // The animation tick (timer 1, every 16 ms): frames, timed actions,
  // walking, gaze and petting, in that order.
  void tick();
  // One run of the autonomous behaviour (timer 2, after the spool poll);
  // nothing while the pet is quiet, hidden or held.
  void behaviorTick();

  // --- Window procedure (window_proc.cc).
  std::optional<std::intptr_t> windowProc(std::uint32_t message, std::uintptr_t wParam,
                                          std::intptr_t lParam) override;
  void onTrayCallback(std::uint32_t mouseMessage);

  // --- Context menu (menu_model.cc, menu_commands.cc).
  MenuPlan buildMenu(MenuOrigin origin = MenuOrigin::pet);
  void showMenu(MenuOrigin origin = MenuOrigin::pet);
  void runMenuCommand(unsigned id, const MenuPlan& plan);
  void playMenuAction(std::string_view name);
  void toggleQuietMode();
  void setDisplayScale(double scale);
  Error saveSettings() override;

  // --- The mode's timers and drops (see PetHost).
  bool setTimer(unsigned id, unsigned milliseconds) override { return desktop_.setTimer(id, milliseconds); }
  void killTimer(unsigned id) override { desktop_.killTimer(id); }
  void acceptDroppedFiles() override { desktop_.acceptDroppedFiles(); }

  // --- Hiding and the tray icon (hiding.cc).
  void hideForHour();
  void hideUntilRestored();
  void restoreFromHide() override;
  void updateTrayIcon(TrayOperation operation);
  void setTrayTip(std::string_view tip) override;
  // Hides a shown pet until restored, shows a hidden one (the tray icon's
  // left click and the hotkey); with a box or prompt open, shows that.
  void toggleHidden();

  // --- Staying out of the way (out_of_the_way.cc), player mode only.
  const std::optional<PlayerOnlySettings>& playerOnly() const { return playerOnly_; }
  // Clicks pass through the pet to the windows beneath it; the tray icon
  // and the hotkey are the way back. Saved.
  bool clickThrough() const { return playerOnly_ && playerOnly_->ClickThrough; }
  void toggleClickThrough();
  // "召回桌宠": the pet back at its start place on the primary monitor,
  // shown, for a pet lost off-screen or hidden.
  void recall();
  // The hotkey that hides and shows the pet: registered at start, unless
  // settings.json turned it off or another program holds its keys.
  enum class HotKeyState { none, registered, heldElsewhere };
  HotKeyState hotKeyState() const { return hotKeyState_; }
  std::string hotKeyName() const;
  void onHotKey(std::uintptr_t id);
  // Saves where the pet stands (dropped, or at the end of a walk) when it
  // is not the place saved already.
  void rememberPlace();
  // --- Switching the shown animation set (replace_pet.cc).
  // Shows `set` as the pet `id` from `folder`: the window keeps its bottom
  // edge and horizontal centre inside the work area, idle plays, and the old
  // bitmaps are deleted after the switch.
  void replacePet(std::string id, std::string folder, AnimationSet set) override;
  void clearActivePet() override {
    activePetID_.clear();
    baseDir_.clear();
  }

  // --- Loading pets off the window thread (pet_loading.cc).
  // Frames are made on a worker while the pet on screen plays on and
  // answers its menu (see PetHost).
  void whenPetLoadsIdle(std::function<void()> start) override;
  void startPetLoad(PetLoader load, PetLoaded loaded) override;
  // Loads the frames of the pet in `folder` again, at `scale`.
  static PetLoader framesOf(std::string folder, FrameScale scale);
  bool loadingPet() const override { return petLoads_.busy() || !waitingLoads_.empty(); }
  // wm::petLoaded, timer 2 and the last box closing (window_proc.cc).
  BackgroundWork& petLoads() { return petLoads_; }

  // --- Sharing the screen (the part in screen_presence.h).
  bool steppedAside() const { return presence_.steppedAside(); }
  bool resting() const { return presence_.resting(); }
  // The DPI factor the frames on screen were made for. A new one makes them
  // again, keeping the bottom centre (replace_pet.cc).
  double dpiFactor() const { return dpiFactor_; }
  void remakeFramesForDpi(double factor);

 private:
  Desktop& desktop_;
  Session& session_;
  Mode& mode_;
  RandomEngine random_;

  // The parts, in the order they depend on one another.
  Playback playback_;
  Walk walk_;
  // What the eyes and the petting check read the pointer through.
  PointerSampler pointerSampler_;
  Petting petting_;
  GazeTracker gaze_;
  PointerInput pointer_;
  Scheduler scheduler_;
  BehaviorTimer behaviorTimer_;
  ScreenPresence presence_;

  std::string dataDir_;
  std::string activePetID_;
  std::string baseDir_;
  bool quietMode_ = false;
  double displayScale_ = 0.85;
  bool hidden_ = false;
  // The tray icon's tip while long work runs; empty: the usual one.
  std::string trayTip_;
  // The shell's "TaskbarCreated" message id; 0 unless the mode has a tray icon.
  std::uint32_t taskbarCreatedMessage_ = 0;
  std::optional<PlayerOnlySettings> playerOnly_;
  HotKeyState hotKeyState_ = HotKeyState::none;
  TimePoint lastHotKeyAt_ = 0;
  void startStayingOutOfTheWay();
  void stopStayingOutOfTheWay();

  double dpiFactor_ = 1.0;

  // Loading pets.
  void startWaitingLoads();
  std::deque<std::function<void()>> waitingLoads_;
  // Last: a load still running ends before anything it reports to goes.
  BackgroundWork petLoads_;
};

}  // namespace nimbet
