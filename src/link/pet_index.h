#pragma once
// Pet indexes (the service's list of a pet's files with sizes and SHA-256)
// and the content hash that sums up a file list.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/error.h"
#include "pets/pack_limits.h"

namespace nimbet {

// Pack path -> lower-case hex SHA-256 of the file. Ordered by the paths'
// bytes compared as unsigned values, which is the content hash's order.
using FileMap = std::map<std::string, std::string>;

struct petLinkFile {
  std::string Path;       // "path": pack path
  std::int64_t Size = 0;  // "size"
  std::string Sha256;     // "sha256": 64 hex digits, either case
};

struct petIndex {
  std::string PetID;        // "petId"
  std::string Name;         // "name"
  std::string CharacterID;  // "characterId"
  std::string ContentHash;  // "contentHash"
  std::vector<petLinkFile> Files;  // "files"

  // Checks the index (pet id, file count, pack paths, duplicates, hashes,
  // sizes and their total, manifest.json, content hash, in that order; the
  // first failure is returned) and gives its file map with the hashes
  // lower-cased. Does not change the index. Implemented in index_check.cc.
  Result<FileMap> normalize() const;
};

// SHA-256 over "path\thash\n" for every entry in byte order of the paths, as
// 64 lower-case hex digits.
std::string contentHashForFiles(const FileMap& files);

// An update split into the files that can be taken from the installed folder
// and the files to download; both in the index's order, holding the index's
// own entries.
struct petUpdatePlan {
  std::vector<petLinkFile> Reuse;
  std::vector<petLinkFile> Download;
};

// A file is reused when the installed map has its path with the same hash
// (ignoring case); installed paths the index does not name are in neither
// list. Implemented in update_plan.cc.
petUpdatePlan planPetUpdate(const FileMap& installed, const std::vector<petLinkFile>& files);

}  // namespace nimbet
