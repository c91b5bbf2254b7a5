#include "pets/pet_list.h"

#include <algorithm>
#include <filesystem>

#include "base/diag.h"
#include "base/format.h"
#include "base/path.h"
#include "base/text.h"
#include "base/texts.h"
#include "pets/manifest.h"

namespace nimbet {

std::string petDisplayName(std::string_view manifestName) {
  std::string_view trimmed = trimSpace(manifestName);
  return trimmed.empty() ? std::string(tr(Text::petsUnnamed)) : std::string(trimmed);
}

std::vector<petInfo> listPets(std::string_view petsDir) {
  const fs::path root = pathFromUtf8(petsDir);
  std::vector<std::string> names;
  std::error_code ec;
  fs::directory_iterator it(root, ec), end;
  if (ec) return {};
  for (; it != end; it.increment(ec)) {
    if (ec) return {};
    // A link that points at a folder is not a pet folder of the library.
    const fs::file_status st = it->symlink_status(ec);
    if (ec || !fs::is_directory(st)) continue;
    names.push_back(utf8Path(it->path().filename()));
  }
  std::sort(names.begin(), names.end());

  std::vector<petInfo> pets;
  for (const std::string& name : names) {
    if (!validPetID(name)) continue;
    const std::string dir = utf8Path(root / pathFromUtf8(name));
    Result<petManifest> m = readManifest(dir);
    if (!m.ok()) {
      diagnostic(format("宠物库跳过 %s：%v", name, m.error()));
      continue;
    }
    pets.push_back(petInfo{name, petDisplayName(m->Name), dir, std::string(trimSpace(m->CharacterID)), false});
  }
  std::stable_sort(pets.begin(), pets.end(), [](const petInfo& a, const petInfo& b) {
    return lowerUnicode(a.name) < lowerUnicode(b.name);
  });
  return pets;
}

}  // namespace nimbet
