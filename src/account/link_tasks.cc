#include "account/link_tasks.h"

#include <algorithm>

#include "account/credential_store.h"
#include "account/prompts.h"
#include "base/format.h"
#include "base/text.h"
#include "link/link_errors.h"

namespace nimbet {

namespace {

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
  if (*code == "device_unpaired") {
    (void)setPairedServerBase(dataDir, "");
    return true;
  }
  return false;
}

linkTaskResult resultOf(linkTaskKind kind, bool manual = true) {
  linkTaskResult result;
  result.kind = kind;
  result.manual = manual;
  return result;
}

// A list of the account (its pets, its collections) into `field`; a device
// the service no longer accepts is forgotten and the result says so.
template <typename T>
linkTaskResult listResult(linkTaskKind kind, Result<std::vector<T>> list, std::vector<T> linkTaskResult::*field,
                          std::string_view dataDir) {
  linkTaskResult result = resultOf(kind);
  if (list.ok()) {
    result.*field = std::move(list).value();
  } else {
    result.unpaired = forgetRejectedDevice(list.error(), dataDir);
    result.failure = linkErrorMessage(list.error());
  }
  return result;
}

void keepFirstFailure(linkTaskResult& result, const Error& error) {
  if (result.failure.empty()) result.failure = linkErrorMessage(error);
}

}  // namespace

linkTaskResult pairTask(DataProtection& protection, std::string_view dataDir, const std::vector<std::string>& codes,
                        const ContextPtr& within) {
  linkTaskResult result = resultOf(linkTaskKind::pair);
  for (const std::string& code : codes) {
    Result<std::vector<accountPet>> pets = pairDevice(protection, dataDir, code, within);
    if (pets.ok()) {
      result.pets = std::move(pets).value();
      result.failure.clear();
      result.pairedCode = code;
      break;
    }
    keepFirstFailure(result, pets.error());
  }
  return result;
}

linkTaskResult petListTask(DataProtection& protection, std::string_view dataDir, const ContextPtr& within) {
  return listResult(linkTaskKind::petList, fetchAccountPets(protection, dataDir, within), &linkTaskResult::pets,
                    dataDir);
}

linkTaskResult installTask(DataProtection& protection, std::string_view dataDir, const std::vector<accountPet>& pets,
                           const ContextPtr& within) {
  linkTaskResult result = resultOf(linkTaskKind::install);
  for (const accountPet& pet : pets) {
    Result<downloadedPet> download = downloadAccountPet(protection, dataDir, pet, within);
    if (download.ok()) {
      result.installs.push_back(std::move(download).value());
    } else {
      keepFirstFailure(result, download.error());
    }
  }
  return result;
}

linkTaskResult syncTask(DataProtection& protection, std::string_view dataDir, std::string_view petsDir, bool manual,
                        const std::vector<petLinkState>& installed, const ContextPtr& within) {
  linkTaskResult result = resultOf(linkTaskKind::sync, manual);
  for (const petLinkState& link : installed) {
    Result<std::optional<stagedPetUpdate>> update = syncLinkedPet(protection, dataDir, petsDir, link, within);
    if (!update.ok()) {
      recordSyncFailure(result, update.error(), link, dataDir, petsDir);
    } else if (update->has_value()) {
      result.updates.push_back(std::move(update.value().value()));
    } else {
      ++result.upToDate;
    }
  }
  return result;
}

linkTaskResult collectionsTask(DataProtection& protection, std::string_view dataDir, const ContextPtr& within) {
  return listResult(linkTaskKind::collections, fetchAccountCollections(protection, dataDir, within),
                    &linkTaskResult::collections, dataDir);
}

void recordSyncFailure(linkTaskResult& result, const Error& error, const petLinkState& link, std::string_view dataDir,
                       std::string_view petsDir) {
  std::string notice;
  const std::string* code = apiCode(error);
  if (code != nullptr && *code == "pet_forbidden") {
    const std::string name = displayText(localPetName(petsDir, link.LocalDirID), kShownNameLimit);
    notice = format("%s 不属于当前账号，已停止更新", name);
  } else if (forgetRejectedDevice(error, dataDir)) {
    notice = linkErrorMessage(error);
  } else {
    keepFirstFailure(result, error);
    return;
  }
  if (std::find(result.notices.begin(), result.notices.end(), notice) == result.notices.end()) {
    result.notices.push_back(std::move(notice));
  }
}

}  // namespace nimbet
