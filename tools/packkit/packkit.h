#pragma once
// What a pet author's tools and the local account service need on top of the
// player's own code: the index of a pet folder as the service publishes it,
// and packing a folder into a .petpack archive.

#include <string>
#include <string_view>

#include "base/error.h"
#include "link/pet_index.h"

namespace nimbet::packkit {

// Every regular file under `folder` (recursively, in byte order of the pack
// paths) with its size and SHA-256, and the content hash. `petId`, name and
// character id come from the caller and the manifest. Symbolic links and
// other special files are refused.
Result<petIndex> indexFolder(std::string_view folder, std::string_view petId);

// The index as the service's JSON body (compact).
std::string encodePetIndex(const petIndex& index);

// Writes every file of the folder into a new zip archive at `out` (deflated,
// Unix regular-file modes, UTF-8 names). The archive appears complete or not
// at all.
Error packFolder(std::string_view folder, std::string_view out);

}  // namespace nimbet::packkit
