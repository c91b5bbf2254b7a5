/*
 * Imports pet packs the user opened and asks whether a pack may replace a pet installed by hand.
 * importOpenedPacks reads the link-state file once to learn which library folders belong to
 * account pets. It then passes each distinct archive to importPetPack with two predicates: one
 * forbids replacing account pets, the other defers to confirmReplace. Failures are collected per
 * file name and merged into one message at the end, and a cancel removes the pets that came in as
 * new.
 */
#include "account/opened_packs.h"

#include <set>
#include <utility>

#include "account/prompts.h"
#include "base/format.h"
#include "base/path.h"
#include "base/text.h"
#include "base/texts.h"
#include "link/link_state.h"
#include "pets/pack_import.h"
#include "platform/fs.h"

namespace nimbet {

namespace {

// Both '/' and '\\' count as separators. For example, "C:\\in\\a.petpack" gives "a.petpack", and a
// path with no separator comes back whole.
std::string_view fileName(std::string_view path) {
  const std::size_t sep = path.find_last_of("/\\");
  return sep == std::string_view::npos ? path : path.substr(sep + 1);
}

}  // namespace

OpenedPackImports importOpenedPacks(std::string_view dataDir, std::string_view petsDir,
                                    const std::vector<std::string>& archives, std::string_view preferredID,
                                    const ConfirmReplace& confirmReplace, const ContextPtr& within,
                                    Progress* progress) {
  std::set<std::string, std::less<>> accountPets;
  for (const petLinkState& link : readLinkStateFile(dataDir).Pets) accountPets.insert(link.LocalDirID);

  OpenedPackImports result;
  std::vector<std::pair<std::string_view, std::string>> failures;  // file name, text
  // These are views into `archives`, which outlive the loop. A repeated path is skipped with no
  // progress item and no error.
  std::set<std::string_view> seen;
  const int count = static_cast<int>(archives.size());
  for (int i = 0; i < count; ++i) {
    const std::string& archive = archives[static_cast<std::size_t>(i)];
    // `within` may be null, and then the import is never cancelled.
    if (within && within->done()) break;
    if (!seen.insert(archive).second) continue;
    if (progress != nullptr) {
      // The item number is the path's position in `archives`, so skipped duplicates leave gaps in
      // the count.
      progress->setItem(i + 1, count);
      progress->begin(format(Text::accountAddingPack, displayText(fileName(archive), kShownNameLimit)), -1);
    }
    const auto mayReplace = [&](const petInfo& pet) { return !accountPets.contains(pet.id); };
    // A missing confirmReplace counts as a refusal.
    const auto userSaysSo = [&](const petInfo& pet) { return confirmReplace && confirmReplace(pet, archive); };
    Result<petInfo> imported = importPetPack(archive, petsDir, preferredID, mayReplace, userSaysSo, within, progress);
    if (imported.ok()) {
      result.added.push_back(std::move(imported).value());
    } else {
      // The file name is kept as a view into the archive string, which `archives` keeps alive
      // until the message is built.
      failures.emplace_back(fileName(archive), imported.error().text());
    }
  }
  if (within && within->done()) {
    // Cancelled: the packs added as new pets go again. A pet that a pack
    // replaced keeps its new files: its old ones are gone.
    for (const petInfo& pet : result.added) {
      // Only pets that came in as new are removed, and replaced pets keep their new files.
      if (!pet.wasUpdate) (void)removeTree(pathFromUtf8(pet.dir));
    }
    OpenedPackImports cancelled;
    cancelled.cancelled = true;
    return cancelled;
  }
  // With exactly one failure the import's own text is shown as it is. With two or more, each
  // becomes its own "<name>：<text>" line, joined by newlines. No failures leave failure empty.
  if (failures.size() == 1) {
    result.failure = failures.front().second;
  } else {
    for (const auto& [name, text] : failures) {
      if (!result.failure.empty()) result.failure += '\n';
      result.failure += format(Text::accountPackFailure, displayText(name, kShownNameLimit), text);
    }
  }
  return result;
}

bool askReplaceInstalledPet(Session& session, Owner owner, const petInfo& installed, std::string_view archive) {
  const std::string text =
      format(Text::accountReplaceQuestion, displayText(fileName(archive), kShownNameLimit),
             displayText(installed.name, kShownNameLimit), displayText(installed.name, kShownNameLimit));
  // Any answer other than Yes is a refusal.
  return showMessage(session, owner, tr(Text::accountReplaceTitle), text, mb::yesNoWarning) == mb::idYes;
}

}  // namespace nimbet
