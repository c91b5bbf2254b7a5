#include "pets/pet_swap.h"

#include <gtest/gtest.h>

#include "support/folder_probe.h"
#include "support/temp_dir.h"

namespace nimbet {
namespace {

TEST(PetSwap, SwapPutsTheNewFolderInPlace) {
  TempDir dir;
  const std::string pets = dir.sub("pets");
  dir.write("pets/p1/manifest.json", "old");
  dir.write("pets/p1/old-only", "x");
  dir.write("pets/.update-p1/stale", "leftover of an earlier swap");
  dir.write("pets/.staging/pet-7/manifest.json", "new");
  ASSERT_FALSE(swapPetDirectory(pets, "p1", dir.sub("pets/.staging/pet-7")).failed());
  EXPECT_EQ(readOrMissing(dir.sub("pets/p1/manifest.json")), "new");
  EXPECT_FALSE(pathExists(dir.sub("pets/p1/old-only")));
  EXPECT_FALSE(pathExists(dir.sub("pets/.staging/pet-7")));
  EXPECT_EQ(topLevel(pets), (std::vector<std::string>{".staging", "p1"}));
}

TEST(PetSwap, FailedSwapLeavesTheInstalledFolder) {
  TempDir dir;
  const std::string pets = dir.sub("pets");
  dir.write("pets/p1/manifest.json", "old");
  dir.write("pets/new/manifest.json", "new");

  // No installed folder of that name: the first rename fails, nothing moves.
  EXPECT_TRUE(swapPetDirectory(pets, "p2", dir.sub("pets/new")).failed());
  EXPECT_EQ(topLevel(pets), (std::vector<std::string>{"new", "p1"}));
  EXPECT_EQ(readOrMissing(dir.sub("pets/new/manifest.json")), "new");

  // The second rename fails (the new folder is gone): rolled back.
  EXPECT_TRUE(swapPetDirectory(pets, "p1", dir.sub("pets/vanished")).failed());
  EXPECT_EQ(topLevel(pets), (std::vector<std::string>{"new", "p1"}));
  EXPECT_EQ(readOrMissing(dir.sub("pets/p1/manifest.json")), "old");
}

TEST(PetSwap, InterruptedSwapsAreRepaired) {
  TempDir dir;
  const std::string pets = dir.sub("pets");
  // Stopped between the renames: the pet folder is missing.
  dir.write("pets/.update-p1/manifest.json", "p1 old");
  // Stopped after the second rename: the new folder is in place.
  dir.write("pets/.update-p2/manifest.json", "p2 old");
  dir.write("pets/p2/manifest.json", "p2 new");
  // Not backups of a swap.
  dir.write("pets/.update-", "no name");
  dir.write("pets/.update-file", "a file");
  dir.write("pets/p3/manifest.json", "p3");
  dir.write("pets/.staging/pet-1/x", "x");

  recoverInterruptedSwaps(pets);
  EXPECT_EQ(readOrMissing(dir.sub("pets/p1/manifest.json")), "p1 old");
  EXPECT_EQ(readOrMissing(dir.sub("pets/p2/manifest.json")), "p2 new");
  EXPECT_EQ(topLevel(pets), (std::vector<std::string>{".staging", ".update-", ".update-file", "p1", "p2", "p3"}));
  recoverInterruptedSwaps(dir.sub("no-such-folder"));
}

}  // namespace
}  // namespace nimbet
