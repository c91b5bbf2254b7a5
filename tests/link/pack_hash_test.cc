#include "link/pack_hash.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "support/zip_builder.h"

namespace nimbet {
namespace {

using fixture::ZipBuilder;

Result<petPackContents> hashOf(ZipBuilder& zip, const TempDir& dir) {
  const std::string path = dir.sub("pet.petpack");
  if (!zip.write(path)) return Error::plain("fixture not written");
  return hashPetPackContents(path);
}

TEST(PackHash, FileMapAndContentHashOfAnArchive) {
  TempDir dir;
  ZipBuilder zip;
  // Directory entries of every form are skipped; names are cleaned.
  zip.dir("frames")
      .file("manifest.json", "{}")
      .file("./a.png", "abc", /*store=*/true)
      .file("assets", "").attributes(ZIP_OPSYS_DOS, 0x10)
      .file("ntfs-dir", "").attributes(ZIP_OPSYS_WINDOWS_NTFS, 0x10)
      .file("unix-dir", "").unixMode(0040755);
  Result<petPackContents> got = hashOf(zip, dir);
  ASSERT_TRUE(got.ok()) << got.error().text();
  const FileMap want = {
      {"a.png", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"manifest.json", "44136fa355b3678a1146ad16f7e8649e94fb4fc21fe77e8310c060f61caaff8a"},
  };
  EXPECT_EQ(got->Files, want);
  EXPECT_EQ(got->ContentHash, "6cc786941f601afc8be61159231e463b93627939723ca02d7c32aa89172f50c4");
}

TEST(PackHash, FileModesComeFromTheCreatorSystem) {
  TempDir dir;
  ZipBuilder zip;
  zip.file("manifest.json", "{}")
      .file("frames\\b.png", "b")                                  // back slashes become slashes
      .file("plain.png", "p").unixMode(0)                           // permissions only: a plain file
      .file("dos-readonly.png", "r").attributes(ZIP_OPSYS_DOS, 0x21)
      // Other creators record no mode: these bits mean nothing there.
      .file("amiga.png", "a").attributes(ZIP_OPSYS_AMIGA, 0120777u << 16);
  Result<petPackContents> got = hashOf(zip, dir);
  ASSERT_TRUE(got.ok()) << got.error().text();
  std::vector<std::string> paths;
  for (const auto& [p, _] : got->Files) paths.push_back(p);
  EXPECT_EQ(paths, (std::vector<std::string>{"amiga.png", "dos-readonly.png", "frames/b.png", "manifest.json",
                                              "plain.png"}));
}

TEST(PackHash, RefusesWhatCannotBeUnpackedSafely) {
  struct Case {
    const char* what;
    std::function<void(ZipBuilder&)> build;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"slip", [](ZipBuilder& z) { z.file("../x.png", "x"); }, "非法包内路径: ../x.png"},
      {"absolute", [](ZipBuilder& z) { z.file("/x.png", "x"); }, "非法包内路径: /x.png"},
      {"drive", [](ZipBuilder& z) { z.file("C:/x.png", "x"); }, "非法包内路径: C:/x.png"},
      {"unc", [](ZipBuilder& z) { z.file("\\\\server\\share\\x.png", "x"); }, "非法包内路径: /server/share/x.png"},
      {"backslash duplicate", [](ZipBuilder& z) { z.file("idle/0.png", "a").file("idle\\0.png", "b"); },
       "宠物包包含重复路径: idle\\0.png"},
      {"doubled slash duplicate", [](ZipBuilder& z) { z.file("idle/0.png", "a").file("idle//0.png", "b"); },
       "宠物包包含重复路径: idle//0.png"},
      {"symlink", [](ZipBuilder& z) { z.file("link.png", "idle.png").unixMode(0120777); },
       "宠物包包含不支持的文件类型: link.png"},
      {"macOS symlink", [](ZipBuilder& z) { z.file("link.png", "x").attributes(ZIP_OPSYS_OS_X, 0120755u << 16); },
       "宠物包包含不支持的文件类型: link.png"},
      {"fifo", [](ZipBuilder& z) { z.file("pipe", "").unixMode(0010644); }, "宠物包包含不支持的文件类型: pipe"},
      {"char device", [](ZipBuilder& z) { z.file("tty", "").unixMode(0020644); }, "宠物包包含不支持的文件类型: tty"},
      {"block device", [](ZipBuilder& z) { z.file("sda", "").unixMode(0060644); }, "宠物包包含不支持的文件类型: sda"},
      {"socket", [](ZipBuilder& z) { z.file("sock", "").unixMode(0140644); }, "宠物包包含不支持的文件类型: sock"},
      {"unknown type", [](ZipBuilder& z) { z.file("odd", "").unixMode(0130644); }, "宠物包包含不支持的文件类型: odd"},
      // The path rules come before the file type.
      {"escaping symlink", [](ZipBuilder& z) { z.file("../l", "x").unixMode(0120777); }, "非法包内路径: ../l"},
      {"17 levels", [](ZipBuilder& z) { z.file("a/b/c/d/e/f/g/h/i/j/k/l/m/n/o/p/q.png", "x"); },
       "包内目录层级过深: a/b/c/d/e/f/g/h/i/j/k/l/m/n/o/p/q.png"},
      // The rules the import applies, which the hash once let through.
      {"alternate data stream", [](ZipBuilder& z) { z.file("0.png:stream", "x"); }, "非法包内路径: 0.png:stream"},
      {"device name", [](ZipBuilder& z) { z.file("aux/x.png", "x"); }, "非法资源路径: aux/x.png"},
      {"escaping directory", [](ZipBuilder& z) { z.dir("../up"); }, "非法包内路径: ../up"},
      {"directory then file", [](ZipBuilder& z) { z.dir("a").file("a", "x"); }, "宠物包包含重复路径: a"},
      {"file then folder", [](ZipBuilder& z) { z.file("a", "x").file("a/b.png", "y"); }, "宠物包包含重复路径: a/b.png"},
      {"same name but for case", [](ZipBuilder& z) { z.file("A.png", "1").file("a.png", "2"); },
       "宠物包包含重复路径: a.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    ZipBuilder zip;
    zip.file("manifest.json", "{}");
    c.build(zip);
    Result<petPackContents> got = hashOf(zip, dir);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().text(), c.message);
  }
}

TEST(PackHash, NamesAreHashedAsStored) {
  // The content hash is taken over the names as stored: the first has no
  // UTF-8 flag, the second a Unicode Path field naming it otherwise, which
  // libzip reads in place of the stored name.
  TempDir dir;
  ZipBuilder zip;
  zip.file("manifest.json", "{}")
      .file("小团子.png", "abc")
      .file("frames/stored.png", "abc")
      .unicodePath("frames/shown.png");
  const std::string path = dir.sub("pet.petpack");
  ASSERT_TRUE(zip.write(path));
  fixture::clearUtf8Flag(path, "小团子.png");
  Result<petPackContents> got = hashPetPackContents(path);
  ASSERT_TRUE(got.ok()) << got.error().text();
  const std::string abc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  const FileMap want = {
      {"frames/stored.png", abc},
      {"manifest.json", "44136fa355b3678a1146ad16f7e8649e94fb4fc21fe77e8310c060f61caaff8a"},
      {"小团子.png", abc},
  };
  EXPECT_EQ(got->Files, want);
  EXPECT_EQ(got->ContentHash, contentHashForFiles(want));

  // A stored name that is not UTF-8 (libzip would read it as CP437) names no
  // file a Windows folder can hold.
  ZipBuilder legacy;
  legacy.file("manifest.json", "{}").file("\xb6\xaf.png", "x");
  TempDir dir2;
  got = hashOf(legacy, dir2);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().text(), "非法包内路径: \xb6\xaf.png");
}

TEST(PackHash, NeedsAManifestAtTheTopAndAReadableArchive) {
  TempDir dir;
  ZipBuilder nested;
  nested.file("sub/manifest.json", "{}").file("idle.png", "x");
  Result<petPackContents> got = hashOf(nested, dir);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().text(), "宠物包缺少 manifest.json");

  dir.write("text.petpack", "this is not a zip archive");
  got = hashPetPackContents(dir.sub("text.petpack"));
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().text(), "宠物包无法打开或已经损坏");
  got = hashPetPackContents(dir.sub("missing.petpack"));
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().text(), "宠物包无法打开或已经损坏");
}

TEST(PackHash, DamagedDataFailsItsChecksum) {
  TempDir dir;
  ZipBuilder zip;
  zip.file("manifest.json", "{}").file("a.png", std::string(1000, 'a'), /*store=*/true);
  const std::string path = dir.sub("pet.petpack");
  ASSERT_TRUE(zip.write(path));
  ASSERT_TRUE(hashPetPackContents(path).ok());
  fixture::corruptEntryData(path, "a.png");
  Result<petPackContents> got = hashPetPackContents(path);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().text(), "CRC error");
}

TEST(PackHash, DataMustBeAsLongAsDeclared) {
  for (std::uint32_t declared : {10u, 5000u}) {  // understated, overstated
    SCOPED_TRACE(declared);
    TempDir dir;
    ZipBuilder zip;
    zip.file("manifest.json", "{}").filled("data.bin", 1000, 'd');
    const std::string path = dir.sub("pet.petpack");
    ASSERT_TRUE(zip.write(path));
    fixture::patchUncompressedSize(path, "data.bin", declared);
    Result<petPackContents> got = hashPetPackContents(path);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().text(), "Zip archive inconsistent");
  }
}

TEST(PackHash, EntryCountLimitCountsDirectories) {
  // The shared archive's third entry, a file "a" after a directory "a/", is
  // refused as the import refuses it: 10,000 entries passed the count.
  Result<petPackContents> got = hashPetPackContents(fixture::tenThousandEntryArchive(false));
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().text(), "宠物包包含重复路径: a");
  got = hashPetPackContents(fixture::tenThousandEntryArchive(true));
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().text(), "宠物包内文件过多");
}

TEST(PackHash, DecompressedTotalIsBoundedAt512MiB) {
  // Highly compressible entries: the archive stays small, the data does not.
  constexpr std::uint64_t kChunk = 64ull << 20;
  const std::string manifest = "{}";
  ZipBuilder zip;
  zip.file("manifest.json", manifest);
  for (int i = 0; i < 7; ++i) zip.zeros("zeros-" + std::to_string(i), kChunk);
  zip.zeros("zeros-7", kChunk - manifest.size());
  TempDir dir;
  Result<petPackContents> exact = hashOf(zip, dir);
  ASSERT_TRUE(exact.ok()) << exact.error().text();
  EXPECT_EQ(exact->Files.size(), 9u);

  zip.file("one-byte", "x");
  TempDir dir2;
  Result<petPackContents> over = hashOf(zip, dir2);
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error().text(), "宠物包解压后过大");
}

}  // namespace
}  // namespace nimbet
