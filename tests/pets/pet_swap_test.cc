#include "pets/pet_swap.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/path.h"
#include "platform/files.h"
#include "support/temp_dir.h"

namespace nimbet {
namespace {

std::string read(const std::string& path) {
  Result<std::string> bytes = readFile(pathFromUtf8(path));
  return bytes.ok() ? bytes.value() : "<missing>";
}

bool exists(const std::string& path) {
  std::error_code ec;
  return fs::exists(pathFromUtf8(path), ec);
}

std::vector<std::string> topLevel(const std::string& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(pathFromUtf8(folder))) out.push_back(utf8Path(e.path().filename()));
  std::sort(out.begin(), out.end());
  return out;
}

TEST(PetSwap, SwapPutsTheNewFolderInPlace) {
  TempDir dir;
  const std::string pets = dir.sub("pets");
  dir.write("pets/p1/manifest.json", "old");
  dir.write("pets/p1/old-only", "x");
  dir.write("pets/.update-p1/stale", "leftover of an earlier swap");
  dir.write("pets/.staging/pet-7/manifest.json", "new");
  ASSERT_FALSE(swapPetDirectory(pets, "p1", dir.sub("pets/.staging/pet-7")).failed());
  EXPECT_EQ(read(dir.sub("pets/p1/manifest.json")), "new");
  EXPECT_FALSE(exists(dir.sub("pets/p1/old-only")));
  EXPECT_FALSE(exists(dir.sub("pets/.staging/pet-7")));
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
  EXPECT_EQ(read(dir.sub("pets/new/manifest.json")), "new");

  // The second rename fails (the new folder is gone): rolled back.
  EXPECT_TRUE(swapPetDirectory(pets, "p1", dir.sub("pets/vanished")).failed());
  EXPECT_EQ(topLevel(pets), (std::vector<std::string>{"new", "p1"}));
  EXPECT_EQ(read(dir.sub("pets/p1/manifest.json")), "old");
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
  EXPECT_EQ(read(dir.sub("pets/p1/manifest.json")), "p1 old");
  EXPECT_EQ(read(dir.sub("pets/p2/manifest.json")), "p2 new");
  EXPECT_EQ(topLevel(pets), (std::vector<std::string>{".staging", ".update-", ".update-file", "p1", "p2", "p3"}));
  recoverInterruptedSwaps(dir.sub("no-such-folder"));
}

}  // namespace
}  // namespace nimbet
