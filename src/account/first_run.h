#pragma once
// The first run of the player: a library with nothing playable. The pair
// codes handed over at start-up are tried first; then the user is told where
// pets come from and asked for a code until a pet is installed or they give
// up. Main thread, before the pet window exists: every box and prompt has no
// owner.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/session.h"

namespace nimbet {

// Tries the codes in order: pairs, lets the user choose one of the account's
// pets, downloads, verifies, imports it and records its link. Failures are
// shown ("连接失败", "添加失败", an account without pets) and the next code
// is tried; a cancelled choice moves on silently. The installed pet's id, or
// nothing when no code led to one. Every code that paired is added to
// `pairedCodes` (the service takes a code once: the same link clicked again
// meanwhile must not be paired a second time).
std::optional<std::string> pairAndInstallAtStartup(Session& session, std::string_view dataDir, std::string_view petsDir,
                                                   std::string_view preferredID,
                                                   const std::vector<std::string>& pairCodes,
                                                   std::vector<std::string>& pairedCodes);

// The whole first run: the start-up codes, then "还没有宠物入住" and the
// pair-code prompt, one code at a time. Nothing when the user cancelled.
// The codes that paired are added to `pairedCodes`.
std::optional<std::string> installFirstPet(Session& session, std::string_view dataDir, std::string_view petsDir,
                                           std::string_view preferredID, const std::vector<std::string>& pairCodes,
                                           std::vector<std::string>& pairedCodes);

}  // namespace nimbet
