#include "account/opened_packs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/path.h"
#include "link/link_state.h"
#include "pets/pack_import.h"
#include "support/folder_probe.h"
#include "support/pack_fixture.h"
#include "support/temp_dir.h"
#include "support/zip_builder.h"

namespace nimbet {
namespace {

using fixture::ZipBuilder;

struct Player {
  TempDir data;
  std::string pets = data.sub("pets");
  TempDir downloads;
  Player() { fs::create_directories(pathFromUtf8(pets)); }

  // A pack of a one-frame pet in the downloads folder.
  std::string pack(const std::string& file, std::string_view name, std::string_view characterID) {
    ZipBuilder zip;
    fixture::addSimplePet(zip, name, characterID);
    EXPECT_TRUE(zip.write(downloads.sub(file)));
    return downloads.sub(file);
  }
};

TEST(OpenedPacks, AHandPetOfTheSameCharacterIsReplacedAnAccountPetNever) {
  Player p;
  Result<petInfo> byHand = importPetPack(p.pack("zed.petpack", "Zed", "zed"), p.pets, "");
  Result<petInfo> fromAccount = importPetPack(p.pack("yuki.petpack", "Yuki", "yuki"), p.pets, "");
  ASSERT_TRUE(byHand.ok() && fromAccount.ok());
  ASSERT_FALSE(writeLinkStates(p.data.path(), {{"remote-1", "https://api.example", fromAccount->id, "h", {{"manifest.json", "h1"}}}}));

  const OpenedPackImports imported = importOpenedPacks(
      p.data.path(), p.pets, {p.pack("zed 2.petpack", "Zed", "zed"), p.pack("yuki 2.petpack", "Yuki", "yuki")}, "");
  EXPECT_EQ(imported.failure, "");
  ASSERT_EQ(imported.added.size(), 2u);
  EXPECT_EQ(imported.added[0].id, byHand->id);
  EXPECT_TRUE(imported.added[0].wasUpdate);
  EXPECT_NE(imported.added[1].id, fromAccount->id);  // beside the account's pet
  EXPECT_FALSE(imported.added[1].wasUpdate);
  EXPECT_EQ(topLevel(p.pets).size(), 3u);
  // The packs stay where the user keeps them.
  EXPECT_EQ(topLevel(p.downloads.path()),
            (std::vector<std::string>{"yuki 2.petpack", "yuki.petpack", "zed 2.petpack", "zed.petpack"}));
}

TEST(OpenedPacks, OneFailureIsTheImportsOwnTextSeveralAreOneLineEach) {
  Player p;
  p.downloads.write("bad.petpack", "not a zip");
  ZipBuilder empty;
  empty.file("readme.txt", "no manifest");
  ASSERT_TRUE(empty.write(p.downloads.sub("empty.petpack")));
  const std::string good = p.pack("good.petpack", "Good", "");

  OpenedPackImports imported = importOpenedPacks(p.data.path(), p.pets, {p.downloads.sub("bad.petpack"), good}, "");
  EXPECT_EQ(imported.failure, "宠物包无法打开或已经损坏");
  ASSERT_EQ(imported.added.size(), 1u);
  EXPECT_EQ(imported.added[0].name, "Good");

  imported =
      importOpenedPacks(p.data.path(), p.pets, {p.downloads.sub("bad.petpack"), p.downloads.sub("empty.petpack")}, "");
  EXPECT_EQ(imported.failure, "bad.petpack：宠物包无法打开或已经损坏\nempty.petpack：找不到 manifest.json");
  EXPECT_TRUE(imported.added.empty());
  EXPECT_EQ(topLevel(p.pets).size(), 1u);  // only Good; nothing of the failures is left
}

TEST(OpenedPacks, APackGivenTwiceIsImportedOnce) {
  Player p;
  const std::string pack = p.pack("once.petpack", "Once", "");
  const OpenedPackImports imported = importOpenedPacks(p.data.path(), p.pets, {pack, pack}, "");
  EXPECT_EQ(imported.added.size(), 1u);
  EXPECT_EQ(topLevel(p.pets).size(), 1u);
}

}  // namespace
}  // namespace nimbet
