#pragma once
// Listing the library: every folder directly inside the pets folder whose
// name is a valid pet id and whose manifest reads.

#include <string_view>
#include <vector>

#include "pets/pet_info.h"

namespace nimbet {

// The pets of `petsDir`, sorted by their names with every letter lower-cased
// (lowerUnicode), compared byte by byte.
// Never fails: an unreadable library is empty, and a folder whose manifest
// does not read is skipped with a diagnostic. The disk is read afresh on
// every call. Any thread.
std::vector<petInfo> listPets(std::string_view petsDir);

}  // namespace nimbet
