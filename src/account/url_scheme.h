#pragma once
// The nimlink URL scheme, registered for the current user at every start of
// the player, so that a pair link opened in the browser starts (or reaches)
// the player that ran last.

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

}  // namespace nimbet
