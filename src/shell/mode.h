#pragma once
// What surrounds the pet: folder mode (the pet beside the executable, nothing
// else) or player mode (a library of pets, the pair-link spool, background
// link tasks and a collection carousel). The pet window holds one mode and
// hands it the window's messages that are the mode's business; folder mode
// does nothing where player mode has work.
//
// Window thread only.

#include <string>
#include <string_view>
#include <vector>

#include "shell/menu_model.h"

namespace nimbet {

class App;

class Mode {
 public:
  virtual ~Mode() = default;

  // The pet window's title.
  virtual std::string_view windowTitle() const = 0;
  // Whether the pet has a notification-area icon (hide and show, the menu).
  virtual bool hasTrayIcon() const = 0;

  // The pet plays and its timers run: the mode starts its own work.
  virtual void started(App& app) = 0;
  // Whether the pet may hide until brought back: only where something other
  // than the pet itself can bring it back (the tray icon).
  bool canHideUntilRestored() const { return hasTrayIcon(); }
  // Timer 2, before the behaviour: pair links handed over by a second start.
  virtual void processSpool(App& app) = 0;
  // WM_APP + 2: a background link task posted its result.
  virtual void finishLinkTask(App& app) = 0;
  // Timer 4: the next pet of a running collection.
  virtual void advanceCollectionCarousel(App& app) = 0;
  // Ends a running collection carousel; `notice` tells the user it ended.
  virtual void stopCollectionCarousel(App& app, bool notice) = 0;
  // Timer 5: the one later try of an automatic update check that could not
  // reach the service.
  virtual void recheckLinkedPets(App& app) = 0;
  // Whatever held the mode's work back has ended (the last open box or
  // prompt closed, or no pet loads any more): that work may go on.
  virtual void resume(App& app) = 0;
  // wm::dropFiles: files dropped on the pet (the drop is already taken). A
  // mode whose window accepts no drops (folder mode) ignores one posted
  // anyway.
  virtual void filesDropped(App&, const std::vector<std::string>&) {}

  // Adds the mode's part of the context menu after the size submenu.
  virtual void appendMenu(App& app, MenuPlan& plan) = 0;
  // Runs a command of the mode's part of the menu; false when `id` is not one.
  virtual bool runMenuCommand(App& app, unsigned id, const MenuPlan& plan) = 0;
};

}  // namespace nimbet
