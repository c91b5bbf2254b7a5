#pragma once
// What a run of the player that ended in the middle of a task leaves behind:
// downloaded archives not yet imported ("pet-download-*.petpack"), the
// temporaries of a credential being saved (".device-*") in the data folder,
// and import working folders (".import-*") in the library. Removed at
// start-up, before anything else runs.

#include <string_view>

namespace nimbet {

void removeAccountLeftovers(std::string_view dataDir, std::string_view petsDir);

}  // namespace nimbet
