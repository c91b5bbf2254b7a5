#pragma once
// Pet packs the user opened: dropped on the pet, or opened in Explorer and
// handed to the player on its command line or through the spool. They are
// imported into the library beside the account's pets. On the link runner's
// thread, or at start-up before the window exists (one import at a time).

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/progress.h"
#include "pets/pet_info.h"
#include "platform/session.h"

namespace nimbet {

struct OpenedPackImports {
  std::vector<petInfo> added;  // the pets installed or replaced, in the packs' order
  // For the user, empty when every pack was imported: the import's own text
  // when one pack failed; with several failures one line per failed pack,
  // "<file name>：<text>" (the name made fit for a box, see displayText).
  std::string failure;
  // The import was cancelled: no pack was added (nothing to tell).
  bool cancelled = false;
};

// Imports the packs in order (a path given twice once), each with
// importPetPack and `preferredID` to break a tie. A pack replaces a pet of
// the same character installed by hand only when `confirmReplace` says so
// (the user is asked), never an account pet: the link recorded for that pet
// would describe files it no longer has, and its next update would be built
// on them. A pack that does not replace comes in beside the pet. The
// archives are left where they are. Each pack is an item of `progress`.
// Once `within` (if given) is done, the import stops: the packs added as new
// pets are taken out again and the result says it was cancelled.
using ConfirmReplace = std::function<bool(const petInfo& installed, std::string_view archive)>;
OpenedPackImports importOpenedPacks(std::string_view dataDir, std::string_view petsDir,
                                    const std::vector<std::string>& archives, std::string_view preferredID,
                                    const ConfirmReplace& confirmReplace, const ContextPtr& within = nullptr,
                                    Progress* progress = nullptr);

// Asks whether the pack may replace the pet installed by hand, naming both
// (Yes/No, warning icon).
bool askReplaceInstalledPet(Session& session, Owner owner, const petInfo& installed, std::string_view archive);

}  // namespace nimbet
