#pragma once
// The preview of a pet folder an author is drawing: the pet plays as the
// player would play it, and every change in the folder shows within about a
// second, without a restart. A folder that stops being playable keeps the
// last good pet on screen and lists everything wrong with it in a small
// window that follows the author's fixes. The menu looks closer: any action
// at once, one frame at a time, the gaze frame of each direction, and what
// is shown now.
//
// Nothing of the player's own is touched: no library, no settings, no
// single-instance lock (a player may run beside it). Window thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/texts.h"
#include "pets/pet_problems.h"
#include "platform/desktop.h"
#include "platform/text_list_window.h"
#include "shell/mode.h"

namespace nimbet {

class PetWindow;

namespace timer {
// Timer 8: the reload after the folder has been quiet for a moment; fires once.
inline constexpr unsigned previewReload = 8;
inline constexpr unsigned previewReloadDelayMs = 300;
}  // namespace timer

namespace menu_id {
inline constexpr unsigned previewHoldFrames = 30;
inline constexpr unsigned previewNextFrame = 31;
inline constexpr unsigned previewPreviousFrame = 32;
inline constexpr unsigned previewProblems = 33;
inline constexpr unsigned previewReload = 34;
inline constexpr unsigned previewFirstGaze = 40;  // 40 + index into kGazeDirections
}  // namespace menu_id

class PreviewMode final : public Mode {
 public:
  // `problems`: what the check of the folder found at start (warnings only:
  // a refused folder does not start a preview).
  PreviewMode(std::string folder, std::vector<PetProblem> problems);
  ~PreviewMode() override;

  // The pet window it previews in; before the window starts.
  void attach(PetWindow& pet) { pet_ = &pet; }

  std::string_view windowTitle() const override { return tr(Text::previewWindowTitle); }
  bool hasTrayIcon() const override { return false; }
  void started(PetHost& host) override;
  void closing(PetHost& host) override;
  bool timer(PetHost& host, unsigned id) override;
  bool message(PetHost& host, std::uint32_t message) override;
  void appendMenu(PetHost& host, MenuPlan& plan) override;
  void runMenuCommand(PetHost& host, unsigned id, const MenuPlan& plan) override;

  // What is wrong with the folder as last checked, in the check's order.
  const std::vector<PetProblem>& problems() const { return problems_; }
  bool watching() const { return watch_ != nullptr; }
  // The window's contents for the problems (refused or not).
  static TextListView problemsView(const std::vector<PetProblem>& problems);

 private:
  void reload(PetHost& host);
  void reloaded(PetHost& host, Result<LoadedPet> pet, const PetCheck& check);
  // Opens, updates or closes the problems window to match problems_.
  void showProblems(PetHost& host, bool reopen);
  void holdFrames(bool hold);
  std::string nowShowing() const;

  const std::string folder_;
  PetWindow* pet_ = nullptr;
  std::vector<PetProblem> problems_;
  std::unique_ptr<FolderWatch> watch_;
  std::unique_ptr<TextListWindow> problemsWindow_;
  // A reload waits for the pet's loads or runs; changes meanwhile ask for
  // one more after it.
  bool reloadQueued_ = false;
};

}  // namespace nimbet
