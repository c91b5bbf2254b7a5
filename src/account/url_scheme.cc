#include "account/url_scheme.h"

namespace nimbet {

std::string petLinkCommand(std::string_view executablePath) { return "\"" + std::string(executablePath) + "\" \"%1\""; }

void registerPetLinkScheme(Session& session, std::string_view executablePath) {
  const std::string key(kPetLinkSchemeKey);
  if (session.writeRegistryValue(key, "", "URL:Nimbet链接")) return;
  if (session.writeRegistryValue(key, "URL Protocol", "")) return;
  if (session.writeRegistryValue(key + "\\shell\\open\\command", "", petLinkCommand(executablePath))) return;
  session.notifyAssociationsChanged();
}

}  // namespace nimbet
