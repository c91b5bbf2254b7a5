#pragma once
// The library of installed pets as the player plays it: choosing the pet to
// play at start-up, loading a pet to switch to, and removing a pet's folder.
// Listing is pets/pet_list.h. Any thread; the disk is read afresh each time.

#include <optional>
#include <string>
#include <string_view>

#include "anim/animation_set.h"
#include "base/error.h"
#include "pets/pet_info.h"
#include "platform/bitmap.h"

namespace nimbet {

// A pet of the library with its frames loaded.
struct LoadedPet {
  petInfo info;
  AnimationSet set;
};

// The pet to play at start-up: the preferred one (the remembered active pet;
// may be empty) when it loads, otherwise the first pet in list order that
// loads. Fails with the last pet's load error, or "宠物库为空".
Result<LoadedPet> loadPlayablePet(BitmapStore& store, std::string_view petsDir, std::string_view preferredID,
                                  FrameScale scale);

// The library pet whose folder is `id`; nothing when the library lists none.
std::optional<petInfo> findLibraryPet(std::string_view petsDir, std::string_view id);

// The library pet `id` loaded at the display scale, to switch to:
// "宠物编号无效" for an id that cannot name a library folder, "宠物不存在" when
// the library has no such pet, else the loader's error.
Result<LoadedPet> loadLibraryPet(BitmapStore& store, std::string_view petsDir, std::string_view id,
                                 FrameScale scale);

// Deletes a pet's folder with everything in it; the system's text on failure
// (what was deleted before it stays deleted).
Error deletePetFolder(const petInfo& pet);

// The user's text for a library that holds pets none of which loads, with
// the last pet's load error.
std::string unplayableLibraryText(const Error& lastError);

}  // namespace nimbet
