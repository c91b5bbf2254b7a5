#pragma once
// Replacing an installed pet folder by another in two renames, and repairing
// the swaps that the end of a process interrupted between them. The backup
// of a pet folder <name> is ".update-<name>" beside it, so every move is a
// rename on one volume.
//
// Paths are UTF-8. Errors are system errors.

#include <string_view>

#include "base/error.h"

namespace nimbet {

// Puts `newDir` in place of the pet folder `name` of `petsDir`: the installed
// folder is renamed to ".update-<name>", `newDir` is renamed to <name>, the
// backup is removed. On failure the installed folder is as it was (a failed
// second rename is rolled back). Window thread.
Error swapPetDirectory(std::string_view petsDir, std::string_view name, std::string_view newDir);

// Repairs swaps that the end of the process interrupted between their two
// renames. For each ".update-<name>" folder in `petsDir`: when the pet folder
// <name> is missing, the backup is renamed back to it (the pet's previous
// content returns); when <name> exists, the swap had completed and the backup
// is removed. Failures are ignored; what cannot be repaired stays for the next
// start. Player start-up, before anything reads the library.
void recoverInterruptedSwaps(std::string_view petsDir);

}  // namespace nimbet
