#include "pets/pack_import.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "base/path.h"
#include "pets/pet_list.h"
#include "platform/files.h"
#include "support/bad_frames.h"
#include "support/folder_probe.h"
#include "support/pack_fixture.h"
#include "support/temp_dir.h"
#include "support/zip_builder.h"

namespace nimbet {
namespace {

using fixture::addSimplePet;
using fixture::framePng;
using fixture::idleManifest;
using fixture::ZipBuilder;

struct Library {
  TempDir dir;
  std::string pets = dir.sub("pets");
  Library() { fs::create_directories(pathFromUtf8(pets)); }

  // Writes the archive beside the library and imports it.
  Result<petInfo> import(ZipBuilder& zip, std::string_view preferred = "", std::string name = "pet.petpack") {
    const std::string path = dir.sub(name);
    if (!zip.write(path)) return Error::plain("fixture not written");
    return importPetPack(path, pets, preferred);
  }
  Result<petInfo> importSimple(std::string_view petName, std::string_view characterID,
                               std::string_view preferred = "") {
    ZipBuilder zip;
    addSimplePet(zip, petName, characterID);
    return import(zip, preferred);
  }
};

TEST(PackImport, InstallsANewPetUnderARandomID) {
  Library lib;
  ZipBuilder zip;
  zip.file("manifest.json", idleManifest("  小团子 ", " dango ", {"frames/idle.png"}))
      .dir("frames")
      .file("frames/idle.png", framePng(1024, 1024))
      .file("a/b/../c.png", "c")                                    // cleaned to a/c.png
      .file("a/b/c/d/e/f/g/h/i/j/k/l/m/n/o/p.txt", "16 levels pass")
      .file("notes.txt", "other files are unpacked unchecked");
  Result<petInfo> pet = lib.import(zip);
  ASSERT_TRUE(pet.ok()) << pet.error().text();
  EXPECT_TRUE(std::regex_match(pet->id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
      << pet->id;
  EXPECT_EQ(pet->name, "小团子");
  EXPECT_EQ(pet->characterID, "dango");
  EXPECT_FALSE(pet->wasUpdate);
  EXPECT_EQ(pathFromUtf8(pet->dir), pathFromUtf8(lib.pets) / pet->id);
  const std::set<std::string> files = folderSnapshot(lib.pets);
  EXPECT_TRUE(files.contains(pet->id + "/a/c.png=c"));
  EXPECT_TRUE(files.contains(pet->id + "/a/b/c/d/e/f/g/h/i/j/k/l/m/n/o/p.txt=16 levels pass"));
  EXPECT_TRUE(files.contains(pet->id + "/notes.txt=other files are unpacked unchecked"));
  // Only the pet's folder: no staging folder is left.
  for (const std::string& f : files) EXPECT_TRUE(f.starts_with(pet->id)) << f;
}

TEST(PackImport, ArchiveExtensionIsCheckedFirst) {
  Library lib;
  // Neither of these exists: the name alone refuses them.
  for (const char* name : {"pet.zip", "pet", "dir.petpack/pet"}) {
    Result<petInfo> pet = importPetPack(lib.dir.sub(name), lib.pets, "");
    ASSERT_FALSE(pet.ok()) << name;
    EXPECT_EQ(pet.error().text(), "请选择 .petpack 宠物包");
  }
  ZipBuilder zip;
  addSimplePet(zip, "Upper", "");
  Result<petInfo> pet = lib.import(zip, "", "pet.PETPACK");
  EXPECT_TRUE(pet.ok()) << pet.error().text();

  Result<petInfo> missing = importPetPack(lib.dir.sub("missing.petpack"), lib.pets, "");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().text(), "宠物包无法打开或已经损坏");
}

TEST(PackImport, RefusedArchivesLeaveTheLibraryAsItWas) {
  const std::string big = framePng(1024, 1024);
  struct Case {
    const char* what;
    std::function<void(ZipBuilder&)> build;
    std::string message;
    bool withPet = true;  // start from a valid pet and add the damage
  };
  const std::vector<Case> cases = {
      {"slip", [](ZipBuilder& z) { z.file("../x.png", "x"); }, "宠物包包含越界路径: ../x.png"},
      {"absolute", [](ZipBuilder& z) { z.file("/x.png", "x"); }, "宠物包包含越界路径: /x.png"},
      {"slip with back slashes", [](ZipBuilder& z) { z.file("a\\..\\..\\x", "x"); },
       "宠物包包含越界路径: a\\..\\..\\x"},
      {"unc", [](ZipBuilder& z) { z.file("\\\\server\\share\\x.png", "x"); },
       "宠物包包含越界路径: \\\\server\\share\\x.png"},
      {"drive", [](ZipBuilder& z) { z.file("C:/x.png", "x"); }, "非法资源路径: C:/x.png"},
      {"drive relative", [](ZipBuilder& z) { z.file("C:x.png", "x"); }, "非法资源路径: C:x.png"},
      {"back slash duplicate", [](ZipBuilder& z) { z.file("a/x.png", "1").file("a\\x.png", "2"); },
       "宠物包包含重复路径: a\\x.png"},
      {"directory then file", [](ZipBuilder& z) { z.dir("a").file("a", "x"); }, "宠物包包含重复路径: a"},
      {"alternate data stream", [](ZipBuilder& z) { z.file("idle.png:hidden", "x"); },
       "非法包内路径: idle.png:hidden"},
      {"file then folder", [](ZipBuilder& z) { z.file("a", "x").file("a/b.png", "y"); }, "宠物包包含重复路径: a/b.png"},
      // Windows folders ignore case: the second would land on the first.
      {"same name but for case", [](ZipBuilder& z) { z.file("Idle.png", "x"); }, "宠物包包含重复路径: Idle.png"},
      {"symlink inside the pack", [](ZipBuilder& z) { z.file("link.png", "idle.png").unixMode(0120777); },
       "宠物包包含不支持的文件类型: link.png"},
      {"fifo", [](ZipBuilder& z) { z.file("pipe", "").unixMode(0010644); }, "宠物包包含不支持的文件类型: pipe"},
      {"device", [](ZipBuilder& z) { z.file("sda", "").unixMode(0060644); }, "宠物包包含不支持的文件类型: sda"},
      {"17 levels", [](ZipBuilder& z) { z.file("a\\b/c/d/e/f/g/h/i/j/k/l/m/n/o/p/q.png", "x"); },
       "宠物包目录层级过深: a\\b/c/d/e/f/g/h/i/j/k/l/m/n/o/p/q.png"},
      {"no manifest", [](ZipBuilder& z) { z.file("idle.png", framePng()); }, "找不到 manifest.json", false},
      {"unsupported version",
       [](ZipBuilder& z) { z.file("manifest.json", idleManifest("A", "", {"idle.png"}, "desktop-pet/1.0")); },
       "宠物包格式版本 desktop-pet/1.0 不受支持，请升级Nimbet后再导入", false},
      {"missing frame", [](ZipBuilder& z) { z.file("manifest.json", idleManifest("A", "", {"idle/missing.png"})); },
       "缺少动画帧: idle/missing.png", false},
      {"frame outside the pet",
       [](ZipBuilder& z) { z.file("manifest.json", idleManifest("A", "", {"../idle.png"})); },
       "资源路径越界: ../idle.png", false},
      {"damaged frame",
       [](ZipBuilder& z) { z.file("manifest.json", idleManifest("A", "", {"idle.png"})).file("idle.png", "GIF89a"); },
       "动画帧损坏: idle.png", false},
      {"frame too wide",
       [](ZipBuilder& z) {
         z.file("manifest.json", idleManifest("A", "", {"big.png"})).file("big.png", framePng(1025, 10));
       },
       "动画帧尺寸超限: big.png", false},
      {"too many pixels",
       [&](ZipBuilder& z) {
         // 191 distinct files of 1024 x 1024 are 200,278,016 pixels.
         std::vector<std::string> frames;
         for (int i = 0; i < 191; ++i) {
           frames.push_back("f" + std::to_string(i) + ".png");
           z.file(frames.back(), big);
         }
         z.file("manifest.json", idleManifest("A", "", frames));
       },
       "宠物包动画解码规模过大", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Library lib;
    ASSERT_TRUE(lib.importSimple("Installed", "installed").ok());
    const std::set<std::string> before = folderSnapshot(lib.pets);
    ZipBuilder zip;
    if (c.withPet) addSimplePet(zip, "New", "new");
    c.build(zip);
    Result<petInfo> pet = lib.import(zip);
    ASSERT_FALSE(pet.ok());
    EXPECT_EQ(pet.error().text(), c.message);
    EXPECT_EQ(folderSnapshot(lib.pets), before);
  }
}

TEST(PackImport, UnpacksNamesAsStored) {
  // The files keep the names the archive stores, the names the content hash
  // is taken over: the first has no UTF-8 flag, the second a Unicode Path
  // field naming it otherwise, which libzip reads in place of the stored name.
  Library lib;
  ZipBuilder zip;
  addSimplePet(zip, "A", "").file("小团子.txt", "raw").file("notes/stored.txt", "x").unicodePath("notes/shown.txt");
  const std::string path = lib.dir.sub("names.petpack");
  ASSERT_TRUE(zip.write(path));
  fixture::clearUtf8Flag(path, "小团子.txt");
  Result<petInfo> pet = importPetPack(path, lib.pets, "");
  ASSERT_TRUE(pet.ok()) << pet.error().text();
  const std::set<std::string> files = folderSnapshot(pet->dir);
  EXPECT_TRUE(files.contains("小团子.txt=raw"));
  EXPECT_TRUE(files.contains("notes/stored.txt=x"));
  EXPECT_FALSE(files.contains("notes/shown.txt=x"));
}

TEST(PackImport, AnimationAndFrameReferenceLimits) {
  auto manifestWith = [](int animations, int referencesEach) {
    std::string m = R"({"name":"A","animations":{)";
    for (int a = 0; a < animations; ++a) {
      if (a > 0) m += ',';
      m += "\"" + (a == 0 ? std::string("idle") : "act" + std::to_string(a)) + "\":{\"frames\":[";
      for (int r = 0; r < referencesEach; ++r) m += r > 0 ? ",\"idle.png\"" : "\"idle.png\"";
      m += "]}";
    }
    return m + "}}";
  };
  struct Case {
    int animations, referencesEach;
    const char* message;  // empty: accepted
  };
  for (const Case& c : std::vector<Case>{{32, 128, ""},  // 4096 references of one file: one header read
                                         {33, 1, "宠物包动画数量过多"},
                                         {32, 127, ""},
                                         {1, 4097, "宠物包动画帧数量过多"},
                                         {2, 2049, "宠物包动画帧数量过多"}}) {
    SCOPED_TRACE(::testing::PrintToString(c.animations) + " x " + ::testing::PrintToString(c.referencesEach));
    Library lib;
    ZipBuilder zip;
    zip.file("manifest.json", manifestWith(c.animations, c.referencesEach)).file("idle.png", framePng());
    Result<petInfo> pet = lib.import(zip);
    if (std::string(c.message).empty()) {
      EXPECT_TRUE(pet.ok()) << pet.error().text();
    } else {
      ASSERT_FALSE(pet.ok());
      EXPECT_EQ(pet.error().text(), c.message);
      EXPECT_TRUE(folderSnapshot(lib.pets).empty());
    }
  }
}

TEST(PackImport, PetFolderCheckRefusesFramesThePlayerCannotLoad) {
  TempDir dir;
  dir.write("manifest.json", idleManifest("A", "", {"ok.png", "frame.img"}));
  dir.write("ok.png", framePng());
  for (const fixture::BadFrame& f : fixture::framesWithRefusedHeaders()) {
    SCOPED_TRACE(f.what);
    dir.write("frame.img", f.bytes);
    Result<petManifest> m = validatePetDirectory(dir.path());
    ASSERT_FALSE(m.ok());
    EXPECT_EQ(m.error().text(), "动画帧损坏: frame.img");
  }
  // A valid header before 5 GiB of nothing (a sparse file): the player
  // refuses to read such a file, so the check does too, without reading it.
  ASSERT_TRUE(fixture::writeSparseFile(dir.sub("frame.img"), fixture::pngWithIhdr({}), 5ull << 30));
  Result<petManifest> huge = validatePetDirectory(dir.path());
  ASSERT_FALSE(huge.ok());
  EXPECT_EQ(huge.error().text(), "动画帧损坏: frame.img");
  // A WebP whose header ends 16 KiB into the file is read that far.
  dir.write("frame.img", fixture::webpWithRawAlpha(128, 128, 128));
  Result<petManifest> alpha = validatePetDirectory(dir.path());
  EXPECT_TRUE(alpha.ok()) << alpha.error().text();

  // A pack with such a frame is not installed.
  Library lib;
  ZipBuilder zip;
  zip.file("manifest.json", idleManifest("A", "", {"idle.png"}))
      .file("idle.png", fixture::pngWithIhdr({.bitDepth = 3}));
  Result<petInfo> pet = lib.import(zip);
  ASSERT_FALSE(pet.ok());
  EXPECT_EQ(pet.error().text(), "动画帧损坏: idle.png");
  EXPECT_TRUE(folderSnapshot(lib.pets).empty());
}

TEST(PackImport, EntryCountIsCheckedBeforeUnpacking) {
  Library lib;
  // The duplicate third entry shows that 10,000 entries passed the count.
  Result<petInfo> pet = importPetPack(fixture::tenThousandEntryArchive(false), lib.pets, "");
  ASSERT_FALSE(pet.ok());
  EXPECT_EQ(pet.error().text(), "宠物包包含重复路径: a");
  pet = importPetPack(fixture::tenThousandEntryArchive(true), lib.pets, "");
  ASSERT_FALSE(pet.ok());
  EXPECT_EQ(pet.error().text(), "宠物包内文件过多");
  EXPECT_TRUE(folderSnapshot(lib.pets).empty());
}

TEST(PackImport, UnpackedSizeIsBoundedByDeclaredAndActualBytes) {
  {
    // Declared 600 MB: refused before anything is written.
    Library lib;
    ZipBuilder zip;
    addSimplePet(zip, "A", "").file("huge.bin", "small");
    const std::string path = lib.dir.sub("huge.petpack");
    ASSERT_TRUE(zip.write(path));
    fixture::patchUncompressedSize(path, "huge.bin", 600'000'000);
    Result<petInfo> pet = importPetPack(path, lib.pets, "");
    ASSERT_FALSE(pet.ok());
    EXPECT_EQ(pet.error().text(), "宠物包解压后过大");
    EXPECT_TRUE(folderSnapshot(lib.pets).empty());
  }
  {
    // An entry whose data runs past its declared size is refused at the
    // first read beyond it, whatever the budget.
    Library lib;
    ZipBuilder zip;
    addSimplePet(zip, "A", "").filled("liar.bin", 3u << 20, 'z');
    const std::string path = lib.dir.sub("liar.petpack");
    ASSERT_TRUE(zip.write(path));
    fixture::patchUncompressedSize(path, "liar.bin", 10);
    Result<petInfo> pet = importPetPack(path, lib.pets, "");
    ASSERT_FALSE(pet.ok());
    EXPECT_EQ(pet.error().text(), "Zip archive inconsistent");
    EXPECT_TRUE(folderSnapshot(lib.pets).empty());
  }
  {
    // Damaged stored data fails the CRC check at the end of the entry.
    Library lib;
    ZipBuilder zip;
    addSimplePet(zip, "A", "").file("data.bin", std::string(4096, 'd'), /*store=*/true);
    const std::string path = lib.dir.sub("crc.petpack");
    ASSERT_TRUE(zip.write(path));
    fixture::corruptEntryData(path, "data.bin");
    Result<petInfo> pet = importPetPack(path, lib.pets, "");
    ASSERT_FALSE(pet.ok());
    EXPECT_EQ(pet.error().text(), "CRC error");
    EXPECT_TRUE(folderSnapshot(lib.pets).empty());
  }
}

TEST(PackImport, SameCharacterReplacesTheInstalledPetAndKeepsItsID) {
  Library lib;
  ZipBuilder first;
  addSimplePet(first, "Dango", "dango").file("old-only.txt", "old");
  Result<petInfo> installed = lib.import(first);
  ASSERT_TRUE(installed.ok()) << installed.error().text();
  // A leftover staging folder of a crashed import with the same character
  // is no pet to replace.
  const std::string leftover = utf8Path(pathFromUtf8(lib.pets) / ".import-1");
  fs::copy(pathFromUtf8(installed->dir), pathFromUtf8(leftover));
  const std::set<std::string> leftoverBefore = folderSnapshot(leftover);

  ZipBuilder second;
  second.file("manifest.json", idleManifest("Dango", " dango", {"idle.png"})).file("idle.png", framePng(8, 8));
  Result<petInfo> updated = lib.import(second);
  ASSERT_TRUE(updated.ok()) << updated.error().text();
  EXPECT_TRUE(updated->wasUpdate);
  EXPECT_EQ(updated->id, installed->id);
  EXPECT_EQ(updated->dir, installed->dir);
  EXPECT_EQ(updated->characterID, "dango");
  const std::set<std::string> files = folderSnapshot(installed->dir);
  EXPECT_FALSE(files.contains("old-only.txt=old"));
  EXPECT_TRUE(files.contains("idle.png=" + framePng(8, 8)));
  EXPECT_EQ(folderSnapshot(leftover), leftoverBefore);
  // The library holds the pet and the untouched leftover, nothing else.
  std::vector<std::string> top;
  for (const auto& e : fs::directory_iterator(pathFromUtf8(lib.pets))) top.push_back(utf8Path(e.path().filename()));
  std::sort(top.begin(), top.end());
  EXPECT_EQ(top, (std::vector<std::string>{".import-1", installed->id}));
}

TEST(PackImport, UpdateTargetByNameAmongPetsWithoutCharacter) {
  {
    // Momo and momo, no preferred id: no single candidate, a new pet.
    Library lib;
    Result<petInfo> a = lib.importSimple("Momo", "");
    Result<petInfo> b = lib.importSimple("momo", "");
    ASSERT_TRUE(a.ok() && b.ok());
    Result<petInfo> c = lib.importSimple("MOMO", "momo-char");
    ASSERT_TRUE(c.ok()) << c.error().text();
    EXPECT_FALSE(c->wasUpdate);
    EXPECT_EQ(listPets(lib.pets).size(), 3u);
    // With the preferred id naming one of them, that one is replaced.
    Result<petInfo> d = lib.importSimple("MOMO", "other-char", b->id);
    ASSERT_TRUE(d.ok()) << d.error().text();
    EXPECT_TRUE(d->wasUpdate);
    EXPECT_EQ(d->id, b->id);
    EXPECT_EQ(listPets(lib.pets).size(), 3u);
  }
  {
    // A single pet of that name without character id is replaced by a pack
    // whose character id no installed pet has.
    Library lib;
    Result<petInfo> a = lib.importSimple("Momo", "");
    ASSERT_TRUE(a.ok());
    Result<petInfo> b = lib.importSimple("mOMO", "fresh");
    ASSERT_TRUE(b.ok()) << b.error().text();
    EXPECT_TRUE(b->wasUpdate);
    EXPECT_EQ(b->id, a->id);
    EXPECT_EQ(b->name, "mOMO");
  }
  {
    // Case is ignored for every letter, not only ASCII ones.
    Library lib;
    Result<petInfo> a = lib.importSimple("Über Katze", "");
    ASSERT_TRUE(a.ok());
    Result<petInfo> b = lib.importSimple("über katze", "fresh");
    ASSERT_TRUE(b.ok()) << b.error().text();
    EXPECT_TRUE(b->wasUpdate);
    EXPECT_EQ(b->id, a->id);
  }
  {
    // A pack without character id is always a new install.
    Library lib;
    ASSERT_TRUE(lib.importSimple("Momo", "").ok());
    Result<petInfo> b = lib.importSimple("Momo", "");
    ASSERT_TRUE(b.ok());
    EXPECT_FALSE(b->wasUpdate);
    EXPECT_EQ(listPets(lib.pets).size(), 2u);
  }
  {
    // A pet that has a character id is never chosen by name.
    Library lib;
    ASSERT_TRUE(lib.importSimple("Momo", "one").ok());
    Result<petInfo> b = lib.importSimple("Momo", "two");
    ASSERT_TRUE(b.ok());
    EXPECT_FALSE(b->wasUpdate);
  }
}

TEST(PackImport, NewPetIDsAreVersion4UUIDs) {
  Result<std::string> a = newPetID();
  Result<std::string> b = newPetID();
  ASSERT_TRUE(a.ok() && b.ok());
  const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  EXPECT_TRUE(std::regex_match(a.value(), uuid)) << a.value();
  EXPECT_TRUE(std::regex_match(b.value(), uuid)) << b.value();
  EXPECT_NE(a.value(), b.value());
}

}  // namespace
}  // namespace nimbet
