#include "pets/pack_paths.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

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

// Windows reads a path as qualified by a volume when it starts with a drive
// letter and colon, with two slashes (UNC and device paths) or with the NT
// prefix \??\.
bool startsWithVolume(std::string_view p) {
  auto slash = [](char c) { return c == '/' || c == '\\'; };
  const bool drive = p.size() >= 2 && p[1] == ':' && ((p[0] >= 'a' && p[0] <= 'z') || (p[0] >= 'A' && p[0] <= 'Z'));
  const bool twoSlashes = p.size() >= 2 && slash(p[0]) && slash(p[1]);
  const bool ntPrefix = p.size() >= 4 && slash(p[0]) && p[1] == '?' && p[2] == '?' && slash(p[3]);
  return drive || twoSlashes || ntPrefix;
}

std::string backSlashed(std::string_view p) {
  std::string out(p);
  for (char& c : out) {
    if (c == '/') c = '\\';
  }
  return out;
}

TEST(WinpathClean, ResolvesWithoutMakingAVolume) {
  struct Case {
    const char* path;
    const char* cleaned;
  };
  const Case cases[] = {
      {"", "."},
      {"a/./b//c/", "a\\b\\c"},
      {"../../a", "..\\..\\a"},
      {"/../a", "\\a"},
      {"C:", "C:."},
      {"c:/a/../b", "c:\\b"},
      {"C:\\..\\a", "C:\\a"},
      {"//server/share/a/..", "\\\\server\\share\\"},
      {"\\\\server\\share", "\\\\server\\share"},
      {"\\\\.\\C:\\x\\..\\..", "\\\\.\\C:\\"},
      {"\\\\.\\", "\\\\.\\"},
      // A first element with a colon keeps its guard, so a relative path never
      // turns into a drive path.
      {"a/../c:/b", ".\\c:\\b"},
      {".\\C:", ".\\C:"},
      {"ab:c", ".\\ab:c"},
      {"..\\c:", "..\\c:"},
      // Nor does a rooted one turn into an NT path.
      {"\\a\\..\\?\?\\c:\\b", "\\.\\?\?\\c:\\b"},
      {"/?\?/c:/b", "\\?\?\\c:\\b"},  // already one: it stays one
  };
  for (const Case& c : cases) EXPECT_EQ(winpath::clean(c.path), c.cleaned) << c.path;
}

TEST(WinpathClean, IsIdempotentAndKeepsTheVolumeItWasGiven) {
  const char* const paths[] = {
      "", ".", "..", "./", "a/..", "a/../..", "../..\\x", "/", "\\", "/..", "\\\\", "///a",
      "a/../c:/b", "a\\..\\C:", ".\\C:", "./c:..", "x/../y:z/..", ":", "a:", "ab:c", "..\\c:", "a/b/../../C:x",
      "C:", "C:.", "C:..", "c:a/../..", "C:/", "C:\\a\\..\\..\\b", "c:/A/./b/",
      "\\\\server\\share", "//server/share/", "\\\\server\\share\\a\\..\\..\\x", "/\\server/share\\x",
      "\\\\server", "\\\\server\\", "\\\\server\\\\share", "\\\\.", "\\\\..\\x",
      "\\\\.\\", "\\\\.\\\\", "\\\\.\\C:", "//./c:/x/../..", "\\\\?\\C:\\a", "\\\\?\\UNC\\server\\share\\x",
      "\\?\?\\C:\\x", "/?\?/c:", "\\a\\..\\?\?\\c:\\b", "a/../?\?/c:/b", "\\?\?", "\\.\\?\?\\c:",
  };
  for (const char* p : paths) {
    const std::string once = winpath::clean(p);
    EXPECT_EQ(winpath::clean(once), once) << p;
    const std::size_t volume = winpath::volumeNameLength(p);
    if (volume == 0) {
      EXPECT_FALSE(startsWithVolume(once)) << p << " -> " << once;
    } else {
      EXPECT_EQ(once.substr(0, volume), backSlashed(std::string_view(p).substr(0, volume))) << p;
      EXPECT_EQ(winpath::volumeNameLength(once), volume) << p << " -> " << once;
    }
  }
}

TEST(WinpathRel, AnswersEveryPair) {
  struct Case {
    const char* base;
    const char* target;
    const char* rel;  // null: no relative path
  };
  const Case cases[] = {
      {"C:\\a", "C:\\a\\b", "b"},
      {"C:\\a\\b", "C:\\a", ".."},
      {"C:\\a\\b", "C:\\a\\c\\d", "..\\c\\d"},
      {"c:\\A", "C:/a/x", "x"},  // volumes and names in any case, either slash
      {"C:\\", "C:\\", "."},
      {"C:", "C:a", "a"},
      {"", "", "."},
      {"a", "../b", "..\\..\\b"},
      {"../a", "../b", "..\\b"},
      {"C:\\a", "D:\\a", nullptr},
      {"C:\\a", "\\a", nullptr},
      {"a", "\\a", nullptr},
      {"..", "a", nullptr},
      {"../../a", "../b", nullptr},
      // Equal once the volumes are set aside: these used to loop for ever.
      {"\\\\.\\", "\\\\.\\\\", "."},
      {"\\\\.\\", "\\\\.\\\\x", "x"},
      {"", "./v:", ".\\v:"},
      {"\\\\server\\share", "\\\\server\\share\\", "."},
      {"\\\\server\\share", "//SERVER/share/a", "a"},
      {"\\\\server\\share\\a", "\\\\server\\share", ".."},
      {"\\\\server\\share", "\\\\server\\other", nullptr},
      {"\\\\?\\C:\\", "\\\\?\\c:", "."},
      {"\\\\.\\C:\\pets", "//./c:/pets/x", "x"},
      {"\\\\.\\C:\\pets", "C:\\pets\\x", nullptr},
      // A relative path that only looks like a drive path is not one.
      {"x", "a/../c:/b", "..\\.\\c:\\b"},
      {"c:", "a/../c:/b", nullptr},
  };
  for (const Case& c : cases) {
    Result<std::string> r = winpath::rel(c.base, c.target);
    if (c.rel != nullptr) {
      ASSERT_TRUE(r.ok()) << c.base << " -> " << c.target << ": " << r.error().text();
      EXPECT_EQ(r.value(), c.rel) << c.base << " -> " << c.target;
    } else {
      EXPECT_FALSE(r.ok()) << c.base << " -> " << c.target << ": " << r.value();
    }
  }
}

TEST(SafeAssetPath, RootsOfSharesAndDevicesAreFolders) {
  struct Case {
    const char* base;
    const char* rel;
    const char* joined;
  };
  const Case cases[] = {
      {"\\\\server\\share", ".", "\\\\server\\share\\"},
      {"\\\\server\\share", "/", "\\\\server\\share\\"},
      {"\\\\server\\share", "a/..", "\\\\server\\share\\"},
      {"\\\\server\\share", "f.png", "\\\\server\\share\\f.png"},
      {"\\\\server\\share", "../f.png", "\\\\server\\share\\f.png"},  // a share root has no parent
      {"\\\\.\\C:\\", ".", "\\\\.\\C:\\"},
      {"\\\\.\\C:\\", "a/../f.png", "\\\\.\\C:\\f.png"},
      {"\\\\?\\C:\\pets", "f.png", "\\\\?\\C:\\pets\\f.png"},
      {"C:\\", "..", "C:\\"},
  };
  for (const Case& c : cases) {
    Result<std::string> r = safeAssetPath(c.base, c.rel);
    ASSERT_TRUE(r.ok()) << c.base << " + " << c.rel << ": " << r.error().text();
    EXPECT_EQ(r.value(), c.joined) << c.base << " + " << c.rel;
  }
  for (const char* rel : {".", "/", "a/..", "\\"}) {
    EXPECT_TRUE(safeAssetPath("\\\\.\\", rel).ok()) << rel;
  }
}

TEST(SafeAssetPath, RefusesDeviceNamesInEveryElement) {
  const char* const rels[] = {
      "nul:", "COM1:", "NUL:.txt", "x:nul", "a/x:nul", "a/b:COM2.png", "frames/nul:", "Con:stream",
      "COM\xC2\xB9", "LPT\xC2\xB2", "com\xC2\xB3.png", "frames/lpt\xC2\xB9/x.png", "lpt9", "AUX.", "prn .png",
      "nul .", "nul. .png", "a/Nul  ", "conin$", "CONOUT$.txt", "a/nul/../b.png", "nul/x.png", "a\\com4\\b",
  };
  for (const char* rel : rels) {
    Result<std::string> r = safeAssetPath("C:\\pets\\a", rel);
    ASSERT_FALSE(r.ok()) << rel << " -> " << r.value();
    EXPECT_EQ(r.error().text(), std::string("非法资源路径: ") + rel);
  }
  // Names that only begin like a device are ordinary files.
  for (const char* rel :
       {"nul1.png", "com\xC2\xB9x.png", "lpt\xE2\x81\xB4.png", "auxiliary/x.png", "x.nul", "con_1.png"}) {
    EXPECT_TRUE(safeAssetPath("C:\\pets\\a", rel).ok()) << rel;
  }
}

// Whether `joined` names `root` or something below it, by what Windows would
// make of it: no element past the root may climb, and no element may be one
// that trimming its trailing dots and spaces would turn into a climb.
bool staysBelow(std::string_view root, std::string_view joined) {
  auto lower = [](std::string_view s) {
    std::string out(s);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
  };
  if (joined.size() < root.size() || lower(joined.substr(0, root.size())) != lower(root)) return false;
  std::string_view rest = joined.substr(root.size());
  if (!rest.empty() && root.back() != '\\' && rest.front() != '\\') return false;
  for (std::size_t i = 0; i <= rest.size();) {
    std::size_t j = rest.find('\\', i);
    if (j == std::string_view::npos) j = rest.size();
    const std::string_view element = rest.substr(i, j - i);
    if (!element.empty() && element.find_first_not_of(". ") == std::string_view::npos) return false;
    i = j + 1;
  }
  return true;
}

TEST(SafeAssetPath, NeverLeavesItsFolder) {
  struct Base {
    const char* base;
    const char* root;  // the folder as the joined paths spell it
  };
  const Base bases[] = {
      {"C:\\pets\\a", "C:\\pets\\a"},       {"C:/pets/a/", "C:\\pets\\a"},
      {"C:\\", "C:\\"},                     {"\\\\server\\share", "\\\\server\\share"},
      {"//server/share/pets", "\\\\server\\share\\pets"}, {"\\\\.\\", "\\\\.\\"},
      {"\\\\.\\C:\\", "\\\\.\\C:\\"},       {"\\\\.\\C:\\pets\\a", "\\\\.\\C:\\pets\\a"},
      {"\\\\?\\C:\\pets", "\\\\?\\C:\\pets"},
  };
  const char* const escapes[] = {
      // Climbing out.
      ".", "/", "\\", "a/..", "..", "../", "..\\", "../x", "..\\..\\x", "a/../..", "a/../../x", "./../x",
      "a/./../../x", "/../x", "\\..\\..\\x", "a/../../pets/a/x",
      // Names that trimming turns into a climb.
      "...", "....", ".. ", "... ", ". .", "../ ", ".. /x", "a/.. /..", "x/... /..", "a/.../b",
      // Volumes.
      "C:x", "C:\\x", "c:/x", "C:", "z:..\\x", "\\\\server\\share\\x", "//server/share/x", "/\\server\\share",
      "\\\\.\\C:\\x", "//./C:/x", "\\\\?\\C:\\x", "\\\\.\\", "\\\\?\\", "\\?\?\\C:\\x", "/?\?/C:/x",
      "\\\\?\\UNC\\server\\share\\x",
      // Colons that become volumes once elements are resolved.
      "a/../c:/x", "a/../c:", ".\\C:", "./c:..", "a/../../c:/x", "\\a\\..\\?\?\\c:\\x", "a/../?\?/c:/x",
      // Devices.
      "nul", "nul:", "COM1:", "NUL:.txt", "x:nul", "a/x:nul", "a/COM\xC2\xB9", "LPT\xC2\xB2/x.png",
      "con .png", "frames/aux. ", "a/nul/../b.png",
  };
  for (const Base& b : bases) {
    for (const char* rel : escapes) {
      Result<std::string> r = safeAssetPath(b.base, rel);
      if (r.ok()) {
        EXPECT_TRUE(staysBelow(b.root, r.value())) << b.base << " + " << rel << " -> " << r.value();
      }
    }
  }
}

}  // namespace
}  // namespace nimbet
