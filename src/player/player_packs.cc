// Pet packs the user opened: dropped on the pet, or opened in Explorer and
// handed to the player on its command line or through the spool.

#include <string>
#include <utility>
#include <vector>

#include "account/opened_packs.h"
#include "account/prompts.h"
#include "account/spool.h"
#include "base/format.h"
#include "base/texts.h"
#include "pets/pack_import.h"
#include "player/player_mode.h"
#include "shell/pet_host.h"

namespace nimbet {

void PlayerMode::filesDropped(PetHost& host, const std::vector<std::string>& paths) {
  // A box or prompt is open (its loop delivered the drop): nothing opens
  // beneath it; the user is shown what waits for an answer, as for the menu.
  if (host.session().openModals() > 0) {
    host.session().bringModalForward();
    return;
  }
  std::vector<std::string> packs;
  std::vector<std::string> remote;
  for (const std::string& path : paths) {
    if (isRemotePath(path) && hasPetPackExtension(path)) {
      remote.push_back(path);
    } else if (namesPetPackFile(path)) {
      packs.push_back(path);
    }
  }
  if (!remote.empty()) {
    showMessage(host.session(), Owner::petWindow, tr(Text::accountAddFailedTitle), remotePacksText(remote), mb::iconError);
  }
  // Other files dropped with packs are left alone; a drop of nothing but
  // other files is answered as the import answers a file of another kind.
  if (packs.empty()) {
    if (!paths.empty() && remote.empty()) {
      showMessage(host.session(), Owner::petWindow, tr(Text::accountAddFailedTitle), tr(Text::petsNotAPetPack), mb::iconError);
    }
    return;
  }
  if (runner_.busy()) {
    runner_.showBusy(host);
    return;
  }
  importPetPacks(host, packs);
}

void PlayerMode::queueOpenedPacks(std::vector<std::string> archives) {
  for (std::string& archive : archives) pendingPacks_.push_back(std::move(archive));
}

void PlayerMode::importPendingPacks(PetHost& host) {
  // A task may be installing or updating pets, and a box may be asking about
  // one: the packs wait for the next poll, as pair links wait in the queue.
  if (pendingPacks_.empty() || runner_.busy() || host.session().openModals() > 0) return;
  std::vector<std::string> packs = std::exchange(pendingPacks_, {});
  // Gone since it was opened (or never a file the user opened): there is
  // nothing to import.
  std::erase_if(packs, [](const std::string& archive) { return !namesPetPackFile(archive); });
  if (!packs.empty()) importPetPacks(host, packs);
}

void PlayerMode::importPetPacks(PetHost& host, const std::vector<std::string>& archives) {
  // Up to 512 MiB and 10,000 files: unpacked on the runner's thread, so
  // that the pet plays on and nothing else touches the library meanwhile.
  runner_.importPacks(host, archives);
}

void PlayerMode::packsImported(PetHost& host, OpenedPackImports imported) {
  if (imported.added.empty()) {
    if (!imported.failure.empty()) {
      showMessage(host.session(), Owner::petWindow, tr(Text::accountAddFailedTitle), imported.failure, mb::iconError);
    }
    return;
  }
  // Chosen by hand, as a pet picked from the menu: a running collection
  // ends, and a hidden pet comes back to show the new one.
  stopCollectionCarousel(host, false);
  std::vector<std::string> names;
  for (const petInfo& pet : imported.added) names.push_back(pet.name);
  activatePet(host, imported.added.back().id, SaveWarning::always,
              [&host, failure = std::move(imported.failure), names = std::move(names)](Error e) mutable {
                if (e) {
                  failure += (failure.empty() ? "" : "\n") + e.text();
                } else {
                  host.restoreFromHide();
                }
                showMessage(host.session(), Owner::petWindow, "Nimbet",
                            format(Text::playerPetsAdded, quotedPetNames(names)), mb::iconInformation);
                if (!failure.empty()) {
                  showMessage(host.session(), Owner::petWindow, tr(Text::accountAddFailedTitle), failure, mb::iconError);
                }
              });
}

}  // namespace nimbet
