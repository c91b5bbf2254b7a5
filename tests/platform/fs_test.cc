#include "platform/fs.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "base/path.h"
#include "platform/files.h"
#include "support/temp_dir.h"

namespace nimbet {
namespace {

TEST(Files, CreateNewFileRefusesATakenNameWithTheSameTextEverywhere) {
  TempDir dir;
  dir.write("frame.png", "installed");
  const std::filesystem::path taken = pathFromUtf8(dir.sub("frame.png"));
  const Result<FilePtr> file = createNewFile(taken);
  ASSERT_FALSE(file.ok());
  EXPECT_EQ(file.error().text(), "open " + utf8Path(taken) + ": File exists");
  // What was there stays as it was.
  const Result<std::string> bytes = readFile(taken);
  ASSERT_TRUE(bytes.ok()) << bytes.error().text();
  EXPECT_EQ(bytes.value(), "installed");
}

TEST(Files, ReadFileStopsAtItsBound) {
  TempDir dir;
  dir.write("ten.bin", "0123456789");
  const std::filesystem::path path = pathFromUtf8(dir.sub("ten.bin"));
  EXPECT_EQ(readFile(path, 10).value(), "0123456789");
  const Result<std::string> over = readFile(path, 9);
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error().text(), "read " + utf8Path(path) + ": File too large");
}

TEST(Files, CloseFileFinishesTheWriteAndGivesTheStreamUp) {
  TempDir dir;
  const std::filesystem::path path = pathFromUtf8(dir.sub("copy.bin"));
  Result<FilePtr> file = createNewFile(path);
  ASSERT_TRUE(file.ok()) << file.error().text();
  ASSERT_EQ(std::fwrite("abc", 1, 3, file.value().get()), 3u);
  EXPECT_FALSE(closeFile(file.value(), path).failed());
  // Closed once, here, and not again when the owner goes.
  EXPECT_EQ(file.value(), nullptr);
  const Result<std::string> bytes = readFile(path);
  ASSERT_TRUE(bytes.ok()) << bytes.error().text();
  EXPECT_EQ(bytes.value(), "abc");
}

TEST(Files, OpenFileNamesTheFileThatIsMissing) {
  TempDir dir;
  const std::filesystem::path missing = pathFromUtf8(dir.sub("missing.png"));
  const Result<FilePtr> file = openFile(missing, "rb");
  ASSERT_FALSE(file.ok());
  EXPECT_TRUE(file.error().text().starts_with("open " + utf8Path(missing) + ": ")) << file.error().text();
}

}  // namespace
}  // namespace nimbet
