#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/path.h"
#include "platform/fs.h"
#include "support/temp_dir.h"

namespace nimbet {
namespace {

namespace fs = std::filesystem;

// Makes `link` a directory link to `target`; false where the system (or the
// user's rights) allows none.
bool linkFolder(const fs::path& target, const fs::path& link) {
  std::error_code ec;
  fs::create_directory_symlink(target, link, ec);
  return !ec && fs::exists(link / "keep.txt", ec);
}

TEST(RemoveTree, RemovesLinksWithoutEnteringThem) {
  TempDir dir;
  dir.write("outside/keep.txt", "the user's own file");
  dir.write("pets/p1/manifest.json", "{}");
  dir.write("pets/p1/frames/a.png", "x");
  const fs::path outside = pathFromUtf8(dir.sub("outside"));
  if (!linkFolder(outside, pathFromUtf8(dir.sub("pets/p1/frames/linked"))) ||
      !linkFolder(outside, pathFromUtf8(dir.sub("pets/p2")))) {
    GTEST_SKIP() << "directory links cannot be made here";
  }
  // A link inside a pet, and a pet that is itself a link.
  EXPECT_FALSE(removeTree(pathFromUtf8(dir.sub("pets/p1"))));
  EXPECT_FALSE(removeTree(pathFromUtf8(dir.sub("pets/p2"))));
  EXPECT_FALSE(fs::exists(dir.sub("pets/p1")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(pathFromUtf8(dir.sub("pets/p2")))));
  EXPECT_TRUE(fs::exists(dir.sub("outside/keep.txt")));
}

TEST(RemoveTree, AMissingPathIsNoFailureAndAFileGoesToo) {
  TempDir dir;
  EXPECT_FALSE(removeTree(pathFromUtf8(dir.sub("missing"))));
  dir.write("file.txt", "x");
  EXPECT_FALSE(removeTree(pathFromUtf8(dir.sub("file.txt"))));
  EXPECT_FALSE(fs::exists(dir.sub("file.txt")));
  dir.write("a/b/c/d.txt", "x");
  EXPECT_FALSE(removeTree(pathFromUtf8(dir.sub("a"))));
  EXPECT_FALSE(fs::exists(dir.sub("a")));
}

}  // namespace
}  // namespace nimbet
