#include "pets/pet_list.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/pet_window_rig.h"
#include "support/temp_dir.h"

namespace nimbet {
namespace {

TEST(PetList, SortedByLowerCasedNameBytesSkippingWhatIsNoPet) {
  TempDir lib;
  auto add = [&](const std::string& id, const std::string& name) {
    std::filesystem::create_directories(lib.sub(id + "/frames"));
    writeRigPet(lib.sub(id), {{"idle"}}, RigOptions{.petName = name});
  };
  add("p1", "  ");       // no name: "未命名宠物"
  add("p2", "");         // likewise
  add("p3", "Alpha");    // Latin bytes sort before Chinese ones
  add("p4", "beta");     // compared lower-cased: Alpha < beta < Gamma
  add("p5", "Gamma");
  std::filesystem::create_directories(lib.sub(".staging/pet-1"));  // a working folder, no manifest
  lib.write("stray.txt", "not a folder");
  testing::internal::CaptureStderr();
  const std::vector<petInfo> pets = listPets(lib.path());
  const std::string log = testing::internal::GetCapturedStderr();
  std::vector<std::string> names, ids;
  for (const petInfo& p : pets) {
    names.push_back(p.name);
    ids.push_back(p.id);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "beta", "Gamma", "未命名宠物", "未命名宠物"}));
  EXPECT_EQ(std::vector<std::string>(ids.begin(), ids.begin() + 3), (std::vector<std::string>{"p3", "p4", "p5"}));
  EXPECT_NE(log.find("[pet] 宠物库跳过 .staging："), std::string::npos) << log;
  EXPECT_EQ(pets[0].dir, lib.sub("p3"));
  EXPECT_TRUE(listPets(lib.sub("missing")).empty());
}

TEST(PetList, OrderLowerCasesEveryLetterNotOnlyAscii) {
  // Lower-cased as a whole, "Борис" sorts after "алиса" and "Émile" after
  // "éa"; with only A-Z lower-cased their capitals' bytes would come first.
  struct Case {
    std::string first, second;
  };
  const Case cases[] = {
      {"алиса", "Борис"},
      {"éa", "Émile"},
      {"άλφα", "Ωμέγα"},
      {"alpha", "Beta"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first + " / " + c.second);
    TempDir lib;
    // The folder names list the second first, so that only the names decide.
    for (const auto& [id, name] : {std::pair{"p1", c.second}, std::pair{"p2", c.first}}) {
      std::filesystem::create_directories(lib.sub(std::string(id) + "/frames"));
      writeRigPet(lib.sub(id), {{"idle"}}, RigOptions{.petName = name});
    }
    const std::vector<petInfo> pets = listPets(lib.path());
    ASSERT_EQ(pets.size(), 2u);
    EXPECT_EQ(pets[0].name, c.first);
    EXPECT_EQ(pets[1].name, c.second);
  }
}

}  // namespace
}  // namespace nimbet
