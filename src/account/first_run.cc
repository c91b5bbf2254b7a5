/*
 * Installs a first pet at startup. Each pair code is paired in turn, the account's pets are
 * offered for a choice, and the chosen one is downloaded under a progress window. Any failure is
 * shown and the next code is tried; the first pet installed ends the search with its id. If no
 * code yields a pet, the player is told so and asked for codes one at a time until one installs or
 * the prompt comes back empty.
 */
#include "account/first_run.h"

#include "account/link_tasks.h"
#include "account/task_progress.h"
#include "base/format.h"
#include "base/texts.h"

#include "account/operations.h"
#include "account/prompts.h"
#include "library/web_site.h"
#include "link/link_errors.h"
#include "link/link_state.h"

namespace nimbet {

namespace {

// Messages here have no owner window, since no window of the player is assumed.
void failure(Session& session, std::string_view title, std::string_view text) {
  showMessage(session, Owner::none, title, text, mb::iconError);
}

}  // namespace

std::optional<std::string> pairAndInstallAtStartup(Session& session, std::string_view dataDir, std::string_view petsDir,
                                                   std::string_view preferredID,
                                                   const std::vector<std::string>& pairCodes,
                                                   std::vector<std::string>& pairedCodes) {
  DataProtection& protection = session.dataProtection();
  for (const std::string& code : pairCodes) {
    Result<std::vector<accountPet>> pets = pairDevice(protection, dataDir, code);
    if (!pets.ok()) {
      failure(session, tr(Text::accountPairFailedTitle), linkErrorMessage(pets.error()));
      continue;
    }
    // A code counts as paired as soon as pairing succeeds, even if no pet is then installed from
    // it.
    pairedCodes.push_back(code);
    const std::vector<accountPetChoice> rows = accountPetChoices(pets.value(), linkedPetStates(dataDir, petsDir));
    if (rows.empty()) {
      showMessage(session, Owner::none, tr(Text::accountAddFromAccountTitle), tr(Text::accountNoPetsInAccount),
                  mb::iconInformation);
      continue;
    }
    const int chosen = promptForPetChoice(session, Owner::none, rows);
    // A negative index means no pet was chosen; otherwise it indexes `rows`.
    if (chosen < 0) continue;
    const accountPet& pet = rows[static_cast<std::size_t>(chosen)].pet;
    const installTaskResult result = runWithProgress<installTaskResult>(
        session, TaskProgress::Options::waitedFor(format(Text::accountDownloading, pet.Name)), [&](const ContextPtr& within, Progress* progress, const AskOnMainThread&) {
          return installTask(protection, dataDir, petsDir, preferredID, {pet}, within, progress);
        });
    // Cancelled, like a choice not made: the next code, or the prompt again.
    if (result.cancelled) continue;
    // No install with no cancel means the task failed outright, and its failure text says why.
    if (result.installs.empty()) {
      failure(session, tr(Text::accountAddFailedTitle), result.failure);
      continue;
    }
    // Installed, but its link record could not be written: said, not fatal.
    if (!result.failure.empty()) showMessage(session, Owner::none, "Nimbet", result.failure, mb::iconWarning);
    // Returning here leaves the remaining codes in `pairCodes` unpaired and out of `pairedCodes`.
    return result.installs.front().id;
  }
  return std::nullopt;
}

std::optional<std::string> installFirstPet(Session& session, std::string_view dataDir, std::string_view petsDir,
                                           std::string_view preferredID, const std::vector<std::string>& pairCodes,
                                           std::vector<std::string>& pairedCodes) {
  if (std::optional<std::string> id =
          pairAndInstallAtStartup(session, dataDir, petsDir, preferredID, pairCodes, pairedCodes)) {
    return id;
  }
  showMessage(session, Owner::none, tr(Text::accountNoPetYetTitle), noPetYetText(true), mb::iconInformation);
  for (;;) {
    const std::string code = promptForPairCode(session, Owner::none);
    // An empty code ends the loop with no pet; any other outcome asks again.
    if (code.empty()) return std::nullopt;
    if (std::optional<std::string> id =
            pairAndInstallAtStartup(session, dataDir, petsDir, preferredID, {code}, pairedCodes)) {
      return id;
    }
  }
}

}  // namespace nimbet
