#pragma once
// What a mode may ask of the pet window that holds it: boxes and prompts
// owned by the pet, timers of the mode's own, the pet on screen and the
// switch to another one, its saved choices. The pet window is the one host;
// a mode's tests may stand in a host of their own.
//
// Window thread only, except the loaders handed to startPetLoad, which run
// on the pet window's loading thread.

#include <functional>
#include <string>

#include "anim/animation_set.h"
#include "anim/display_scale.h"
#include "base/error.h"
#include "library/library.h"
#include "platform/bitmap.h"
#include "platform/session.h"

namespace nimbet {

class PetHost {
 public:
  virtual ~PetHost() = default;

  // Boxes and prompts (owned by the pet window), the account's protected
  // secrets, pages opened in the browser.
  virtual Session& session() = 0;

  // Timers of the mode's own; they arrive at Mode::timer. Their ids must not
  // be the pet window's (see behavior/timers.h).
  virtual bool setTimer(unsigned id, unsigned milliseconds) = 0;
  virtual void killTimer(unsigned id) = 0;
  // Files dropped on the pet arrive at Mode::filesDropped from now on.
  virtual void acceptDroppedFiles() = 0;

  // --- The pet on screen.
  // The library pet playing; empty when none is (folder mode, or the last
  // one was deleted).
  virtual const std::string& activePetID() const = 0;
  // The scale its frames are made at now.
  virtual FrameScale frameScale() const = 0;
  // The tray icon's tip (player mode): long work says what it does there;
  // an empty tip puts the usual one back.
  virtual void setTrayTip(std::string_view tip) = 0;
  // Shows the pet if the user hid it.
  virtual void restoreFromHide() = 0;
  // Writes the pet window's settings: the active pet, quiet mode and the
  // display scale. The error says it could not.
  virtual Error saveSettings() = 0;

  // --- Switching pets.
  // Frames are made off the window thread, one load at a time, the others
  // waiting in order. `start` runs on the window thread when no load runs
  // (at once when none does): it reads the state the load needs then, and
  // starts the load with startPetLoad, or nothing when it is no longer
  // wanted.
  virtual void whenPetLoadsIdle(std::function<void()> start) = 0;
  using PetLoader = std::function<Result<LoadedPet>(BitmapStore& store)>;
  using PetLoaded = std::function<void(Result<LoadedPet>)>;
  // Runs `load` on the loading thread and hands what it made to `loaded` on
  // the window thread (held back while a box or prompt is open). Only from
  // a `start` of whenPetLoadsIdle.
  virtual void startPetLoad(PetLoader load, PetLoaded loaded) = 0;
  // A load runs or waits.
  virtual bool loadingPet() const = 0;
  // Shows `set` as the pet `id` from `folder`, in place of the pet on
  // screen; the old frames are deleted.
  virtual void replacePet(std::string id, std::string folder, AnimationSet set) = 0;
  // The active pet's folder is gone (the last pet was deleted): its frames
  // stay on screen until another pet shows, but nothing is loaded from it
  // again and its actions are no longer offered.
  virtual void clearActivePet() = 0;
};

}  // namespace nimbet
