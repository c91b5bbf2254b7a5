#pragma once
// The background halves of the link tasks: each runs the blocking account
// operations for one request and gathers everything the window thread needs
// to apply it into a result of its own. They touch only their arguments and the data
// folder's files (the credential, the link-state file, downloads and staging
// folders), so they run on any thread, one at a time.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "account/operations.h"
#include "base/context.h"
#include "base/error.h"
#include "base/progress.h"
#include "link/link_state.h"
#include "link/wire_formats.h"
#include "platform/data_protection.h"

namespace nimbet {

// An account pet the install task has put into the library.
struct installedAccountPet {
  std::string id;    // its library folder
  std::string name;  // the account's name for it, else the manifest's
  // Its link record was written (else the failure says why, and it is not
  // announced as added: its updates would not be found).
  bool recorded = true;
};

// What every task's result says of its first failure.
struct linkTaskFailure {
  // The user message of the first failure that is not a notice; empty when
  // none.
  std::string failure;
  // That failure is that the service could not be reached (no network, no
  // answer in time, a 5xx answer): the one failure an automatic check keeps
  // to itself.
  bool unreachable = false;
  // The user cancelled (or the program ended): nothing the task did is
  // left, and there is nothing to tell.
  bool cancelled = false;
};

// Pairing with each code in turn until one succeeds.
struct pairTaskResult : linkTaskFailure {
  std::vector<accountPet> pets;  // the account's pets
  std::string pairedCode;        // the code that paired; empty when none did
};

// The account's pets, or its collections; `unpaired` when the service found
// the device invalid or not paired (it is forgotten as the answer says).
struct petListTaskResult : linkTaskFailure {
  std::vector<accountPet> pets;
  bool unpaired = false;
};
struct collectionsTaskResult : linkTaskFailure {
  std::vector<accountCollection> collections;
  bool unpaired = false;
};

// Downloading pets to install.
struct installTaskResult : linkTaskFailure {
  std::vector<installedAccountPet> installs;  // in request order
};

// Checking the installed account pets for updates.
struct syncTaskResult : linkTaskFailure {
  // False only for a check the user did not ask for.
  bool manual = true;
  std::vector<stagedPetUpdate> updates;
  int upToDate = 0;
  // Distinct notices, in order of first appearance.
  std::vector<std::string> notices;
};

pairTaskResult pairTask(DataProtection& protection, std::string_view dataDir, const std::vector<std::string>& codes,
                        const ContextPtr& within);
petListTaskResult petListTask(DataProtection& protection, std::string_view dataDir, const ContextPtr& within);
// Downloads, verifies and imports each pet in turn, so that one archive at
// most is on the disk at a time; refuses at once when the pets would not
// leave the disk room to spare (diskRoomFor). `preferredID` breaks ties of
// the import. Each pet is an item of `progress`. Cancelled (once `within`
// is done), it takes out again the pets it had added, with their link
// records, so that the library and the link state are as they were.
installTaskResult installTask(DataProtection& protection, std::string_view dataDir, std::string_view petsDir,
                              std::string_view preferredID, const std::vector<accountPet>& pets,
                              const ContextPtr& within, Progress* progress = nullptr);

// Whether a volume with `available` bytes free has room for the pets: their
// declared archive sizes, once more the largest (its archive and its
// unpacked files exist at once) and a margin of 256 MiB the rest of the
// system keeps. "磁盘空间不足…" when not.
Error diskRoomFor(std::uintmax_t available, const std::vector<accountPet>& pets);
// Checks each pet in turn (an item of `progress`). Cancelled, it deletes
// the updates it had staged and reports none.
syncTaskResult syncTask(DataProtection& protection, std::string_view dataDir, std::string_view petsDir, bool manual,
                        const std::vector<petLinkState>& installed, const ContextPtr& within,
                        Progress* progress = nullptr);
collectionsTaskResult collectionsTask(DataProtection& protection, std::string_view dataDir, const ContextPtr& within);

// Sorts one failure of an update check: a pet the account no longer owns
// and a credential the service rejects become notices (the credential or
// the pairing is forgotten as the answer says); anything else is the
// check's failure unless an earlier one is.
void recordSyncFailure(syncTaskResult& result, const Error& error, const petLinkState& link, std::string_view dataDir,
                       std::string_view petsDir);

}  // namespace nimbet
