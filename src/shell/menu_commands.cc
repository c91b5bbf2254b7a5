// Showing the context menu and running the command the user chose.

#include <cmath>

#include "anim/display_scale.h"
#include "base/texts.h"
#include "shell/pet_window.h"
#include "shell/settings.h"

namespace nimbet {

void PetWindow::showMenu(MenuOrigin origin) {
  if (session_.openModals() > 0) {
    session_.bringModalForward();
    return;
  }
  // The lists are captured now: the command refers to what the user saw.
  const MenuPlan plan = buildMenu(origin);
  // Without a cursor position the menu opens at the pet's corner.
  const Rect window = desktop_.windowRect();
  const Point at = desktop_.cursorPos().value_or(Point{window.left, window.top});
  const unsigned id = desktop_.popupMenu(plan.model, at);
  runMenuCommand(id, plan);
}

void PetWindow::runMenuCommand(unsigned id, const MenuPlan& plan) {
  switch (id) {
    case menu_id::none:
      return;
    case menu_id::exit:
      desktop_.destroyWindow();
      return;
    case menu_id::hideForHour:
      hideForHour();
      return;
    case menu_id::quietMode:
      toggleQuietMode();
      return;
    case menu_id::show:
      restoreFromHide();
      return;
    case menu_id::hideUntilRestored:
      if (mode_.canHideUntilRestored()) hideUntilRestored();
      return;
    case menu_id::recall:
      recall();
      return;
    case menu_id::clickThrough:
      toggleClickThrough();
      return;
    default:
      break;
  }
  for (const SizeMenuEntry& entry : sizeMenu) {
    if (id == entry.id) {
      setDisplayScale(entry.scale);
      return;
    }
  }
  if (id >= menu_id::firstAction && id - menu_id::firstAction < plan.actions.size()) {
    playMenuAction(plan.actions[id - menu_id::firstAction].name);
    return;
  }
  mode_.runMenuCommand(*this, id, plan);
}

void PetWindow::playMenuAction(std::string_view name) {
  if (!playback_.has(name)) return;
  // Looking at frames one by one: the action chosen is looked at the same way.
  if (playback_.frameHeld()) {
    playback_.holdFrame(name, 0);
    return;
  }
  if (name == "sleep") {
    scheduler_.beginSleep(true);
  } else if (name == "pickup") {
    // Held up from the menu, the pet comes down on its own after a moment.
    if (play("pickup", true)) playback_.endActionAt(playback_.now() + 1500 * kMillisecond);
  } else if (name == "walk") {
    walk_.beginWalk(true);
  } else {
    play(name, true);
  }
}

Error PetWindow::saveSettings() {
  // No settings folder (a preview): the choices last for this run.
  if (dataDir_.empty()) return {};
  return writeSettings(dataDir_, playerSettings{activePetID_, quietMode_, displayScale_, playerOnly_});
}

void PetWindow::toggleQuietMode() {
  quietMode_ = !quietMode_;
  // A setting that cannot be saved only lasts for this run.
  (void)saveSettings();
}

void PetWindow::setDisplayScale(double scale) {
  const double s = normalizeDisplayScale(scale);
  // Decided when the load would start: sizes chosen while another load
  // runs compare with the size that one made.
  whenPetLoadsIdle([this, s] {
    if (std::fabs(s - displayScale_) < 0.001) return;
    if (baseDir_.empty()) {
      // No pet to resize: the size is the next pet's.
      displayScale_ = s;
      (void)saveSettings();
      return;
    }
    startPetLoad(
        framesOf(baseDir_, FrameScale{s, dpiFactor_}),
        [this, s, folder = baseDir_](Result<LoadedPet> pet) {
          if (!pet.ok()) {
            showMessage(session_, Owner::petWindow, tr(Text::shellResizeFailedTitle), pet.error().text(),
                        mb::iconError);
            return;
          }
          displayScale_ = s;
          replacePet(activePetID_, folder, std::move(pet->set));
          (void)saveSettings();
        });
  });
}

}  // namespace nimbet
