#include "link/staging.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "base/path.h"
#include "platform/crypto.h"
#include "platform/files.h"
#include "support/folder_probe.h"
#include "support/temp_dir.h"

namespace nimbet {
namespace {

TEST(Staging, StagingFoldersAreNewAndCleanedUpTogether) {
  TempDir dir;
  const std::string pets = dir.sub("pets");  // created on demand
  Result<std::string> a = createLinkStagingDir(pets);
  Result<std::string> b = createLinkStagingDir(pets);
  ASSERT_TRUE(a.ok()) << a.error().text();
  ASSERT_TRUE(b.ok()) << b.error().text();
  EXPECT_NE(a.value(), b.value());
  EXPECT_EQ(pathFromUtf8(a.value()).parent_path(), pathFromUtf8(pets) / ".staging");
  EXPECT_TRUE(std::regex_match(utf8Path(pathFromUtf8(a.value()).filename()), std::regex("pet-[0-9]+")));
  EXPECT_TRUE(fs::is_empty(pathFromUtf8(a.value())));
  dir.write("pets/.staging/pet-1/frames/x.png", "x");
  dir.write("pets/kept/manifest.json", "{}");

  cleanupLinkStaging(pets);
  EXPECT_EQ(topLevel(pets), (std::vector<std::string>{"kept"}));
  cleanupLinkStaging(pets);  // nothing there: no complaint
  cleanupLinkStaging(dir.sub("no-such-folder"));
}

TEST(Staging, CopyPackFileCopiesAndHashes) {
  TempDir dir;
  dir.write("src/frames/idle 0.png", "abc");
  Result<std::string> sha = copyPackFile(dir.sub("src"), dir.sub("dst"), "frames/idle 0.png");
  ASSERT_TRUE(sha.ok()) << sha.error().text();
  EXPECT_EQ(sha.value(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(readOrMissing(dir.sub("dst/frames/idle 0.png")), "abc");

  // Never overwrites, never leaves either folder, fails on a missing source.
  Result<std::string> again = copyPackFile(dir.sub("src"), dir.sub("dst"), "frames/idle 0.png");
  EXPECT_FALSE(again.ok());
  EXPECT_EQ(readOrMissing(dir.sub("dst/frames/idle 0.png")), "abc");
  Result<std::string> escape = copyPackFile(dir.sub("src"), dir.sub("dst"), "../src/frames/idle 0.png");
  ASSERT_FALSE(escape.ok());
  EXPECT_EQ(escape.error().text(), "资源路径越界: ../src/frames/idle 0.png");
  EXPECT_FALSE(copyPackFile(dir.sub("src"), dir.sub("dst"), "missing.png").ok());
  EXPECT_FALSE(pathExists(dir.sub("dst/missing.png")));
}

}  // namespace
}  // namespace nimbet
