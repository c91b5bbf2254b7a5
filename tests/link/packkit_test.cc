#include "packkit.h"

#include <gtest/gtest.h>
#include <zip.h>

#include "base/path.h"
#include "platform/files.h"
#include "support/sample_pet_fixture.h"
#include "support/temp_dir.h"

namespace nimbet {
namespace {

TEST(Packkit, IndexAndArchiveOfTheSamplePet) {
  TempDir dir;
  const std::string pet = dir.sub("pet");
  ASSERT_TRUE(copySamplePet(pet));
  Result<petIndex> index = packkit::indexFolder(pet, "p1");
  ASSERT_TRUE(index.ok()) << index.error().text();
  EXPECT_EQ(index->Name, "小团子");
  EXPECT_EQ(index->Files.front().Path, "frames/custom-dance_00.png");
  FileMap map;
  for (const petLinkFile& f : index->Files) map[f.Path] = f.Sha256;
  ASSERT_TRUE(map.contains("manifest.json"));
  EXPECT_EQ(index->ContentHash, contentHashForFiles(map));
  EXPECT_NE(packkit::encodePetIndex(index.value()).find("\"petId\":\"p1\""), std::string::npos);

  const std::string out = dir.sub("pet.petpack");
  ASSERT_FALSE(packkit::packFolder(pet, out).failed());
  int code = 0;
  zip_t* za = zip_open(out.c_str(), ZIP_RDONLY, &code);
  ASSERT_NE(za, nullptr);
  EXPECT_EQ(static_cast<std::size_t>(zip_get_num_entries(za, 0)), index->Files.size());
  zip_uint8_t opsys = 0;
  zip_uint32_t attributes = 0;
  ASSERT_EQ(zip_file_get_external_attributes(za, 0, 0, &opsys, &attributes), 0);
  EXPECT_EQ(opsys, ZIP_OPSYS_UNIX);
  EXPECT_EQ(attributes >> 16, 0100644u);
  zip_discard(za);
}

}  // namespace
}  // namespace nimbet
