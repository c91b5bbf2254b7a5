// Applying link task results on the window thread: what the user is told,
// what is installed, swapped and activated, and what is asked next.

#include <set>
#include <string>
#include <vector>

#include "account/prompts.h"
#include "base/diag.h"
#include "base/format.h"
#include "base/path.h"
#include "base/text.h"
#include "base/texts.h"
#include "link/link_state.h"
#include "link/staging.h"
#include "pets/pet_swap.h"
#include "platform/fs.h"
#include "player/link_runner.h"
#include "player/player_ids.h"
#include "player/player_mode.h"
#include "shell/pet_host.h"

namespace nimbet {

namespace {

void inform(PetHost& host, std::string_view title, std::string_view text) {
  showMessage(host.session(), Owner::petWindow, title, text, mb::iconInformation);
}

void fail(PetHost& host, std::string_view title, std::string_view text) {
  showMessage(host.session(), Owner::petWindow, title, text, mb::iconError);
}

std::string joinLines(const std::vector<std::string>& lines) {
  std::string joined;
  for (const std::string& line : lines) {
    if (!joined.empty()) joined += '\n';
    joined += line;
  }
  return joined;
}

std::set<std::string, std::less<>> linkedAccountPetIDs(const PlayerPaths& paths) {
  std::set<std::string, std::less<>> ids;
  for (const petLinkState& link : linkedPetStates(paths.dataDir, paths.petsDir)) ids.insert(link.PetID);
  return ids;
}

}  // namespace

void LinkRunner::applyPairResult(PetHost& host, const pairTaskResult& result) {
  if (!result.failure.empty()) {
    fail(host, tr(Text::accountPairFailedTitle), result.failure);
    return;
  }
  pairedCodes_.insert(result.pairedCode);
  inform(host, tr(Text::playerPairedTitle), format(Text::playerPaired, result.pets.size()));
}

void LinkRunner::applyPetList(PetHost& host, const petListTaskResult& result) {
  if (result.cancelled) return;
  if (!result.failure.empty()) {
    fail(host, tr(Text::playerPetListFailed), result.failure);
    if (result.unpaired) followUp_ = [this, &host] { connectAccount(host); };
    return;
  }
  const std::vector<accountPetChoice> rows =
      accountPetChoices(result.pets, linkedPetStates(paths_.dataDir, paths_.petsDir));
  if (rows.empty()) {
    inform(host, tr(Text::accountAddFromAccountTitle), tr(Text::accountNoPetsInAccount));
    return;
  }
  const int chosen = promptForPetChoice(host.session(), Owner::petWindow, rows);
  if (chosen < 0) return;
  const accountPetChoice& row = rows[static_cast<std::size_t>(chosen)];
  if (row.installed) {
    inform(host, tr(Text::accountAddFromAccountTitle), format(Text::playerPetAlreadyInstalled, row.pet.Name));
    return;
  }
  followUp_ = [this, &host, pet = row.pet] { startInstallTask(host, {pet}); };
}

void LinkRunner::applyInstalledPets(PetHost& host, const installTaskResult& result) {
  std::optional<accountCollection> collection = std::exchange(pendingCollection_, std::nullopt);
  // Cancelled: the task took its pets out again, and a collection waiting
  // for them does not start.
  if (result.cancelled) return;
  std::vector<std::string> added;
  std::vector<std::string> ids;
  for (const installedAccountPet& installed : result.installs) {
    if (installed.recorded) added.push_back(installed.name);
    ids.push_back(installed.id);
  }
  player_.activateEach(host, std::move(ids),
                       [this, &host, failure = result.failure, added = std::move(added),
                        collection = std::move(collection)](const Error& activation) {
                         const std::string text = failure.empty() && activation ? activation.text() : failure;
                         if (!added.empty()) {
                           inform(host, "Nimbet", format(Text::playerPetsAdded, quotedPetNames(added)));
                         }
                         if (!text.empty()) fail(host, tr(Text::accountAddFailedTitle), text);
                         if (collection) player_.startCollectionCarousel(host, *collection);
                       });
}

void LinkRunner::applyStagedUpdates(PetHost& host, const syncTaskResult& result) {
  if (result.cancelled) return;  // nothing staged is left, nothing changed
  std::string localFailure;
  std::vector<std::string> updated;
  bool activeUpdated = false;
  for (const stagedPetUpdate& update : result.updates) {
    const std::string& id = update.state.LocalDirID;
    if (Error e = swapPetDirectory(paths_.petsDir, id, update.stageDir)) {
      (void)removeTree(pathFromUtf8(update.stageDir));
      if (localFailure.empty()) localFailure = e.text();
      continue;
    }
    const std::string name = update.name.empty() ? localPetName(paths_.petsDir, id) : update.name;
    if (Error e = upsertLinkState(paths_.dataDir, update.state)) {
      // The new files are in place but the record still names the old ones:
      // not an update to announce.
      if (localFailure.empty()) localFailure = linkRecordFailureText(name, e);
    } else {
      updated.push_back(name);
    }
    if (id == host.activePetID()) activeUpdated = true;
  }
  cleanupLinkStaging(paths_.petsDir);

  // Nobody asked for an automatic check: a service or network that is down
  // is not worth a box (it is tried once more later, and promising a retry
  // is only honest with one armed). Anything else is the user's business.
  const bool quiet = !result.manual && result.unreachable;
  if (quiet) {
    diagnostic("自动检查宠物更新失败：" + result.failure);
    if (!recheckArmed_) {
      recheckArmed_ = true;
      (void)host.setTimer(timer::linkRecheck, timer::linkRecheckPeriodMs);
    }
  }
  auto report = [&host, result, quiet, localFailure, updated = std::move(updated)](const Error& activation) {
    const std::string local = localFailure.empty() && activation ? activation.text() : localFailure;
    if (!updated.empty()) {
      inform(host, tr(Text::playerPetsUpdatedTitle), format(Text::playerPetsUpdated, quotedPetNames(updated)));
    }
    if (result.manual && !result.notices.empty()) {
      inform(host, tr(Text::playerUpdatesStoppedTitle), joinLines(result.notices));
    }
    const std::string& failure = !quiet && !result.failure.empty() ? result.failure : local;
    if (!failure.empty()) {
      fail(host, tr(Text::playerUpdateFailed), failure);
    } else if (result.manual && updated.empty() && result.notices.empty()) {
      inform(host, tr(Text::playerCheckUpdatesTitle), format(Text::playerPetsUpToDate, result.upToDate));
    }
  };
  // The pet on screen plays its new frames.
  if (activeUpdated) {
    player_.activatePet(host, host.activePetID(), PlayerMode::SaveWarning::always, report);
  } else {
    report({});
  }
}

void LinkRunner::applyCollectionList(PetHost& host, const collectionsTaskResult& result) {
  if (result.cancelled) return;
  if (!result.failure.empty()) {
    fail(host, tr(Text::playerCollectionsFailed), result.failure);
    if (result.unpaired) followUp_ = [this, &host] { connectAccount(host); };
    return;
  }
  std::vector<accountCollectionChoice> rows;
  for (const accountCollection& collection : result.collections) {
    if (collection.Items.empty()) continue;
    rows.push_back({collection, format(Text::playerCollectionChoice, displayText(collection.Title, kShownNameLimit),
                                     collection.Items.size())});
  }
  if (rows.empty()) {
    inform(host, tr(Text::accountCollectionTitle), tr(Text::playerNoCollections));
    return;
  }
  const int chosen = promptForCollectionChoice(host.session(), Owner::petWindow, rows);
  if (chosen < 0) return;
  const accountCollection& collection = rows[static_cast<std::size_t>(chosen)].collection;

  const std::set<std::string, std::less<>> installed = linkedAccountPetIDs(paths_);
  std::vector<accountPet> missing;
  for (const accountCollectionItem& item : collection.Items) {
    if (installed.contains(item.ID)) continue;
    accountPet pet;
    pet.ID = item.ID;
    pet.Name = item.Name;
    missing.push_back(std::move(pet));
  }
  if (missing.empty()) {
    followUp_ = [this, &host, collection] { player_.startCollectionCarousel(host, collection); };
    return;
  }
  pendingCollection_ = collection;
  followUp_ = [this, &host, missing = std::move(missing)] { startInstallTask(host, missing); };
}

}  // namespace nimbet
