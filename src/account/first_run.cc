#include "account/first_run.h"

#include "account/operations.h"
#include "account/prompts.h"
#include "library/web_site.h"
#include "link/link_errors.h"
#include "link/link_state.h"

namespace nimbet {

namespace {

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
      failure(session, "连接失败", linkErrorMessage(pets.error()));
      continue;
    }
    pairedCodes.push_back(code);
    const std::vector<accountPetChoice> rows = accountPetChoices(pets.value(), linkedPetStates(dataDir, petsDir));
    if (rows.empty()) {
      showMessage(session, Owner::none, "从账号添加宠物", "这个账号名下还没有桌宠。", mb::iconInformation);
      continue;
    }
    const int chosen = promptForPetChoice(session, Owner::none, rows);
    if (chosen < 0) continue;
    Result<downloadedPet> download =
        downloadAccountPet(protection, dataDir, rows[static_cast<std::size_t>(chosen)].pet);
    if (!download.ok()) {
      failure(session, "添加失败", linkErrorMessage(download.error()));
      continue;
    }
    Error record;
    Result<petInfo> installed = installDownloadedPet(dataDir, petsDir, download.value(), preferredID, record);
    if (!installed.ok()) {
      failure(session, "添加失败", installed.error().text());
      continue;
    }
    if (record) {
      showMessage(session, Owner::none, "Nimbet", linkRecordFailureText(installed->name, record), mb::iconWarning);
    }
    return installed->id;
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
  showMessage(session, Owner::none, "还没有宠物入住", noPetYetText(true), mb::iconInformation);
  for (;;) {
    const std::string code = promptForPairCode(session, Owner::none);
    if (code.empty()) return std::nullopt;
    if (std::optional<std::string> id =
            pairAndInstallAtStartup(session, dataDir, petsDir, preferredID, {code}, pairedCodes)) {
      return id;
    }
  }
}

}  // namespace nimbet
