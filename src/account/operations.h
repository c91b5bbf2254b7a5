#pragma once
// The blocking steps of the account link: pairing this computer with a pair
// code, listing the account's pets and collections, downloading and
// verifying one pet archive, and checking one installed account pet for a
// new version and staging it. Plain functions of the data folder (and the
// pets folder): they never touch the pet window, so the link tasks run them
// in the background, one at a time.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/progress.h"
#include "link/client.h"
#include "link/link_state.h"
#include "link/wire_formats.h"
#include "pets/pet_info.h"
#include "platform/data_protection.h"

namespace nimbet {

// A verified archive ready to import. Whoever receives it deletes the file.
struct downloadedPet {
  std::string archivePath;  // "pet-download-*.petpack" in the data folder
  petLinkState state;       // to record once installed (LocalDirID still empty)
  std::string name;         // the account pet's name, trimmed; may be empty
};

// A new version of an installed pet, complete in a staging folder.
struct stagedPetUpdate {
  petLinkState state;  // to record after the swap
  std::string stageDir;
  std::string name;  // the index's name, trimmed; may be empty
};

// The service's "device_unpaired" answer, made here when the data for an
// authenticated request is missing, so that it is handled like the service's.
Error notPairedError();

// A client for the paired server base with the credential it issued;
// "device_unpaired" when there is none, a read error when device.bin cannot
// be read.
Result<linkClient> pairedClient(DataProtection& protection, std::string_view dataDir);

// Every exchange below ends early, as a cancelled request, once `within` is
// done: the link tasks cancel theirs when the program exits.

// Pairs with the code at the configured server base, keeping the stored
// credential where the service still accepts it and replacing one it calls
// invalid (once). A credential another server issued is not shown: this
// computer pairs afresh. Fails, changing nothing, when device.bin cannot be
// read. Gives the account's pets.
Result<std::vector<accountPet>> pairDevice(DataProtection& protection, std::string_view dataDir, std::string_view code,
                                           const ContextPtr& within = Context::background());

Result<std::vector<accountPet>> fetchAccountPets(DataProtection& protection, std::string_view dataDir,
                                                 const ContextPtr& within = Context::background());
Result<std::vector<accountCollection>> fetchAccountCollections(DataProtection& protection, std::string_view dataDir,
                                                               const ContextPtr& within = Context::background());

// Downloads the pet's archive and checks it against the hash the service
// declared ("下载内容校验失败，请稍后重试"). No file is left on failure (a
// cancelled download included). Reports each step and the bytes read to
// `progress`.
Result<downloadedPet> downloadAccountPet(DataProtection& protection, std::string_view dataDir, const accountPet& pet,
                                         const ContextPtr& within = Context::background(),
                                         Progress* progress = nullptr);

// Checks one installed account pet at the server base recorded for it:
// nothing when it is up to date, else its new version staged and checked as
// a pet. A failed update leaves no staging folder. The credential is not
// sent to a server other than the one that issued it: a pet recorded for
// another server fails with "这只宠物来自另一个账号服务器，请重新从账号添加".
// The files fetched for an update are reported to `progress`.
Result<std::optional<stagedPetUpdate>> syncLinkedPet(DataProtection& protection, std::string_view dataDir,
                                                     std::string_view petsDir, const petLinkState& installed,
                                                     const ContextPtr& within = Context::background(),
                                                     Progress* progress = nullptr);

// Imports a downloaded archive into the library and records the pet's link.
// A record that cannot be written leaves the pet installed: the import is
// the result, and the record's failure ("无法保存账号记录：…") goes into
// `recordFailure` for the user to be told.
// The archive is deleted whatever the outcome. An account pet replaces only
// the installed pet linked to that very account pet; a pet of the same
// character installed by hand or linked to another account pet stays, and
// the new one comes in beside it. The unpacking is reported to `progress`
// and stops, cancelled, once `within` is done (nothing installed). On the
// link task's thread, or start-up.
Result<petInfo> installDownloadedPet(std::string_view dataDir, std::string_view petsDir, const downloadedPet& download,
                                     std::string_view preferredID, Error& recordFailure,
                                     const ContextPtr& within = nullptr, Progress* progress = nullptr);

// The name of an account pet as progress and boxes show it.
std::string shownPetName(std::string_view name);

// The text of a link record that could not be written for an installed or
// updated pet, `name` as a box shows it.
std::string linkRecordFailureText(std::string_view name, const Error& error);

// The name of a library pet for messages: its manifest's name, or its
// folder id when there is none.
std::string localPetName(std::string_view petsDir, std::string_view id);

}  // namespace nimbet
