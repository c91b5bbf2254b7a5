// Player mode's part of the pet window: the spool poll, the "我的宠物"
// submenu and its commands, switching and deleting library pets. Opened and
// dropped pet packs are in player_packs.cc.

#include "player/player_mode.h"

#include <iterator>
#include <memory>
#include <utility>

#include "account/prompts.h"
#include "account/spool.h"
#include "base/format.h"
#include "base/path.h"
#include "base/text.h"
#include "base/texts.h"
#include "library/library.h"
#include "library/web_site.h"
#include "link/link_state.h"
#include "link/pair_code.h"
#include "link/server_base.h"
#include "pets/manifest.h"
#include "pets/pack_import.h"
#include "pets/pet_list.h"
#include "player/player_ids.h"
#include "shell/pet_host.h"

namespace nimbet {

// Members are built in declaration order, so paths_ is already filled when carousel_ and runner_
// are built from it, even though the parameter was moved from.
PlayerMode::PlayerMode(Desktop& desktop, Session& session, PlayerPaths paths,
                       std::vector<std::string> startupPairCodes, LinkRunner::Threads threads)
    : paths_(std::move(paths)),
      startupPairCodes_(std::move(startupPairCodes)),
      carousel_(paths_),
      runner_(*this, desktop, session, paths_, threads) {}

void PlayerMode::started(PetHost& host) {
  host.acceptDroppedFiles();
  // The packs go before the pair codes: enqueuing codes may start a task, and a busy runner would
  // make the packs wait for the next spool poll.
  importPendingPacks(host);
  // std::exchange empties startupPairCodes_, so the codes from before the window are handed to the
  // runner only once.
  runner_.enqueuePairCodes(host, std::exchange(startupPairCodes_, {}));
  // An automatic check, not a manual one: if the pair codes above started a task, it waits its
  // turn instead of being refused.
  runner_.startLinkSync(host, false);
}

// Returns true only for the three player timers; any other id is left unclaimed by returning
// false.
bool PlayerMode::timer(PetHost& host, unsigned id) {
  switch (id) {
    case timer::carousel:
      carousel_.advance(host, *this);
      return true;
    case timer::linkRecheck:
      runner_.recheckLinkedPets(host);
      return true;
    case timer::progress:
      runner_.lookAtProgress();
      return true;
    default:
      return false;
  }
}

bool PlayerMode::message(PetHost&, std::uint32_t message) {
  if (message != wm::linkTaskFinished) return false;
  runner_.finishLinkTask();
  return true;
}

// Each spool entry goes into one of three groups. A remote path with a pack extension is rejected.
// A local pack path is queued. Anything else is parsed as a pair code, and entries that fail to
// parse are dropped without a word.
void PlayerMode::poll(PetHost& host) {
  std::vector<std::string> codes;
  std::vector<std::string> remote;
  for (std::string& entry : takeSpool(paths_.spoolPath)) {
    // The remote test comes before isPetPackPath, so a remote pack is refused here and never
    // queued.
    if (isRemotePath(entry) && hasPetPackExtension(entry)) {
      remote.push_back(std::move(entry));
      continue;
    }
    if (isPetPackPath(entry)) {
      pendingPacks_.push_back(std::move(entry));
      continue;
    }
    Result<std::string> code = parsePairInput(entry);
    if (code.ok()) codes.push_back(std::move(code).value());
  }
  if (!remote.empty()) {
    showMessage(host.session(), Owner::petWindow, tr(Text::accountAddFailedTitle), remotePacksText(remote), mb::iconError);
  }
  // A result whose message was lost is applied first, which can leave the runner idle so the packs
  // below import in this same poll.
  runner_.collectUnannouncedResult();
  // The packs first: the pair codes would start a task, which they wait for.
  importPendingPacks(host);
  runner_.enqueuePairCodes(host, std::move(codes));
}

void PlayerMode::appendMenu(PetHost& host, MenuPlan& plan) {
  // plan.pets is filled here and runMenuCommand indexes the same list, so a pet command always
  // refers to the list the user saw.
  plan.pets = listPets(paths_.petsDir);
  const bool carousel = carousel_.running();
  const bool busy = runner_.busy();
  const unsigned accountFlag = busy ? menu_flag::grayed : menu_flag::plain;

  MenuItem pets{menu_id::none, std::string(tr(Text::playerMenuMyPets)), menu_flag::popup, {}};
  std::vector<MenuItem>& sub = pets.submenu;
  if (plan.pets.empty()) sub.push_back({menu_id::none, std::string(tr(Text::playerMenuNoPets)), menu_flag::grayed, {}});
  for (std::size_t i = 0; i < plan.pets.size(); ++i) {
    const bool active = plan.pets[i].id == host.activePetID();
    // Each pet's command id is firstPet plus its position; the third pet gets 1002.
    sub.push_back({menu_id::firstPet + static_cast<unsigned>(i),
                   menuLabelText(plan.pets[i].name, kShownNameLimit),
                   active ? menu_flag::checked : menu_flag::plain,
                   {}});
  }
  if (!plan.pets.empty()) sub.push_back(menuSeparator());
  sub.push_back({menu_id::connectAccount, std::string(tr(Text::playerMenuLinkAccount)), accountFlag, {}});
  sub.push_back({menu_id::addPetFromAccount, std::string(tr(Text::playerMenuAddFromAccount)), accountFlag, {}});
  // Checking for updates is only offered when at least one installed pet has link state, and never
  // while busy.
  const bool linked = !linkedPetStates(paths_.dataDir, paths_.petsDir).empty();
  sub.push_back({menu_id::checkUpdates, std::string(tr(Text::playerMenuCheckUpdates)),
                 busy || !linked ? menu_flag::grayed : menu_flag::plain, {}});
  // While a collection runs, choosing another is grayed and "stop" is offered instead.
  sub.push_back({menu_id::collections, std::string(tr(Text::playerMenuCollections)),
                 busy || carousel ? menu_flag::grayed : menu_flag::plain, {}});
  if (carousel) {
    sub.push_back({menu_id::stopCollection, std::string(tr(Text::playerMenuStopCollection)), menu_flag::plain, {}});
  }
  // Not while a task runs: it may be updating this very pet.
  sub.push_back({menu_id::deletePet, std::string(tr(Text::playerMenuDeletePet)),
                 validPetID(host.activePetID()) && !busy ? menu_flag::plain : menu_flag::grayed,
                 {}});
  sub.push_back({menu_id::openGenerationSite, std::string(tr(Text::playerMenuCreatePet)), menu_flag::plain, {}});

  plan.model.push_back(menuSeparator());
  plan.model.push_back(std::move(pets));
}

void PlayerMode::runMenuCommand(PetHost& host, unsigned id, const MenuPlan& plan) {
  switch (id) {
    case menu_id::deletePet:
      deleteCurrentPet(host);
      return;
    case menu_id::openGenerationSite:
      host.session().openUrl(Owner::petWindow, petCreationPageUrl());
      return;
    case menu_id::stopCollection:
      stopCollectionCarousel(host, true);
      return;
    case menu_id::connectAccount:
      runner_.connectAccount(host);
      return;
    case menu_id::addPetFromAccount:
      runner_.addPetFromAccount(host);
      return;
    case menu_id::checkUpdates:
      runner_.startLinkSync(host, true);
      return;
    case menu_id::collections:
      runner_.startCollectionsFromMenu(host);
      return;
    default:
      break;
  }
  // Ids below firstPet fail the first test, so the subtraction cannot wrap. With three pets, 1002
  // maps to index 2 and 1003 is ignored.
  if (id >= menu_id::firstPet && id - menu_id::firstPet < plan.pets.size()) {
    // A pet chosen by hand ends a running collection quietly before the switch.
    stopCollectionCarousel(host, false);
    activatePet(host, plan.pets[id - menu_id::firstPet].id, SaveWarning::always, [&host](Error e) {
      if (e) showMessage(host.session(), Owner::petWindow, tr(Text::playerSwitchFailed), e.text(), mb::iconError);
    });
  }
}

void PlayerMode::activatePet(PetHost& host, std::string id, SaveWarning warning, Activated activated) {
  // The load starts only after earlier loads are idle, and the frame scale is read at that moment.
  // The loader gets its own copies of petsDir, id and scale because it runs off the window thread.
  host.whenPetLoadsIdle([this, &host, id = std::move(id), warning, activated = std::move(activated)] {
    const FrameScale scale = host.frameScale();
    host.startPetLoad(
        [petsDir = paths_.petsDir, id, scale](BitmapStore& store) { return loadLibraryPet(store, petsDir, id, scale); },
        [this, &host, warning, activated](Result<LoadedPet> pet) {
          // On a failed load the current pet stays on screen; only the callback hears of it.
          if (!pet.ok()) {
            if (activated) activated(pet.error());
            return;
          }
          host.replacePet(pet->info.id, pet->info.dir, std::move(pet->set));
          // A truthy result from saveSettings leads to the not-saved warning.
          if (host.saveSettings()) {
            // With oncePerRun, exchange sets the flag and yields its old value. The first failure
            // warns and later ones stay silent. With always, toldBefore stays false and the flag
            // is untouched.
            const bool toldBefore = warning == SaveWarning::oncePerRun && std::exchange(carouselSaveWarned_, true);
            if (!toldBefore) {
              showMessage(host.session(), Owner::petWindow, "Nimbet", tr(Text::playerSwitchedNotSaved),
                          mb::iconWarning);
            }
          }
          if (activated) activated({});
        });
  });
}

void PlayerMode::activateEach(PetHost& host, std::vector<std::string> ids, Activated activated) {
  if (ids.empty()) {
    if (activated) activated({});
    return;
  }
  // The loads run in order, so the last one's answer comes last.
  auto first = std::make_shared<Error>();
  // Both counters are shared by every callback. With three ids where the second fails, that error
  // is kept and activated receives it once, after the third load answers.
  auto left = std::make_shared<std::size_t>(ids.size());
  for (std::string& id : ids) {
    activatePet(host, std::move(id), SaveWarning::always, [first, left, activated](Error e) {
      if (e && !*first) *first = std::move(e);
      if (--*left == 0 && activated) activated(*first);
    });
  }
}

void PlayerMode::deleteCurrentPet(PetHost& host) {
  // The pet is captured before the question: while the box is open another
  // pet may become the active one, and only the pet asked about goes.
  const std::string id = host.activePetID();
  if (!validPetID(id)) return;
  // A task may be updating this very pet (the menu was opened before it
  // started); so may one that started while the question was open. A load
  // may be reading it.
  if (runner_.busy() || host.loadingPet()) {
    runner_.showBusy(host);
    return;
  }
  const std::optional<petInfo> found = findLibraryPet(paths_.petsDir, id);
  if (!found) return;
  const petInfo& pet = *found;
  const int answer =
      showMessage(host.session(), Owner::petWindow, tr(Text::playerDeleteTitle),
                  format(Text::playerDeleteQuestion, displayText(pet.name, kShownNameLimit)), mb::yesNoWarning);
  if (answer != mb::idYes) return;
  if (runner_.busy() || host.loadingPet()) {
    runner_.showBusy(host);
    return;
  }
  // If the folder cannot be deleted, nothing else changes and the pet stays active.
  if (Error e = deletePetFolder(pet)) {
    showMessage(host.session(), Owner::petWindow, tr(Text::playerDeleteFailed), e.text(), mb::iconError);
    return;
  }
  (void)removeLinkState(paths_.dataDir, pet.id);
  if (host.activePetID() != pet.id) return;  // switched meanwhile: that pet stays

  // The list is read after deletion, so the deleted pet is not among the candidates.
  activateAfterDelete(host, listPets(paths_.petsDir), {});
}

// Tries the candidates front to back, each through a failure callback. For [a, b], if a fails, the
// call recurses with [b] and a's error; if b loads, it stops there. The error passed on is the
// latest one.
void PlayerMode::activateAfterDelete(PetHost& host, std::vector<petInfo> others, Error last) {
  if (!others.empty()) {
    std::string id = others.front().id;
    others.erase(others.begin());
    activatePet(host, std::move(id), SaveWarning::always, [this, &host, others = std::move(others)](Error e) {
      if (e) activateAfterDelete(host, others, std::move(e));
    });
    return;
  }
  // No candidate loaded, or none existed, in which case last is empty. The library then has no
  // active pet, and the user is led to add one from the account.
  host.clearActivePet();
  (void)host.saveSettings();
  if (last) {
    showMessage(host.session(), Owner::petWindow, tr(Text::playerLoadFailed), unplayableLibraryText(last),
                mb::iconError);
  }
  showMessage(host.session(), Owner::petWindow, tr(Text::accountNoPetYetTitle), noPetYetText(false),
              mb::iconInformation);
  runner_.addPetFromAccount(host);
}

}  // namespace nimbet
