/*
 * Tests choosing and managing pets in a library folder on a simulated desktop. The remembered pet
 * plays when it loads; otherwise the first loadable pet in name order plays. A library with
 * nothing playable gives a distinct error. Ids must name folders of the library, and deleting a
 * pet removes its whole folder tree. The Library fixture builds one-frame rig pets in a temporary
 * folder and breaks a pet by removing its frames folder.
 */
#include "library/library.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "library/web_site.h"
#include "link/server_base.h"
#include "platform/sim/sim_desktop.h"
#include "support/pet_window_rig.h"
#include "support/temp_dir.h"

namespace nimbet {
namespace {

// A library of pets made of one-frame rig pets, named as given.
struct Library {
  TempDir dir;
  SimDesktop sim;
  void add(const std::string& id, const std::string& name) {
    const std::string folder = dir.sub(id);
    std::filesystem::create_directories(folder + "/frames");
    writeRigPet(folder, {{"idle"}}, RigOptions{.petName = name});
  }
  void breakFrames(const std::string& id) { std::filesystem::remove_all(dir.sub(id + "/frames")); }
  // stderr is captured and discarded around the load; only the returned result is checked.
  Result<LoadedPet> playable(std::string_view preferred) {
    testing::internal::CaptureStderr();
    Result<LoadedPet> pet = loadPlayablePet(sim, dir.path(), preferred, 1.0);
    testing::internal::GetCapturedStderr();
    return pet;
  }
};

TEST(Library, TheRememberedPetPlaysElseTheFirstThatLoadsByName) {
  Library lib;
  lib.add("p-zed", "Zed");
  lib.add("p-alpha", "Alpha");
  lib.add("p-mid", "Mid");
  Result<LoadedPet> pet = lib.playable("p-mid");
  ASSERT_TRUE(pet.ok()) << pet.error().text();
  EXPECT_EQ(pet->info.id, "p-mid");
  EXPECT_EQ(pet->info.dir, lib.dir.sub("p-mid"));
  EXPECT_GT(pet->set.width, 0);

  // Gone or broken: the first loadable pet in name order instead.
  for (const char* preferred : {"", "p-gone", "p-alpha"}) {
    // Name order is Alpha, Mid, Zed. With no preference or a missing one the pick is p-alpha; once
    // p-alpha's frames are gone, even naming it gives p-mid.
    if (std::string_view(preferred) == "p-alpha") lib.breakFrames("p-alpha");
    pet = lib.playable(preferred);
    ASSERT_TRUE(pet.ok()) << preferred;
    EXPECT_EQ(pet->info.id, std::string_view(preferred) == "p-alpha" ? "p-mid" : "p-alpha") << preferred;
  }
}

TEST(Library, NothingPlayableGivesTheLastErrorOrAnEmptyLibrary) {
  Library lib;
  Result<LoadedPet> pet = lib.playable("");
  ASSERT_FALSE(pet.ok());
  // The empty-library text is only for a library with no pets; with one broken pet the error is
  // that pet's own, checked next.
  EXPECT_EQ(pet.error().text(), "宠物库为空");
  lib.add("p1", "Only");
  lib.breakFrames("p1");
  pet = lib.playable("p1");
  ASSERT_FALSE(pet.ok());
  EXPECT_NE(pet.error().text(), "宠物库为空");
  // The failed load leaves no bitmaps on the simulated desktop.
  EXPECT_TRUE(lib.sim.bitmaps.empty());
}

TEST(Library, APetToSwitchToIsNamedByAValidIdOfTheLibrary) {
  Library lib;
  lib.add("p1", "One");
  lib.add("p2", "Two");
  lib.breakFrames("p2");
  // "../p1" is refused as an invalid id even though p1 exists, an unknown id gives the not-found
  // text, and a broken pet fails to load.
  EXPECT_EQ(loadLibraryPet(lib.sim, lib.dir.path(), "../p1", 1.0).error().text(), "宠物编号无效");
  EXPECT_EQ(loadLibraryPet(lib.sim, lib.dir.path(), "p3", 1.0).error().text(), "宠物不存在");
  testing::internal::CaptureStderr();
  EXPECT_FALSE(loadLibraryPet(lib.sim, lib.dir.path(), "p2", 1.0).ok());
  testing::internal::GetCapturedStderr();
  Result<LoadedPet> pet = loadLibraryPet(lib.sim, lib.dir.path(), "p1", 2.0);
  ASSERT_TRUE(pet.ok());
  EXPECT_EQ(pet->info.name, "One");
}

TEST(Library, DeletingAPetRemovesItsWholeFolder) {
  Library lib;
  lib.add("p1", "One");
  lib.dir.write("p1/extra/deep/file.bin", "x");
  const petInfo pet{"p1", "One", lib.dir.sub("p1"), "", false};
  // A false result means success; nested subfolders go too, and deleting a folder that is already
  // gone still returns false.
  EXPECT_FALSE(deletePetFolder(pet));
  EXPECT_FALSE(std::filesystem::exists(lib.dir.sub("p1")));
  EXPECT_FALSE(deletePetFolder(pet));  // already gone: nothing left to fail on
}

TEST(WebSite, TheHintsSendUsersToTheCreatePageHost) {
  // Both hint texts and the creation page URL are built from the same host, so they cannot
  // disagree.
  const std::string host = webSiteHost();
  EXPECT_EQ(std::string("https://") + host + "/create", petCreationPageUrl());
  EXPECT_EQ(noPetYetText(true),
            "在网页端打开桌面端连接，把显示的配对码填进来。\n\n还没有桌宠？前往 " + host + "/create 生成一只。");
  EXPECT_EQ(noPetYetText(false),
            "用网页端显示的配对码从账号添加一只。\n\n还没有桌宠？前往 " + host + "/create 生成一只。");
}

}  // namespace
}  // namespace nimbet
