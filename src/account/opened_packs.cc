#include "account/opened_packs.h"

#include <set>
#include <utility>

#include "account/prompts.h"
#include "base/format.h"
#include "base/text.h"
#include "link/link_state.h"
#include "pets/pack_import.h"

namespace nimbet {

namespace {

std::string_view fileName(std::string_view path) {
  const std::size_t sep = path.find_last_of("/\\");
  return sep == std::string_view::npos ? path : path.substr(sep + 1);
}

}  // namespace

OpenedPackImports importOpenedPacks(std::string_view dataDir, std::string_view petsDir,
                                    const std::vector<std::string>& archives, std::string_view preferredID) {
  std::set<std::string, std::less<>> accountPets;
  for (const petLinkState& link : readLinkStateFile(dataDir).Pets) accountPets.insert(link.LocalDirID);
  const auto mayReplace = [&](const petInfo& pet) { return !accountPets.contains(pet.id); };

  OpenedPackImports result;
  std::vector<std::pair<std::string_view, std::string>> failures;  // file name, text
  std::set<std::string_view> seen;
  for (const std::string& archive : archives) {
    if (!seen.insert(archive).second) continue;
    Result<petInfo> imported = importPetPack(archive, petsDir, preferredID, mayReplace);
    if (imported.ok()) {
      result.added.push_back(std::move(imported).value());
    } else {
      failures.emplace_back(fileName(archive), imported.error().text());
    }
  }
  if (failures.size() == 1) {
    result.failure = failures.front().second;
  } else {
    for (const auto& [name, text] : failures) {
      if (!result.failure.empty()) result.failure += '\n';
      result.failure += format("%s：%s", displayText(name, kShownNameLimit), text);
    }
  }
  return result;
}

}  // namespace nimbet
