// Starting link tasks, handing their results back, and what waits for the
// runner to be idle. The apply steps are in link_apply.cc.

#include "player/link_runner.h"

#include <algorithm>
#include <utility>

#include "account/credential_store.h"
#include "account/opened_packs.h"
#include "account/prompts.h"
#include "base/format.h"
#include "base/texts.h"
#include "link/link_state.h"
#include "player/player_ids.h"
#include "player/player_mode.h"
#include "shell/pet_host.h"

namespace nimbet {

LinkRunner::LinkRunner(PlayerMode& player, Desktop& desktop, Session& session, PlayerPaths paths, Threads threads)
    : player_(player),
      paths_(std::move(paths)),
      desktop_(desktop),
      work_(desktop, session, wm::linkTaskFinished, threads) {}

void LinkRunner::showProgress(PetHost& host, TaskProgress::Options shown) {
  progress_ = std::make_unique<TaskProgress>(
      host.session(), Owner::petWindow, std::move(shown), [this] { return desktop_.monotonicNanos(); },
      [&host](std::string_view tip) { host.setTrayTip(tip); }, [this] { work_.cancelJob(); });
  (void)host.setTimer(timer::progress, kProgressLookMs);
}

void LinkRunner::endProgress(PetHost& host) {
  host.killTimer(timer::progress);
  if (progress_ != nullptr) progress_->finish();
  progress_.reset();
}

void LinkRunner::lookAtProgress() {
  if (progress_ != nullptr) progress_->look();
}

void LinkRunner::closing(PetHost& host) {
  work_.cancelJob();
  endProgress(host);
}

using Shown = TaskProgress::Options;

void LinkRunner::prepareWork(PetHost& host) {
  work_.holdWhile = [&host] { return host.loadingPet(); };
  work_.onIdle = [this, &host] {
    if (FollowUp followUp = std::exchange(followUp_, {})) followUp();
    startNextLinkTask(host);
  };
}

void LinkRunner::importPacks(PetHost& host, std::vector<std::string> archives) {
  prepareWork(host);
  showProgress(host, Shown::mayBeQuick(std::string(tr(Text::playerAddingPacks))));
  Session& session = host.session();
  work_.start<OpenedPackImports>(
      [this, &session, paths = paths_, preferredID = host.activePetID(), archives = std::move(archives),
       progress = progress_->report()](const ContextPtr& within) {
        return importOpenedPacks(
            paths.dataDir, paths.petsDir, archives, preferredID,
            [this, &session, &within](const petInfo& installed, std::string_view archive) {
              return work_.askOnWindowThread(
                  [&session, installed, archive = std::string(archive)] {
                    return askReplaceInstalledPet(session, Owner::petWindow, installed, archive);
                  },
                  within);
            },
            within, progress.get());
      },
      [this, &host](OpenedPackImports imported) {
        endProgress(host);
        player_.packsImported(host, std::move(imported));
      },
      [](std::string text) {
        OpenedPackImports failed;
        failed.failure = format(Text::shellLoadNotStarted, text);
        return failed;
      });
}

void LinkRunner::showBusy(PetHost& host) {
  showMessage(host.session(), Owner::petWindow, "Nimbet", tr(Text::playerBusy), mb::iconInformation);
}

bool LinkRunner::pairedOrConnect(PetHost& host, std::string_view title, std::string_view notPairedText) {
  const Result<bool> paired = devicePaired(host.session().dataProtection(), paths_.dataDir);
  if (!paired.ok()) {
    showMessage(host.session(), Owner::petWindow, title, paired.error().text(), mb::iconError);
    return false;
  }
  if (paired.value()) return true;
  showMessage(host.session(), Owner::petWindow, title, notPairedText, mb::iconInformation);
  connectAccount(host);
  return false;
}

void LinkRunner::enqueuePairCodes(PetHost& host, std::vector<std::string> codes) {
  for (std::string& code : codes) {
    const bool known =
        pairedCodes_.contains(code) || std::find(pending_.begin(), pending_.end(), code) != pending_.end();
    if (!known) pending_.push_back(std::move(code));
  }
  if (busy() || pending_.empty()) return;
  startLinkPairTask(host, std::exchange(pending_, {}));
}

void LinkRunner::startLinkPairTask(PetHost& host, std::vector<std::string> codes) {
  if (codes.empty()) return;
  // A link can come from any web page: it does not move a computer that is
  // paired to another account without the user's word. (A code typed into
  // "连接账号" is that word.) A read failure is the pair task's to report.
  const Result<bool> paired = devicePaired(host.session().dataProtection(), paths_.dataDir);
  if (paired.ok() && paired.value()) {
    if (host.session().openModals() > 0) {
      // No question beneath another: the links wait for the next poll.
      pending_ = std::move(codes);
      return;
    }
    asking_ = true;  // nothing else starts while the question is open
    const int answer = showMessage(host.session(), Owner::petWindow, tr(Text::accountPairTitle),
                                   tr(Text::playerRelinkQuestion), mb::yesNoWarning);
    asking_ = false;
    if (answer != mb::idYes) {
      startNextLinkTask(host);
      return;
    }
  }
  startPairTask(host, std::move(codes));
}

void LinkRunner::startPairTask(PetHost& host, std::vector<std::string> codes) {
  if (codes.empty()) return;
  DataProtection& protection = host.session().dataProtection();
  // Pairing is one short exchange, and one cut half-way could leave the
  // service and this computer disagreeing: no cancel, the tray says it.
  Shown shown = Shown::waitedFor(std::string(tr(Text::playerLinking)));
  shown.window = false;
  startTask<pairTaskResult>(
      host, std::move(shown),
      [&protection, dataDir = paths_.dataDir, codes = std::move(codes)](const ContextPtr& within, Progress*) {
        return pairTask(protection, dataDir, codes, within);
      },
      &LinkRunner::applyPairResult);
}

void LinkRunner::startLinkSync(PetHost& host, bool manual) {
  if (busy()) {
    if (manual) {
      showBusy(host);
    } else {
      syncPending_ = true;
    }
    return;
  }
  std::vector<petLinkState> installed = linkedPetStates(paths_.dataDir, paths_.petsDir);
  if (installed.empty()) {
    if (manual)
      showMessage(host.session(), Owner::petWindow, tr(Text::playerCheckUpdatesTitle), tr(Text::playerNoAccountPets),
                  mb::iconInformation);
    return;
  }
  DataProtection& protection = host.session().dataProtection();
  syncTaskResult failed;
  failed.manual = manual;
  // Nobody asked for an automatic check: the tray says it runs, no window.
  Shown shown = Shown::waitedFor(std::string(tr(Text::accountCheckingUpdates)));
  shown.window = manual;
  startTask<syncTaskResult>(
      host, std::move(shown),
      [&protection, paths = paths_, manual, installed = std::move(installed)](const ContextPtr& within,
                                                                              Progress* progress) {
        return syncTask(protection, paths.dataDir, paths.petsDir, manual, installed, within, progress);
      },
      &LinkRunner::applyStagedUpdates, std::move(failed));
}

void LinkRunner::connectAccount(PetHost& host) {
  if (busy()) {
    showBusy(host);
    return;
  }
  // Busy while the prompt is open, so that codes from the spool and an
  // automatic check wait instead of starting beneath it.
  asking_ = true;
  const std::string code = promptForPairCode(host.session(), Owner::petWindow);
  asking_ = false;
  if (!code.empty()) {
    startPairTask(host, {code});
    return;
  }
  // Cancelled: a link the user clicked instead of typing has arrived
  // meanwhile and must not wait for some later task.
  startNextLinkTask(host);
}

void LinkRunner::addPetFromAccount(PetHost& host) {
  if (busy()) {
    showBusy(host);
    return;
  }
  if (!pairedOrConnect(host, tr(Text::accountAddFromAccountTitle), tr(Text::linkNotLinked))) return;
  DataProtection& protection = host.session().dataProtection();
  startTask<petListTaskResult>(
      host, Shown::mayBeQuick(std::string(tr(Text::playerGettingAccountPets))),
      [&protection, dataDir = paths_.dataDir](const ContextPtr& within, Progress*) {
        return petListTask(protection, dataDir, within);
      },
      &LinkRunner::applyPetList);
}

void LinkRunner::startCollectionsFromMenu(PetHost& host) {
  if (busy()) {
    showMessage(host.session(), Owner::petWindow, tr(Text::accountCollectionTitle), tr(Text::playerAccountBusy),
                mb::iconInformation);
    return;
  }
  if (!pairedOrConnect(host, tr(Text::accountCollectionTitle), tr(Text::playerLinkFirstSentence))) return;
  DataProtection& protection = host.session().dataProtection();
  startTask<collectionsTaskResult>(
      host, Shown::mayBeQuick(std::string(tr(Text::playerGettingCollections))),
      [&protection, dataDir = paths_.dataDir](const ContextPtr& within, Progress*) {
        return collectionsTask(protection, dataDir, within);
      },
      &LinkRunner::applyCollectionList);
}

void LinkRunner::startInstallTask(PetHost& host, std::vector<accountPet> pets) {
  if (pets.empty()) return;
  DataProtection& protection = host.session().dataProtection();
  const std::string first = format(Text::accountDownloading, shownPetName(pets.front().Name));
  startTask<installTaskResult>(
      host, Shown::waitedFor(first),
      [&protection, paths = paths_, preferredID = host.activePetID(), pets = std::move(pets)](
          const ContextPtr& within, Progress* progress) {
        return installTask(protection, paths.dataDir, paths.petsDir, preferredID, pets, within, progress);
      },
      &LinkRunner::applyInstalledPets);
}

void LinkRunner::startNextLinkTask(PetHost& host) {
  if (!busy() && !pending_.empty()) {
    std::vector<std::string> codes = std::exchange(pending_, {});
    std::erase_if(codes, [&](const std::string& code) { return pairedCodes_.contains(code); });
    startLinkPairTask(host, std::move(codes));
  }
  if (!busy() && syncPending_) {
    syncPending_ = false;
    startLinkSync(host, false);
  }
}

void LinkRunner::recheckLinkedPets(PetHost& host) {
  host.killTimer(timer::linkRecheck);
  startLinkSync(host, false);
}

}  // namespace nimbet
