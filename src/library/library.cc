/*
 * Picks and loads pets from the library, listing the pets folder afresh on each call and handing a
 * candidate's folder to loadAnimations. At start-up the preferred pet is tried first, then the
 * rest in list order. A switch loads one pet by id, after the id is validated and found in the
 * listing.
 */
#include "library/library.h"

#include <algorithm>
#include <filesystem>

#include "base/format.h"
#include "base/path.h"
#include "base/texts.h"
#include "pets/manifest.h"
#include "pets/pet_list.h"
#include "platform/files.h"
#include "platform/fs.h"

namespace nimbet {

Result<LoadedPet> loadPlayablePet(BitmapStore& store, std::string_view petsDir, std::string_view preferredID,
                                  FrameScale scale) {
  std::vector<petInfo> pets = listPets(petsDir);
  if (pets.empty()) return Error::plain(Text::libraryEmpty);
  if (!preferredID.empty()) {
    auto preferred = std::find_if(pets.begin(), pets.end(), [&](const petInfo& p) { return p.id == preferredID; });
    // Rotating only the range from preferred to preferred + 1 moves that pet to the front and
    // keeps the others in their order: A, B, C with B preferred becomes B, A, C.
    if (preferred != pets.end()) std::rotate(pets.begin(), preferred, preferred + 1);
  }
  Error last;
  for (petInfo& pet : pets) {
    Result<AnimationSet> set = loadAnimations(store, pet.dir, scale);
    if (set.ok()) return LoadedPet{std::move(pet), std::move(set).value()};
    last = set.error();
  }
  // Every pet failed to load by now, so this is the error of the last one tried; pets is not empty
  // here, so last has been set.
  return last;
}

std::string unplayableLibraryText(const Error& lastError) {
  return format(Text::libraryNothingPlayable, lastError);
}

std::optional<petInfo> findLibraryPet(std::string_view petsDir, std::string_view id) {
  std::vector<petInfo> pets = listPets(petsDir);
  auto found = std::find_if(pets.begin(), pets.end(), [&](const petInfo& p) { return p.id == id; });
  if (found == pets.end()) return std::nullopt;
  return std::move(*found);
}

Result<LoadedPet> loadLibraryPet(BitmapStore& store, std::string_view petsDir, std::string_view id,
                                 FrameScale scale) {
  // The id is checked before the disk is listed, so an id that cannot name a folder never reaches
  // the lookup.
  if (!validPetID(id)) return Error::plain(Text::libraryBadPetId);
  std::optional<petInfo> pet = findLibraryPet(petsDir, id);
  if (!pet) return Error::plain(Text::libraryPetMissing);
  AnimationSet set = NIMBET_TRY(loadAnimations(store, pet->dir, scale));
  return LoadedPet{std::move(*pet), std::move(set)};
}

Error deletePetFolder(const petInfo& pet) {
  return removeTree(pathFromUtf8(pet.dir));
}

}  // namespace nimbet
