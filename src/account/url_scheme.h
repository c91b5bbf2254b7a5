#pragma once
// The nimlink URL scheme and the .petpack file type, registered for the
// current user at every start of the player, so that a pair link opened in
// the browser, or a pet pack opened in Explorer, starts (or reaches) the
// player that ran last.

#include <string>
#include <string_view>

#include "platform/session.h"

namespace nimbet {

// HKEY_CURRENT_USER\<kPetLinkSchemeKey>, its "URL Protocol" value and its
// shell\open\command.
inline constexpr std::string_view kPetLinkSchemeKey = "Software\\Classes\\nimlink";

// The command registered for a link: the quoted executable, then the quoted
// link as the first argument.
std::string petLinkCommand(std::string_view executablePath);

// Writes the three values, stopping at the first that fails, and tells the
// shell when all were written. Failures are silent: links then do not reach
// the player, which works without them.
void registerPetLinkScheme(Session& session, std::string_view executablePath);

// The file type: HKEY_CURRENT_USER\Software\Classes\.petpack names the
// program id kPetPackProgID (and lists it under OpenWithProgids), whose key
// holds the type's name, its icon (the executable's first) and its
// shell\open\command (petLinkCommand: the pack's path as the first
// argument).
inline constexpr std::string_view kPetPackExtensionKey = "Software\\Classes\\.petpack";
inline constexpr std::string_view kPetPackProgID = "Nimbet.petpack";
inline constexpr std::string_view kPetPackTypeKey = "Software\\Classes\\Nimbet.petpack";

// Writes the values of the file type that differ from what the registry
// holds, the program id's before the extension's (so that the extension
// never names a type that is not there yet), stopping at the first write
// that fails. The shell is told only when something was written and every
// write succeeded: telling it makes Explorer refresh every file's icon.
// Failures are silent, as for the scheme: packs opened in Explorer then do
// not reach the player, which works without them.
void registerPetPackFileType(Session& session, std::string_view executablePath);

}  // namespace nimbet
