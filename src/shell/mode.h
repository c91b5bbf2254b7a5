#pragma once
// What surrounds the pet: folder mode (the pet beside the executable, nothing
// else) or player mode (a library of pets and an online account). The pet
// window holds one mode, reaches it through these hooks and lends it a
// PetHost; folder mode does nothing where player mode has work.
//
// Window thread only.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "shell/menu_model.h"
#include "shell/pet_host.h"

namespace nimbet {

class Mode {
 public:
  virtual ~Mode() = default;

  // The pet window's title.
  virtual std::string_view windowTitle() const = 0;
  // Whether the pet has a notification-area icon (hide and show, the menu).
  virtual bool hasTrayIcon() const = 0;
  // Whether the pet may hide until brought back: only where something other
  // than the pet itself can bring it back (the tray icon).
  bool canHideUntilRestored() const { return hasTrayIcon(); }

  // The pet plays and its timers run: the mode starts its own work.
  virtual void started(PetHost& host) = 0;
  // The pet window is going: the mode ends what shows on it, quietly.
  virtual void closing(PetHost&) {}
  // The behaviour timer, before the behaviour runs (every few seconds, or
  // once a minute while nobody can see the pet): what arrived from outside.
  virtual void poll(PetHost&) {}
  // A timer the mode set through its host; false when `id` is not the mode's.
  virtual bool timer(PetHost&, unsigned /*id*/) { return false; }
  // An application message the mode posted to the pet window; false when
  // `message` is not the mode's.
  virtual bool message(PetHost&, std::uint32_t /*message*/) { return false; }
  // Whatever held the mode's work back has ended (the last open box or
  // prompt closed, or no pet loads any more): that work may go on.
  virtual void resume(PetHost&) {}
  // Files dropped on the pet (the drop is already taken). A mode that never
  // asked for drops ignores one posted anyway.
  virtual void filesDropped(PetHost&, const std::vector<std::string>&) {}

  // Adds the mode's part of the context menu after the size submenu. Its
  // ids are any that the pet window's own (menu_id, sizeMenu) are not.
  virtual void appendMenu(PetHost&, MenuPlan&) {}
  // Runs a command of the mode's part of the menu.
  virtual void runMenuCommand(PetHost&, unsigned /*id*/, const MenuPlan&) {}
};

}  // namespace nimbet
