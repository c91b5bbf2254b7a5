// Staging a whole update over the local account service: every file fetched
// by hash on the shared client, verified, or the first failure reported.

#include <filesystem>

#include "base/path.h"
#include "link/pack_download.h"
#include "native/link_service_fixture.h"
#include "packkit.h"
#include "platform/files.h"

namespace nimbet {
namespace {

using StageUpdateServiceTest = LinkServiceTest;

TEST_F(StageUpdateServiceTest, StagesTheServedVersionExactly) {
  Result<fetchedIndex> index = client().fetchIndex(seconds(20), "sample", "");
  ASSERT_TRUE(index.ok()) << index.error().text();
  // The installed copy already has the manifest; everything else is fetched.
  TempDir installed, stage;
  const petLinkFile* manifest = nullptr;
  for (const petLinkFile& f : index->Index->Files) {
    if (f.Path == "manifest.json") manifest = &f;
  }
  ASSERT_NE(manifest, nullptr);
  installed.write("manifest.json", readFile(pathFromUtf8(shared().pets.sub("sample/manifest.json"))).value());
  FileMap known{{"manifest.json", manifest->Sha256}};
  petUpdatePlan plan = planPetUpdate(known, index->Index->Files);
  ASSERT_EQ(plan.Reuse.size(), 1u);
  ASSERT_EQ(plan.Download.size(), index->Index->Files.size() - 1);

  Error err = stagePetUpdate(seconds(120), client(), "sample", installed.path(), stage.path(), plan.Reuse, plan.Download);
  ASSERT_FALSE(err.failed()) << err.text();
  Result<petIndex> staged = packkit::indexFolder(stage.path(), "sample");
  ASSERT_TRUE(staged.ok());
  EXPECT_EQ(staged->ContentHash, index->Index->ContentHash);
}

TEST_F(StageUpdateServiceTest, ACorruptFileFailsTheStaging) {
  Result<fetchedIndex> index = client().fetchIndex(seconds(20), "sample", "");
  ASSERT_TRUE(index.ok());
  TempDir installed, stage;
  petUpdatePlan plan = planPetUpdate({}, index->Index->Files);
  control->addRule(Json{{"pathPrefix", "/api/client/pets/sample/blob/"}, {"corrupt", true}});
  Error err = stagePetUpdate(seconds(120), client(), "sample", installed.path(), stage.path(), plan.Reuse, plan.Download);
  ASSERT_TRUE(err.failed());
  EXPECT_EQ(err.text().rfind("文件校验失败: ", 0), 0u) << err.text();
  EXPECT_FALSE(err.is(ErrorKind::requestFailed));
  // The corrupt file is not left in the staging folder.
  const std::string path = err.text().substr(std::string("文件校验失败: ").size());
  EXPECT_FALSE(std::filesystem::exists(pathFromUtf8(stage.sub(path))));
}

}  // namespace
}  // namespace nimbet
