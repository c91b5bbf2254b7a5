/*
 * Registers, for the current user, the registry values that make nimlink links and .petpack files
 * open with the given executable, and then notifies the shell. The scheme's values are always
 * written, while the file type's are compared first and only those that differ are written. A
 * write that reports failure ends either registration without notifying.
 */
#include "account/url_scheme.h"

#include <array>

#include "base/texts.h"

namespace nimbet {

// For an executable p, this gives "p" "%1", and the shell puts the link or pack path in place of
// %1.
std::string petLinkCommand(std::string_view executablePath) { return "\"" + std::string(executablePath) + "\" \"%1\""; }

void registerPetLinkScheme(Session& session, std::string_view executablePath) {
  const std::string key(kPetLinkSchemeKey);
  if (session.writeRegistryValue(key, "", tr(Text::accountLinkSchemeName))) return;
  if (session.writeRegistryValue(key, "URL Protocol", "")) return;
  if (session.writeRegistryValue(key + "\\shell\\open\\command", "", petLinkCommand(executablePath))) return;
  session.notifyAssociationsChanged();
}

void registerPetPackFileType(Session& session, std::string_view executablePath) {
  struct Value {
    std::string key, name, data;
  };
  const std::string type(kPetPackTypeKey), extension(kPetPackExtensionKey), progID(kPetPackProgID);
  const std::array<Value, 5> values{{
      {type, "", std::string(tr(Text::accountPackTypeName))},
      {type + "\\DefaultIcon", "", "\"" + std::string(executablePath) + "\",0"},
      {type + "\\shell\\open\\command", "", petLinkCommand(executablePath)},
      {extension, "", progID},
      {extension + "\\OpenWithProgids", progID, ""},
  }};
  // changed stays false when every value already matches, so an unchanged registry never triggers
  // the shell's refresh of all icons.
  bool changed = false;
  for (const Value& value : values) {
    if (session.readRegistryValue(value.key, value.name) == value.data) continue;
    if (session.writeRegistryValue(value.key, value.name, value.data)) return;
    changed = true;
  }
  if (changed) session.notifyAssociationsChanged();
}

}  // namespace nimbet
