#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "base/path.h"
#include "link/staging.h"
#include "support/temp_dir.h"

namespace nimbet {
namespace {

mode_t modeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// Staging folders hold downloads in progress: only the user may look in.
TEST(PrivateFolders, StagingFoldersAreOwnerOnly) {
  TempDir dir;
  Result<std::string> stage = createLinkStagingDir(dir.sub("pets"));
  ASSERT_TRUE(stage.ok()) << stage.error().text();
  EXPECT_EQ(modeOf(dir.sub("pets/.staging")), 0700u);
  EXPECT_EQ(modeOf(stage.value()), 0700u);
}

}  // namespace
}  // namespace nimbet
