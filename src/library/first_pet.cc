/*
 * Shows the first-run no-pet message and installs nothing, so it always gives no pet id.
 */
#include "library/first_pet.h"

#include "library/web_site.h"

namespace nimbet {

std::optional<std::string> installFirstPet(Session& session, const std::vector<std::string>&) {
  showMessage(session, Owner::none, "还没有宠物入住", noPetYetText(true), mb::iconInformation);
  return std::nullopt;
}

}  // namespace nimbet
