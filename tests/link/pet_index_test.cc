#include "link/pet_index.h"

#include <gtest/gtest.h>

#include "base/format.h"
#include "pets/pack_paths.h"

namespace nimbet {
namespace {

const std::string kHashA = std::string(64, 'a');
const std::string kHashB = std::string(64, 'b');

// An index that passes, with its content hash filled in.
petIndex validIndex(std::vector<petLinkFile> files) {
  petIndex index;
  index.PetID = "pet-1";
  index.Files = std::move(files);
  FileMap map;
  for (const petLinkFile& f : index.Files) {
    std::string h = f.Sha256;
    for (char& c : h) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    map[f.Path] = h;
  }
  index.ContentHash = contentHashForFiles(map);
  return index;
}

std::string failure(const petIndex& index) {
  Result<FileMap> r = index.normalize();
  return r.ok() ? std::string("ok") : r.error().text();
}

TEST(PetIndexNormalize, ChecksInOrder) {
  const petLinkFile manifest{"manifest.json", 10, kHashA};
  struct Case {
    const char* name;
    petIndex index;
    std::string error;
  };
  std::vector<Case> cases;
  {
    petIndex i = validIndex({manifest});
    i.PetID = " \t ";
    i.Files.clear();  // both wrong: the pet id is reported first
    cases.push_back({"blank id", i, "索引缺少宠物编号"});
  }
  {
    petIndex i = validIndex({});
    cases.push_back({"empty", i, "索引为空"});
  }
  {
    petIndex i = validIndex({manifest, {"../x.png", 1, "bad"}});
    cases.push_back({"bad path before bad hash", i, validPackPath("../x.png").text()});
  }
  {
    petIndex i = validIndex({manifest, {"idle/0.png", 1, kHashB}, {"idle/0.png", -1, "bad"}});
    cases.push_back({"duplicate", i, "索引包含重复路径: idle/0.png"});
  }
  for (const std::string& bad : {std::string(63, 'a'), std::string(65, 'a'), std::string(63, 'a') + "g", std::string("")}) {
    petIndex i = validIndex({manifest, {"a.png", -1, bad}});
    cases.push_back({"hash", i, "索引哈希非法: a.png"});
  }
  {
    petIndex i = validIndex({manifest, {"a.png", -1, kHashB}});
    cases.push_back({"negative size", i, "索引体积非法: a.png"});
  }
  {
    petIndex i = validIndex({{"a.png", kMaxPackBytes - 10, kHashB}, {"b.png", 11, "x"}, manifest});
    cases.push_back({"the hash is checked before the total", i, "索引哈希非法: b.png"});
  }
  {
    petIndex i = validIndex({{"a.png", kMaxPackBytes - 10, kHashB}, {"b.png", 11, kHashB}, manifest});
    cases.push_back({"one byte too many", i, "索引声明的体积过大"});
  }
  {
    petIndex i = validIndex({{"a.png", std::numeric_limits<std::int64_t>::max(), kHashB}, manifest});
    cases.push_back({"huge size", i, "索引声明的体积过大"});
  }
  {
    petIndex i = validIndex({{"sub/manifest.json", 1, kHashA}});
    cases.push_back({"manifest only in a sub-folder", i, "索引缺少 manifest.json"});
  }
  {
    petIndex i = validIndex({manifest});
    i.ContentHash = std::string(64, '0');
    cases.push_back({"other content hash", i, "索引内容哈希不一致"});
  }
  {
    petIndex i = validIndex({manifest});
    i.ContentHash += "0";
    cases.push_back({"malformed content hash", i, "索引内容哈希不一致"});
  }
  for (const Case& c : cases) EXPECT_EQ(failure(c.index), c.error) << c.name;
}

TEST(PetIndexNormalize, AcceptsBoundariesAndCase) {
  // Sizes adding up to exactly 512 MiB, a zero size, upper-case hashes.
  petIndex i = validIndex({{"manifest.json", 0, std::string(64, 'A')},
                           {"a.png", kMaxPackBytes - 1, kHashB},
                           {"b.png", 1, "ABCDEF" + std::string(58, '0')}});
  for (char& c : i.ContentHash) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  Result<FileMap> r = i.normalize();
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(r->at("manifest.json"), kHashA);
  EXPECT_EQ(r->at("b.png"), "abcdef" + std::string(58, '0'));
  EXPECT_EQ(i.Files[0].Sha256, std::string(64, 'A'));  // the index itself is unchanged
}

TEST(PetIndexNormalize, FileCountLimit) {
  std::vector<petLinkFile> files{{"manifest.json", 1, kHashA}};
  for (int n = 1; n < 10'000; ++n) files.push_back({format("f/%d.png", n), 1, kHashB});
  petIndex i = validIndex(files);
  EXPECT_EQ(failure(i), "ok");
  files.push_back({"f/x.png", 1, kHashB});
  EXPECT_EQ(failure(validIndex(files)), "索引内文件过多");
}

TEST(PlanPetUpdate, SplitsByPathAndHash) {
  const std::vector<petLinkFile> files{{"manifest.json", 3, std::string(64, 'A')},
                                       {"idle/0.png", 5, kHashB},
                                       {"new.png", 7, kHashA}};
  {
    petUpdatePlan p = planPetUpdate({}, files);
    EXPECT_TRUE(p.Reuse.empty());
    ASSERT_EQ(p.Download.size(), 3u);
    EXPECT_EQ(p.Download[0].Path, "manifest.json");
    EXPECT_EQ(p.Download[2].Path, "new.png");
  }
  {
    FileMap installed{{"manifest.json", kHashA}, {"idle/0.png", kHashA}, {"gone.png", kHashA}};
    petUpdatePlan p = planPetUpdate(installed, files);
    ASSERT_EQ(p.Reuse.size(), 1u);
    EXPECT_EQ(p.Reuse[0].Path, "manifest.json");
    EXPECT_EQ(p.Reuse[0].Sha256, std::string(64, 'A'));  // the index's own text
    ASSERT_EQ(p.Download.size(), 2u);
    EXPECT_EQ(p.Download[0].Path, "idle/0.png");
    EXPECT_EQ(p.Download[1].Path, "new.png");
  }
  {
    FileMap installed{{"manifest.json", kHashA}, {"idle/0.png", kHashB}, {"new.png", kHashA}};
    petUpdatePlan p = planPetUpdate(installed, files);
    EXPECT_EQ(p.Reuse.size(), 3u);
    EXPECT_TRUE(p.Download.empty());
  }
}

}  // namespace
}  // namespace nimbet
