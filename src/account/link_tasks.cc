/*
 * Runs the blocking account requests behind each link task and folds their outcomes into per-task
 * result structs. All tasks follow the same pattern: keepFirstFailure keeps only the first real
 * failure, and forgetRejectedDevice forgets a credential or pairing that the service turned down.
 * Once `within` is done, the result is reset to a bare cancelled one after undoing what the task
 * created, such as added pets or staged updates. listResult and unlessCancelled give the pet-list
 * and collections tasks a shared shape.
 */
#include "account/link_tasks.h"

#include <algorithm>
#include <filesystem>

#include "account/credential_store.h"
#include "account/prompts.h"
#include "base/format.h"
#include "base/path.h"
#include "pets/pack_limits.h"
#include "base/text.h"
#include "base/texts.h"
#include "link/link_errors.h"
#include "link/link_state.h"
#include "platform/fs.h"

namespace nimbet {

namespace {

// Returns null when the error carries no service answer, so callers can compare the code without
// checking apiError themselves.
const std::string* apiCode(const Error& error) {
  const ApiError* api = error.apiError();
  return api == nullptr ? nullptr : &api->code;
}

// The device is no longer known ("device_invalid": its credential goes) or
// no longer paired ("device_unpaired": the pairing goes, the credential
// stays). True when the error was one of them.
bool forgetRejectedDevice(const Error& error, std::string_view dataDir) {
  const std::string* code = apiCode(error);
  if (code == nullptr) return false;
  if (*code == "device_invalid") {
    clearDeviceCredential(dataDir);
    return true;
  }
  // An empty paired base is what pairedClient reads as "not paired". A failed write is ignored,
  // and the error still counts as handled.
  if (*code == "device_unpaired") {
    (void)setPairedServerBase(dataDir, "");
    return true;
  }
  return false;
}

// A list of the account (its pets, its collections); a device the service
// no longer accepts is forgotten and the result says so.
template <typename R, typename T>
R listResult(Result<std::vector<T>> list, std::vector<T> R::*field, std::string_view dataDir) {
  // The member pointer chooses which vector of R receives the list, so one body serves both
  // petListTaskResult::pets and collectionsTaskResult::collections.
  R result;
  if (list.ok()) {
    result.*field = std::move(list).value();
  } else {
    // On failure the list stays empty. unpaired is true only for device_invalid or
    // device_unpaired, and the stored credential or pairing has already been changed on disk by
    // then.
    result.unpaired = forgetRejectedDevice(list.error(), dataDir);
    result.failure = linkErrorMessage(list.error());
  }
  return result;
}

void keepFirstFailure(linkTaskFailure& result, const Error& error) {
  // Later failures never overwrite the first one or its unreachable flag. For example, a network
  // error followed by a 4xx leaves unreachable true and keeps the network message.
  if (!result.failure.empty()) return;
  result.failure = linkErrorMessage(error);
  // A service that answers 5xx is down for the moment, like one that does
  // not answer; a 4xx is an answer about this request.
  const ApiError* api = error.apiError();
  result.unreachable =
      error.is(ErrorKind::requestFailed) || error.is(ErrorKind::deadline) || (api != nullptr && api->status >= 500);
}

}  // namespace

pairTaskResult pairTask(DataProtection& protection, std::string_view dataDir, const std::vector<std::string>& codes,
                        const ContextPtr& within) {
  pairTaskResult result;
  for (const std::string& code : codes) {
    Result<std::vector<accountPet>> pets = pairDevice(protection, dataDir, code, within);
    if (pets.ok()) {
      result.pets = std::move(pets).value();
      // Codes are tried in order. The first code that pairs wins and wipes whatever failure
      // earlier codes left, so a result with pets never also reports a failure. With no codes at
      // all, the result is empty and has no failure.
      result.failure.clear();
      result.unreachable = false;
      result.pairedCode = code;
      break;
    }
    // A failing code does not stop the loop. If every code fails, the reported failure is the
    // first code's.
    keepFirstFailure(result, pets.error());
  }
  return result;
}

// A list whose request the user cancelled is no failure to tell.
template <typename R>
R unlessCancelled(R result, const ContextPtr& within) {
  // Only a failure is turned into a cancel. A list that was fetched in full is kept even if the
  // cancel arrived just afterwards.
  if (!result.failure.empty() && within->done()) {
    // The reset drops the message and the unpaired flag, but a rejected device has already been
    // forgotten on disk.
    result = {};
    result.cancelled = true;
  }
  return result;
}

petListTaskResult petListTask(DataProtection& protection, std::string_view dataDir, const ContextPtr& within) {
  return unlessCancelled(listResult(fetchAccountPets(protection, dataDir, within), &petListTaskResult::pets, dataDir),
                         within);
}

installTaskResult installTask(DataProtection& protection, std::string_view dataDir, std::string_view petsDir,
                              std::string_view preferredID, const std::vector<accountPet>& pets,
                              const ContextPtr& within, Progress* progress) {
  installTaskResult result;
  std::error_code ec;
  // If the free space cannot be read, the room check is skipped rather than refusing the install.
  const std::filesystem::space_info space = std::filesystem::space(pathFromUtf8(dataDir), ec);
  if (!ec) {
    if (Error e = diskRoomFor(space.available, pets)) {
      keepFirstFailure(result, e);
      return result;
    }
  }
  // The pets this task brought in as new ones: a cancel takes them out.
  std::vector<std::string> added;
  const int count = static_cast<int>(pets.size());
  // Cancellation is checked before each pet. A pet that is already under way finishes or stops
  // through `within` passed to its download and import.
  for (int i = 0; i < count && !within->done(); ++i) {
    const accountPet& pet = pets[static_cast<std::size_t>(i)];
    if (progress != nullptr) progress->setItem(i + 1, count);
    Result<downloadedPet> download = downloadAccountPet(protection, dataDir, pet, within, progress);
    if (!download.ok()) {
      keepFirstFailure(result, download.error());
      // One pet's failure does not stop the others, and only the first failure is reported.
      continue;
    }
    // Imported at once (which deletes the archive): one archive at a time.
    Error record;
    Result<petInfo> installed =
        installDownloadedPet(dataDir, petsDir, download.value(), preferredID, record, within, progress);
    if (!installed.ok()) {
      keepFirstFailure(result, installed.error());
      continue;
    }
    // A pet that replaced an earlier one is left out of `added`, because undoing it on cancel
    // would delete a pet that existed before this task.
    if (!installed->wasUpdate) added.push_back(installed->id);
    // The account's trimmed name is used when it is non-empty; otherwise the manifest name from
    // the import is used.
    const std::string name = download->name.empty() ? installed->name : download->name;
    // A pet whose link record could not be written is still listed, with recorded false. The
    // record failure becomes the task's failure unless an earlier one exists.
    if (record) {
      keepFirstFailure(result, Error::plain(linkRecordFailureText(name, record)));
    }
    result.installs.push_back({installed->id, name, !record});
  }
  // This check runs after the loop, so a cancel that lands during the last pet still undoes every
  // pet added.
  if (within->done()) {
    // Each added pet's link record goes along with its folder, so the link state never points at a
    // deleted pet.
    for (const std::string& id : added) {
      (void)removeLinkState(dataDir, id);
      (void)removeTree(pathFromUtf8(petsDir) / pathFromUtf8(id));
    }
    result = {};
    result.cancelled = true;
  }
  return result;
}

Error diskRoomFor(std::uintmax_t available, const std::vector<accountPet>& pets) {
  constexpr std::uintmax_t kMargin = 256ull * 1024 * 1024;
  std::uintmax_t total = 0, largest = 0;
  for (const accountPet& pet : pets) {
    // A zero or negative declared size counts as 0 bytes.
    const std::uintmax_t size = pet.SizeBytes > 0 ? static_cast<std::uintmax_t>(pet.SizeBytes) : 0;
    // Declared by the service: sizes beyond any pack count as the largest pack.
    const std::uintmax_t bounded = std::min<std::uintmax_t>(size, static_cast<std::uintmax_t>(kMaxPackBytes));
    total += bounded;
    largest = std::max(largest, bounded);
  }
  // Worked example, assuming both sizes are within kMaxPackBytes: pets of 100 MiB and 300 MiB need
  // 400 (total) + 300 (largest) + 256 (margin) = 956 MiB.
  const std::uintmax_t needed = total + largest + kMargin;
  // Free space exactly equal to the need is enough.
  if (available >= needed) return {};
  return Error::plain(format(Text::accountDiskFull, formatByteSize(static_cast<std::int64_t>(needed)),
                             formatByteSize(static_cast<std::int64_t>(available))));
}

syncTaskResult syncTask(DataProtection& protection, std::string_view dataDir, std::string_view petsDir, bool manual,
                        const std::vector<petLinkState>& installed, const ContextPtr& within, Progress* progress) {
  syncTaskResult result;
  result.manual = manual;
  const int count = static_cast<int>(installed.size());
  for (int i = 0; i < count && !within->done(); ++i) {
    const petLinkState& link = installed[static_cast<std::size_t>(i)];
    if (progress != nullptr) {
      progress->setItem(i + 1, count);
      // A total of -1 means the size is unknown, and this step is counted in files rather than
      // bytes.
      progress->begin(std::string(tr(Text::accountCheckingUpdates)), -1, ProgressUnit::files);
    }
    Result<std::optional<stagedPetUpdate>> update = syncLinkedPet(protection, dataDir, petsDir, link, within, progress);
    if (!update.ok()) {
      // One pet's failure is sorted into a notice or the failure, and the check goes on with the
      // next pet.
      recordSyncFailure(result, update.error(), link, dataDir, petsDir);
    } else if (update->has_value()) {
      // Here the optional holds a value, and the staged folder it names now belongs to the result.
      result.updates.push_back(std::move(update.value().value()));
    } else {
      ++result.upToDate;
    }
  }
  if (within->done()) {
    // Only staging folders were created for updates, so deleting them is all the undo a cancelled
    // check needs.
    for (const stagedPetUpdate& update : result.updates) (void)removeTree(pathFromUtf8(update.stageDir));
    result = {};
    // manual is restored after the reset, which would otherwise set it back to true.
    result.manual = manual;
    result.cancelled = true;
  }
  return result;
}

collectionsTaskResult collectionsTask(DataProtection& protection, std::string_view dataDir,
                                      const ContextPtr& within) {
  return unlessCancelled(
      listResult(fetchAccountCollections(protection, dataDir, within), &collectionsTaskResult::collections, dataDir),
      within);
}

void recordSyncFailure(syncTaskResult& result, const Error& error, const petLinkState& link, std::string_view dataDir,
                       std::string_view petsDir) {
  std::string notice;
  const std::string* code = apiCode(error);
  if (code != nullptr && *code == "pet_forbidden") {
    // The pet's own manifest name is used, falling back to its folder id, and shortened for
    // display.
    const std::string name = displayText(localPetName(petsDir, link.LocalDirID), kShownNameLimit);
    notice = format(Text::accountPetNotInAccount, name);
  } else if (forgetRejectedDevice(error, dataDir)) {
    notice = linkErrorMessage(error);
  } else {
    keepFirstFailure(result, error);
    return;
  }
  // Notices are deduplicated, so several pets that produce the same text add it only once, in
  // order of first appearance.
  if (std::find(result.notices.begin(), result.notices.end(), notice) == result.notices.end()) {
    result.notices.push_back(std::move(notice));
  }
}

}  // namespace nimbet
