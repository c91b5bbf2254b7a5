#pragma once
// The first run of the player: a library with nothing playable. The user is
// told where pets come from; pairing this computer with an account and
// installing the account's pet comes with the account's link tasks.

#include <optional>
#include <string>
#include <vector>

#include "platform/session.h"

namespace nimbet {

// Shows "还没有宠物入住" with the way to the web site and gives the id of a
// newly installed pet, or nothing when none was installed (the player then
// ends quietly). `pairCodes` are the codes gathered at start-up.
std::optional<std::string> installFirstPet(Session& session, const std::vector<std::string>& pairCodes);

}  // namespace nimbet
