#include "pets/pet_list.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/app_rig.h"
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

}  // namespace
}  // namespace nimbet
