/*
 * Performs the account operations against the link service: pairing, listing pets and collections,
 * downloading and verifying an archive, checking a linked pet for an update and staging it, and
 * importing a download while recording its link. pairedClient builds a client from the stored
 * credential and the paired base that pairDevice writes. The list and download calls go through
 * pairedClient, while syncLinkedPet uses each pet's recorded server instead. Every request gets a
 * deadline derived from `within`: one minute for requests and thirty minutes for transfers.
 */
#include "account/operations.h"

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "account/credential_store.h"
#include "account/prompts.h"
#include "base/context.h"
#include "base/format.h"
#include "base/path.h"
#include "base/text.h"
#include "base/texts.h"
#include "link/pack_download.h"
#include "link/pack_hash.h"
#include "link/pet_index.h"
#include "link/server_base.h"
#include "link/staging.h"
#include "pets/manifest.h"
#include "pets/pack_import.h"
#include "platform/files.h"
#include "platform/fs.h"

namespace nimbet {

namespace {

using std::chrono::minutes;
using std::chrono::seconds;

constexpr seconds kRequestDeadline{60};
constexpr minutes kTransferDeadline{30};

// The deadline is derived from `within`, so a cancel still ends the request early.
ContextPtr deadline(const ContextPtr& within, std::chrono::nanoseconds d) { return Context::withTimeout(within, d); }

// The comparison ignores ASCII case, so hex hashes written in upper and lower case compare equal.
bool sameHash(std::string_view a, std::string_view b) { return equalFoldAscii(a, b); }

// A new, empty, closed file "pet-download-<random>.petpack" in the folder.
Result<std::string> newDownloadFile(std::string_view dataDir) {
  // Loops until a fresh name is created. A creation failure is returned unless a file of that name
  // already exists, in which case a new random name is tried.
  for (;;) {
    const std::filesystem::path path =
        pathFromUtf8(dataDir) / pathFromUtf8("pet-download-" + randomDecimal() + ".petpack");
    Result<FilePtr> file = createNewFile(path);
    if (file.ok()) {
      FilePtr f = std::move(file).value();
      // Only the name is returned. The file is closed here and written later by the download.
      if (Error e = closeFile(f, path)) return e;
      return utf8Path(path);
    }
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return file.error();  // not a name clash
  }
}

}  // namespace

// This is the same code the service sends for an unpaired device, so callers handle both alike.
Error notPairedError() { return Error::api(ApiError{403, "device_unpaired"}); }

Result<linkClient> pairedClient(DataProtection& protection, std::string_view dataDir) {
  storedCredential credential = NIMBET_TRY(readDeviceCredential(protection, dataDir));
  const std::string base = readLinkStateFile(dataDir).PairedServerBase;
  // The device counts as not paired unless a base is recorded and the stored credential was issued
  // by that same base.
  if (base.empty() || !credential.issuedBy(base)) return notPairedError();
  return newLinkClient(base, std::move(credential.device));
}

Result<std::vector<accountPet>> pairDevice(DataProtection& protection, std::string_view dataDir, std::string_view code,
                                           const ContextPtr& within) {
  // A credential that cannot be read is kept as it is: pairing afresh would
  // replace it while it may still be the one the service knows.
  const storedCredential stored = NIMBET_TRY(readDeviceCredential(protection, dataDir));
  // This client starts with no credential and serves first to learn the configured base.
  linkClient client = NIMBET_TRY(newLinkClient(configuredServerBase(), deviceCredential{}));
  // Only the server that issued the credential sees it; another one pairs
  // this computer afresh.
  const bool present = stored.issuedBy(client.base());
  if (present) client = NIMBET_TRY(newLinkClient(client.base(), stored.device));
  Result<pairResponse> response = client.pair(deadline(within, kRequestDeadline), code, present);
  if (!response.ok() && present && response.error().apiError() != nullptr &&
      response.error().apiError()->code == "device_invalid") {
    // The service no longer knows this credential: pair afresh, once.
    clearDeviceCredential(dataDir);
    client = NIMBET_TRY(newLinkClient(client.base(), deviceCredential{}));
    // The second attempt sends no credential, so the service issues a new one.
    response = client.pair(deadline(within, kRequestDeadline), code, false);
  }
  if (!response.ok()) return response.error();
  const deviceCredential& issued = response->Device;
  // A new secret is saved together with the issuing base. Without a secret, the service must have
  // answered with the credential already stored; otherwise nothing is left to authenticate with.
  if (!issued.Secret.empty()) {
    if (Error e = saveDeviceCredential(protection, dataDir, issued.ID, issued.Secret, client.base())) return e;
  } else if (!present || issued.ID != stored.device.ID) {
    return Error::plain(Text::accountNoCredentialIssued);
  }
  // The paired base is written only after the credential is saved, and pairedClient requires the
  // two to match.
  if (Error e = setPairedServerBase(dataDir, client.base())) return e;
  return std::move(response->Pets);
}

Result<std::vector<accountPet>> fetchAccountPets(DataProtection& protection, std::string_view dataDir,
                                                 const ContextPtr& within) {
  const linkClient client = NIMBET_TRY(pairedClient(protection, dataDir));
  return client.fetchPets(deadline(within, kRequestDeadline));
}

Result<std::vector<accountCollection>> fetchAccountCollections(DataProtection& protection, std::string_view dataDir,
                                                               const ContextPtr& within) {
  const linkClient client = NIMBET_TRY(pairedClient(protection, dataDir));
  return client.fetchCollections(deadline(within, kRequestDeadline));
}

std::string shownPetName(std::string_view name) { return displayText(petDisplayName(name), kShownNameLimit); }

Result<downloadedPet> downloadAccountPet(DataProtection& protection, std::string_view dataDir, const accountPet& pet,
                                         const ContextPtr& within, Progress* progress) {
  const linkClient client = NIMBET_TRY(pairedClient(protection, dataDir));
  if (progress != nullptr) {
    // A size of -1 marks an unknown total when the service declared no positive size.
    progress->begin(format(Text::accountDownloading, shownPetName(pet.Name)), pet.SizeBytes > 0 ? pet.SizeBytes : -1);
  }
  const std::string archive = NIMBET_TRY(newDownloadFile(dataDir));
  // After the file exists, every failure path deletes it, so no partial archive remains.
  auto fail = [&](Error e) -> Error {
    std::error_code ignored;
    std::filesystem::remove(pathFromUtf8(archive), ignored);
    return e;
  };
  Result<std::string> declared =
      client.downloadArchive(deadline(within, kTransferDeadline), pet.ID, archive, progress);
  if (!declared.ok()) return fail(declared.error());
  if (progress != nullptr) progress->begin(format(Text::accountVerifying, shownPetName(pet.Name)), -1);
  Result<petPackContents> contents = hashPetPackContents(archive, within, progress);
  if (!contents.ok()) return fail(contents.error());
  // An empty declared hash skips the comparison. The computed hash is recorded either way.
  if (!declared->empty() && !sameHash(declared.value(), contents->ContentHash)) {
    return fail(Error::plain(Text::accountDownloadCorrupt));
  }
  downloadedPet out;
  out.archivePath = archive;
  out.name = std::string(trimSpace(pet.Name));
  out.state.PetID = pet.ID;
  out.state.ServerBase = client.base();
  out.state.ContentHash = contents->ContentHash;
  out.state.Files = std::move(contents->Files);
  return out;
}

Result<std::optional<stagedPetUpdate>> syncLinkedPet(DataProtection& protection, std::string_view dataDir,
                                                     std::string_view petsDir, const petLinkState& installed,
                                                     const ContextPtr& within, Progress* progress) {
  // Each pet is asked for where it came from, but the credential is shown
  // only to the server that issued it.
  storedCredential credential = NIMBET_TRY(readDeviceCredential(protection, dataDir));
  // No valid credential, or one with no issuer, is reported as not paired.
  if (!credential.valid() || credential.issuer.empty()) return notPairedError();
  // A pet from another server is not checked, so the credential is never sent to a server that did
  // not issue it.
  if (!credential.issuedBy(installed.ServerBase)) {
    return Error::plain(Text::accountPetFromOtherServer);
  }
  const linkClient client = NIMBET_TRY(newLinkClient(installed.ServerBase, std::move(credential.device)));
  fetchedIndex index =
      NIMBET_TRY(client.fetchIndex(deadline(within, kRequestDeadline), installed.PetID, installed.ContentHash));
  // The pet is up to date when the server says it is not modified, or when the index hash equals
  // the recorded one ignoring case.
  if (index.NotModified || (index.Index && sameHash(index.Index->ContentHash, installed.ContentHash))) {
    return std::optional<stagedPetUpdate>();
  }
  if (!index.Index) return Error::plain(Text::accountIndexMissing);
  const std::string stageDir = NIMBET_TRY(createLinkStagingDir(petsDir));
  // Every failure after this point removes the staging folder.
  auto fail = [&](Error e) -> Error {
    (void)removeTree(pathFromUtf8(stageDir));
    return e;
  };
  const std::string installedDir = utf8Path(pathFromUtf8(petsDir) / pathFromUtf8(installed.LocalDirID));
  petUpdatePlan plan = planPetUpdate(installed.Files, index.Index->Files);
  if (progress != nullptr) {
    progress->begin(format(Text::accountUpdating, shownPetName(index.Index->Name)), -1, ProgressUnit::files);
  }
  if (Error e = stagePetUpdate(deadline(within, kTransferDeadline), client, installed.PetID, installedDir, stageDir,
                               plan.Reuse, std::move(plan.Download), progress)) {
    return fail(e);
  }
  // The staged folder must form a valid pet before it is offered as an update.
  if (Result<petManifest> valid = validatePetDirectory(stageDir); !valid.ok()) return fail(valid.error());
  stagedPetUpdate out;
  out.state = installed;
  // The hash is stored in lower case, while sameHash ignores case anyway.
  out.state.ContentHash = lowerAscii(index.Index->ContentHash);
  out.state.Files = std::move(index.Files);
  out.stageDir = stageDir;
  out.name = std::string(trimSpace(index.Index->Name));
  return std::optional<stagedPetUpdate>(std::move(out));
}

Result<petInfo> installDownloadedPet(std::string_view dataDir, std::string_view petsDir, const downloadedPet& download,
                                     std::string_view preferredID, Error& recordFailure, const ContextPtr& within,
                                     Progress* progress) {
  // These are the library folders linked to this same account pet. Only one of them may be
  // replaced, so a new download updates its own pet and never one installed by hand.
  std::vector<std::string> sameAccountPet;
  for (const petLinkState& link : readLinkStateFile(dataDir).Pets) {
    if (link.PetID == download.state.PetID) sameAccountPet.push_back(link.LocalDirID);
  }
  const auto mayReplace = [&](const petInfo& pet) {
    return std::find(sameAccountPet.begin(), sameAccountPet.end(), pet.id) != sameAccountPet.end();
  };
  if (progress != nullptr) {
    progress->begin(format(Text::accountInstalling, shownPetName(download.name)), -1);
  }
  // No confirmation callback is passed, so a pet outside that list is never replaced and the pack
  // is imported beside it.
  Result<petInfo> installed = importPetPack(download.archivePath, petsDir, preferredID, mayReplace, {}, within, progress);
  std::error_code ignored;
  // The archive is deleted whether the import succeeded or not.
  std::filesystem::remove(pathFromUtf8(download.archivePath), ignored);
  if (!installed.ok()) return installed;
  petLinkState state = download.state;
  state.LocalDirID = installed->id;
  // A failed record does not undo the install. The pet stays, and the error reaches the caller
  // through recordFailure.
  recordFailure = upsertLinkState(dataDir, state);
  return installed;
}

std::string linkRecordFailureText(std::string_view name, const Error& error) {
  return format(Text::accountRecordNotSaved, displayText(name, kShownNameLimit), error.text());
}

std::string localPetName(std::string_view petsDir, std::string_view id) {
  Result<petManifest> manifest = readManifest(utf8Path(pathFromUtf8(petsDir) / pathFromUtf8(id)));
  // Falls back to the folder id when the manifest cannot be read or its name is blank.
  if (!manifest.ok() || trimSpace(manifest->Name).empty()) return std::string(id);
  return std::string(trimSpace(manifest->Name));
}

}  // namespace nimbet
