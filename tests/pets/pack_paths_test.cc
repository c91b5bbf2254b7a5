#include "pets/pack_paths.h"

#include <gtest/gtest.h>

namespace nimbet {
namespace {

TEST(ValidPackPath, CanonicalRelativePathsOnly) {
  struct Case {
    std::string path;
    const char* error;
  };
  const std::string deep17 = "a/b/c/d/e/f/g/h/i/j/k/l/m/n/o/p/q.png";
  const std::string deep16 = "a/b/c/d/e/f/g/h/i/j/k/l/m/n/o/p.png";
  const Case cases[] = {
      {"dir/frame 01.png", ""},
      {"manifest.json", ""},
      {"\xFF.png", ""},  // bytes that are not UTF-8 pass
      {deep16, ""},
      {deep17, "包内目录层级过深: a/b/c/d/e/f/g/h/i/j/k/l/m/n/o/p/q.png"},
      {"", "非法包内路径: "},
      {"a//b", "非法包内路径: a//b"},
      {"./a", "非法包内路径: ./a"},
      {"a/", "非法包内路径: a/"},
      {"a/../b", "非法包内路径: a/../b"},
      {"../a", "非法包内路径: ../a"},
      {"..", "非法包内路径: .."},
      {"/a", "非法包内路径: /a"},
      {"C:/a", "非法包内路径: C:/a"},
      {"a\\b", "非法包内路径: a\\b"},
      {"a\tb.png", "非法包内路径: a\tb.png"},
      {"a\x7F", "非法包内路径: a\x7F"},
  };
  for (const Case& c : cases) EXPECT_EQ(validPackPath(c.path).text(), c.error) << c.path;
}

TEST(SafeAssetPath, StaysInsideTheFolder) {
  struct Case {
    const char* base;
    const char* rel;
    const char* joined;  // null: error
    const char* error;
  };
  const Case cases[] = {
      {"C:\\pets\\a", "frames/idle_00.png", "C:\\pets\\a\\frames\\idle_00.png", ""},
      {"C:\\pets\\a", "frames\\x\\..\\idle.png", "C:\\pets\\a\\frames\\idle.png", ""},
      {"C:\\pets\\a", "/frames/idle.png", "C:\\pets\\a\\frames\\idle.png", ""},  // rooted, not absolute
      {"C:\\pets\\a", "a/../../a/x.png", "C:\\pets\\a\\x.png", ""},
      {"/tmp/pet", "f.png", "\\tmp\\pet\\f.png", ""},
      {"C:\\pets\\a", "", nullptr, "非法资源路径: "},
      {"C:\\pets\\a", "C:\\Windows\\x.png", nullptr, "非法资源路径: C:\\Windows\\x.png"},
      {"C:\\pets\\a", "D:x.png", nullptr, "非法资源路径: D:x.png"},
      {"C:\\pets\\a", "\\\\server\\share\\x.png", nullptr, "非法资源路径: \\\\server\\share\\x.png"},
      {"C:\\pets\\a", "//server/share/x.png", nullptr, "非法资源路径: //server/share/x.png"},
      {"C:\\pets\\a", "../b/x.png", nullptr, "资源路径越界: ../b/x.png"},
      {"C:\\pets\\a", "..", nullptr, "资源路径越界: .."},
      {"C:\\pets\\a", "..\\a2\\x.png", nullptr, "资源路径越界: ..\\a2\\x.png"},
      // Device names open a device on Windows, whatever the folder or extension.
      {"C:\\pets\\a", "frames/COM1", nullptr, "非法资源路径: frames/COM1"},
      {"C:\\pets\\a", "nul.png", nullptr, "非法资源路径: nul.png"},
      {"C:\\pets\\a", "Con /x.png", nullptr, "非法资源路径: Con /x.png"},
      {"C:\\pets\\a", "console.png", "C:\\pets\\a\\console.png", ""},
      {"C:\\pets\\a", "com10.png", "C:\\pets\\a\\com10.png", ""},
  };
  for (const Case& c : cases) {
    Result<std::string> r = safeAssetPath(c.base, c.rel);
    if (c.joined != nullptr) {
      ASSERT_TRUE(r.ok()) << c.rel << ": " << r.error().text();
      EXPECT_EQ(r.value(), c.joined);
    } else {
      ASSERT_FALSE(r.ok()) << c.rel;
      EXPECT_EQ(r.error().text(), c.error);
    }
  }
}

}  // namespace
}  // namespace nimbet
