#pragma once
// Player mode: a library of pets in the user's data folder, linked to an
// online account. The window is titled "Nimbet" and has a tray icon; the
// menu gains "我的宠物" (the library, switching and deleting pets, the
// account's commands); pair links handed over by later starts arrive
// through the spool and wait, with those of the command line, in the queue
// of pair codes for the link tasks. Pet packs dropped on the pet, or opened
// in Explorer (on the command line, or handed over through the spool), are
// imported and the last one imported plays (player_packs.cc).
//
// Window thread only.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "account/opened_packs.h"
#include "base/error.h"
#include "link/wire_formats.h"
#include "player/collection_carousel.h"
#include "player/link_runner.h"
#include "player/player_paths.h"
#include "shell/mode.h"

namespace nimbet {

class PlayerMode final : public Mode {
 public:
  // `startupPairCodes` are the codes gathered before the window existed;
  // they join the queue once the pet plays.
  // `threads` says where the link tasks run (see LinkRunner).
  PlayerMode(Desktop& desktop, Session& session, PlayerPaths paths, std::vector<std::string> startupPairCodes,
             LinkRunner::Threads threads = LinkRunner::Threads::background);

  std::string_view windowTitle() const override { return "Nimbet"; }
  bool hasTrayIcon() const override { return true; }
  void started(PetHost& host) override;
  // Going quietly: a running collection ends without a word.
  void closing(PetHost& host) override {
    carousel_.stop(host, false);
    runner_.closing(host);
  }
  // Pair links and pet packs handed over by later starts (the spool).
  void poll(PetHost& host) override;
  // The carousel's step and the later try of a failed update check.
  bool timer(PetHost& host, unsigned id) override;
  // wm::linkTaskFinished: a link task or an import posted its result.
  bool message(PetHost& host, std::uint32_t message) override;
  void resume(PetHost&) override { runner_.resume(); }
  void filesDropped(PetHost& host, const std::vector<std::string>& paths) override;
  void appendMenu(PetHost& host, MenuPlan& plan) override;
  void runMenuCommand(PetHost& host, unsigned id, const MenuPlan& plan) override;
  // Ends a running collection carousel; `notice` tells the user it ended.
  void stopCollectionCarousel(PetHost& host, bool notice) { carousel_.stop(host, notice); }

  // Whether a choice that cannot be saved is told every time, or once per
  // run (the carousel switches every 15 s and must not pile up boxes).
  enum class SaveWarning { always, oncePerRun };
  // What a switch came to: the loader's error (or "宠物编号无效", "宠物不存在"),
  // which left the current pet on screen, or success.
  using Activated = std::function<void(Error)>;
  // Switches the pet window to library pet `id` and remembers the choice;
  // the pet is loaded off the window thread (after the loads before it),
  // and `activated` is told on the window thread once it shows or failed.
  void activatePet(PetHost& host, std::string id, SaveWarning warning = SaveWarning::always, Activated activated = {});
  // Activates the pets in turn, each shown as it loads; `activated` gets
  // the first failure.
  void activateEach(PetHost& host, std::vector<std::string> ids, Activated activated);
  // Starts the carousel of a collection (after its missing pets were
  // installed, or at once when none were missing).
  void startCollectionCarousel(PetHost& host, const accountCollection& collection) {
    carousel_.start(host, *this, collection);
  }
  // Deletes the active pet after asking, then plays another pet.
  void deleteCurrentPet(PetHost& host);

  // Pet packs the user opened (on the command line, or handed over through
  // the spool): imported once the pet plays and the link runner is idle
  // and no box or prompt is open, at start or at the next spool poll.
  void queueOpenedPacks(std::vector<std::string> archives);
  // Imports the packs (importOpenedPacks) off the window thread; the
  // caller has checked that the link runner is idle.
  void importPetPacks(PetHost& host, const std::vector<std::string>& archives);
  // The import's outcome: the last one imported becomes the active pet and
  // shows ("“%s”已添加。"); failures are shown in one box "添加失败" with the
  // import's own text.
  void packsImported(PetHost& host, OpenedPackImports imported);
  const std::vector<std::string>& pendingPacks() const { return pendingPacks_; }

  const PlayerPaths& paths() const { return paths_; }
  LinkRunner& linkRunner() { return runner_; }
  // Pair codes waiting for the link tasks, oldest first.
  const std::vector<std::string>& pendingPairCodes() const { return runner_.pendingPairCodes(); }
  // A link task runs in the background (the account's commands wait).
  bool linkBusy() const { return runner_.busy(); }
  const CollectionCarousel& carousel() const { return carousel_; }

 private:
  // Imports the queued packs when nothing stands in the way; else they wait.
  void importPendingPacks(PetHost& host);
  // Deleting the active pet: the first other pet that loads plays, else
  // the library is empty for the user.
  void activateAfterDelete(PetHost& host, std::vector<petInfo> others, Error last);

  PlayerPaths paths_;
  std::vector<std::string> startupPairCodes_;
  CollectionCarousel carousel_;
  bool carouselSaveWarned_ = false;
  std::vector<std::string> pendingPacks_;
  // Last: a task still running ends before anything it reports to goes.
  LinkRunner runner_;
};

}  // namespace nimbet
