#pragma once
// The library's working folders for updates: private staging folders under
// ".staging" where a new version of a pet is assembled, the two-rename swap
// that puts a finished folder in place of an installed pet (with rollback),
// and the clean-up of whatever an earlier run left behind. Every folder here
// lies inside the pets folder, so every move is a rename on one volume.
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

// Repairs swaps that the end of the process interrupted between their two
// renames. For each ".update-<name>" folder in `petsDir`: when the pet folder
// <name> is missing, the backup is renamed back to it (the pet's previous
// content returns); when <name> exists, the swap had completed and the backup
// is removed. Failures are ignored; what cannot be repaired stays for the next
// start. Player start-up, before anything reads the library.
void recoverInterruptedSwaps(std::string_view petsDir);

// Copies the file at pack path `packPath` from folder `sourceDir` to the same
// pack path in `destDir` (parent folders created, the destination created new,
// never overwritten), hashing the bytes as they are copied; gives their
// lower-case hex SHA-256. Reads at most 512 MiB + 1 bytes.
Result<std::string> copyPackFile(std::string_view sourceDir, std::string_view destDir, std::string_view packPath);

// Puts `newDir` in place of the pet folder `name` of `petsDir`: the installed
// folder is renamed to ".update-<name>", `newDir` is renamed to <name>, the
// backup is removed. On failure the installed folder is as it was (a failed
// second rename is rolled back). Window thread.
Error swapPetDirectory(std::string_view petsDir, std::string_view name, std::string_view newDir);

}  // namespace nimbet
