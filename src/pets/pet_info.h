#pragma once
// One installed pet of the library, as listings and imports report it.

#include <string>
#include <string_view>

namespace nimbet {

struct petInfo {
  std::string id;           // the pet's folder name in the library
  std::string name;         // the manifest's name, trimmed, or "未命名宠物"
  std::string dir;          // full path of the pet's folder (UTF-8)
  std::string characterID;  // the manifest's character_id, trimmed; may be empty
  bool wasUpdate = false;   // imports only: an installed pet's folder was replaced
};

// The name a pet is shown under: the manifest's name without surrounding
// white space, or "未命名宠物" when nothing is left.
std::string petDisplayName(std::string_view manifestName);

}  // namespace nimbet
