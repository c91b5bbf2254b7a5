#pragma once
// Pet indexes (the service's list of a pet's files with sizes and SHA-256)
// and the content hash that sums up a file list.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/error.h"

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
};

inline constexpr std::size_t kMaxPackFiles = 10'000;
inline constexpr std::int64_t kMaxPackBytes = 536'870'912;  // 512 MiB

// SHA-256 over "path\thash\n" for every entry in byte order of the paths, as
// 64 lower-case hex digits.
std::string contentHashForFiles(const FileMap& files);

}  // namespace nimbet
