#pragma once
// The library's working folders for updates: private staging folders under
// ".staging" where a new version of a pet is assembled from reused and
// downloaded files, and their clean-up. Every folder here lies inside the
// pets folder, so moving a finished folder into place (pets/pet_swap.h) is a
// rename on one volume.
//
// Paths are UTF-8. Errors are system errors and the pack path errors.

#include <string>
#include <string_view>

#include "base/error.h"

namespace nimbet {

// Creates ".staging" in `petsDir` (with missing parents; mode 0700) and a new,
// empty folder "pet-<random digits>" in it (mode 0700); gives its path.
Result<std::string> createLinkStagingDir(std::string_view petsDir);

// Removes ".staging" in `petsDir` with everything in it; failures (nothing
// there, a file in use) are ignored. Player start-up and the end of every
// batch of updates.
void cleanupLinkStaging(std::string_view petsDir);

// Copies the file at pack path `packPath` from folder `sourceDir` to the same
// pack path in `destDir` (parent folders created, the destination created new,
// never overwritten), hashing the bytes as they are copied; gives their
// lower-case hex SHA-256. Reads at most 512 MiB + 1 bytes.
Result<std::string> copyPackFile(std::string_view sourceDir, std::string_view destDir, std::string_view packPath);

}  // namespace nimbet
