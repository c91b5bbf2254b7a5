// Hostile and odd .petpack archives through both readers of a pack: the
// import into a library that already holds a pet, and the content hash a
// downloaded archive is checked with. Both walk the entries with one set of
// rules, so they must agree on every archive.

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "base/path.h"
#include "link/pack_hash.h"
#include "pets/pack_import.h"
#include "platform/crypto.h"
#include "platform/files.h"
#include "platform/fs.h"
#include "support/folder_probe.h"
#include "support/pack_fixture.h"
#include "support/temp_dir.h"
#include "support/zip_builder.h"

namespace nimbet {
namespace {

using fixture::framePng;
using fixture::idleManifest;
using fixture::ZipBuilder;

constexpr std::uint64_t kMaxBytes = 536'870'912;

// Writes one archive (or any file) at the path given.
using Writer = std::function<void(const std::string& path)>;

// An archive from the builder, then byte patches on the written file.
Writer zipOf(std::function<void(ZipBuilder&)> build, std::function<void(const std::string&)> patch = {}) {
  return [build, patch](const std::string& path) {
    ZipBuilder zip;
    build(zip);
    ASSERT_TRUE(zip.write(path)) << path;
    if (patch) patch(path);
  };
}

void writeBytes(const std::string& path, const std::string& bytes) {
  Result<FilePtr> f = openFile(pathFromUtf8(path), "wb");
  ASSERT_TRUE(f.ok()) << f.error().text();
  ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f.value().get()), bytes.size());
  ASSERT_FALSE(closeFile(f.value(), pathFromUtf8(path)).failed());
}

Writer bytesOf(std::string bytes) {
  return [bytes](const std::string& path) { writeBytes(path, bytes); };
}

// The pet every hostile archive carries besides its damage: the installed
// pet's own character, so that an archive let through by mistake would
// replace it and show in the library.
ZipBuilder& pet(ZipBuilder& z) { return fixture::addSimplePet(z, "Installed", "installed"); }

Writer petWith(std::function<void(ZipBuilder&)> damage) {
  return zipOf([damage](ZipBuilder& z) { damage(pet(z)); });
}

// A pet whose only frame, idle.png, holds `frame`.
Writer petWithFrame(std::string frame) {
  return zipOf([frame](ZipBuilder& z) {
    z.file("manifest.json", idleManifest("Installed", "installed")).file("idle.png", frame);
  });
}

Writer petWithManifest(std::string manifest) {
  return zipOf([manifest](ZipBuilder& z) { z.file("manifest.json", manifest).file("idle.png", framePng()); });
}

// PNG chunks carry a big-endian CRC-32 of their type and data; the IHDR
// chunk's data is bytes 16 to 28 of the file, its CRC bytes 29 to 32.
void fixIhdrCrc(std::string& png) {
  const uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(png.data() + 12), 17);
  for (int i = 0; i < 4; ++i) png[29 + i] = static_cast<char>((crc >> (24 - 8 * i)) & 0xFF);
}

// An IHDR with its checksum right and a field libpng refuses: bytes 16 to 19
// are the width, 24 the bit depth.
std::string pngWithInvalidIhdr(std::size_t at, char value) {
  std::string png = framePng();
  png[at] = value;
  fixIhdrCrc(png);
  return png;
}

std::string pngWithDamagedIhdr() {
  std::string png = framePng();
  png[29] = static_cast<char>(png[29] ^ 0x5A);
  return png;
}

std::string seventeenLevels(std::string_view separator) {
  std::string p;
  for (char c = 'a'; c <= 'p'; ++c) p += std::string(1, c) + std::string(separator);
  return p + "q.png";
}

struct HostileRow {
  const char* what;
  Writer write;
  std::string importRefusal;
  // Empty: the content hash accepts the archive, as it must where the import
  // refuses only what the pack holds (its manifest, schema version or frames,
  // which the hash never reads) or the archive's file name.
  std::string hashRefusal;
  std::string fileName = "pet.petpack";
};

const std::vector<HostileRow>& hostileRows() {
  static const std::vector<HostileRow> rows = {
      // Escapes of every form. The import names them with the stored name,
      // the content hash with the cleaned path.
      {"parent", petWith([](ZipBuilder& z) { z.file("../x.png", "x"); }), "宠物包包含越界路径: ../x.png",
       "非法包内路径: ../x.png"},
      {"parent after a folder", petWith([](ZipBuilder& z) { z.file("a/../../x.png", "x"); }),
       "宠物包包含越界路径: a/../../x.png", "非法包内路径: ../x.png"},
      {"absolute", petWith([](ZipBuilder& z) { z.file("/abs.png", "x"); }), "宠物包包含越界路径: /abs.png",
       "非法包内路径: /abs.png"},
      {"drive", petWith([](ZipBuilder& z) { z.file("C:/x.png", "x"); }), "非法资源路径: C:/x.png",
       "非法包内路径: C:/x.png"},
      {"drive relative", petWith([](ZipBuilder& z) { z.file("C:x.png", "x"); }), "非法资源路径: C:x.png",
       "非法包内路径: C:x.png"},
      {"drive with a back slash", petWith([](ZipBuilder& z) { z.file("C:\\x.png", "x"); }),
       "非法资源路径: C:/x.png", "非法包内路径: C:/x.png"},
      {"share", petWith([](ZipBuilder& z) { z.file("\\\\server\\share\\x.png", "x"); }),
       "宠物包包含越界路径: \\\\server\\share\\x.png", "非法包内路径: /server/share/x.png"},
      {"device path", petWith([](ZipBuilder& z) { z.file("\\\\?\\C:\\x.png", "x"); }),
       "宠物包包含越界路径: \\\\?\\C:\\x.png", "非法包内路径: /?/C:/x.png"},
      {"parent with a back slash", petWith([](ZipBuilder& z) { z.file("..\\x.png", "x"); }),
       "宠物包包含越界路径: ..\\x.png", "非法包内路径: ../x.png"},
      {"parents with back slashes", petWith([](ZipBuilder& z) { z.file("a\\..\\..\\x.png", "x"); }),
       "宠物包包含越界路径: a\\..\\..\\x.png", "非法包内路径: ../x.png"},
      {"root by a back slash", petWith([](ZipBuilder& z) { z.file("\\x.png", "x"); }), "宠物包包含越界路径: \\x.png",
       "非法包内路径: /x.png"},
      {"mixed slashes", petWith([](ZipBuilder& z) { z.file("a/..\\../x.png", "x"); }),
       "宠物包包含越界路径: a/..\\../x.png", "非法包内路径: ../x.png"},
      {"the parent itself", petWith([](ZipBuilder& z) { z.file("..", "x"); }), "宠物包包含越界路径: ..",
       "非法包内路径: .."},
      {"escaping directory", petWith([](ZipBuilder& z) { z.dir("../up"); }), "宠物包包含越界路径: ../up/",
       "非法包内路径: ../up"},
      // libzip would take the field's name, which is harmless; the stored
      // name is the entry's.
      {"escape behind a Unicode Path field", petWith([](ZipBuilder& z) { z.file("../x.png", "x").unicodePath("x.png"); }),
       "宠物包包含越界路径: ../x.png", "非法包内路径: ../x.png"},

      // Names Windows opens as devices.
      {"nul", petWith([](ZipBuilder& z) { z.file("nul", "x"); }), "非法资源路径: nul", "非法资源路径: nul"},
      {"con with an extension", petWith([](ZipBuilder& z) { z.file("con.png", "x"); }), "非法资源路径: con.png",
       "非法资源路径: con.png"},
      {"COM1", petWith([](ZipBuilder& z) { z.file("COM1", "x"); }), "非法资源路径: COM1", "非法资源路径: COM1"},
      {"device as a folder", petWith([](ZipBuilder& z) { z.file("aux/x.png", "x"); }), "非法资源路径: aux/x.png",
       "非法资源路径: aux/x.png"},
      {"device with a space", petWith([](ZipBuilder& z) { z.file("Con .png", "x"); }), "非法资源路径: Con .png",
       "非法资源路径: Con .png"},
      {"device with two extensions", petWith([](ZipBuilder& z) { z.file("frames/lpt9.png.txt", "x"); }),
       "非法资源路径: frames/lpt9.png.txt", "非法资源路径: frames/lpt9.png.txt"},
      // Device names with a colon, superscript digits, trailing dots and
      // spaces: Windows opens the device or drops the dots and spaces.
      {"device with a colon", petWith([](ZipBuilder& z) { z.file("nul:", "x"); }), "非法资源路径: nul:",
       "非法包内路径: nul:"},
      {"device with a colon and an extension", petWith([](ZipBuilder& z) { z.file("NUL:.txt", "x"); }),
       "非法资源路径: NUL:.txt", "非法包内路径: NUL:.txt"},
      {"device with a superscript digit", petWith([](ZipBuilder& z) { z.file("COM¹", "x"); }),
       "非法资源路径: COM¹", "非法资源路径: COM¹"},
      {"device with a superscript digit and an extension", petWith([](ZipBuilder& z) { z.file("LPT².png", "x"); }),
       "非法资源路径: LPT².png", "非法资源路径: LPT².png"},
      {"trailing dot", petWith([](ZipBuilder& z) { z.file("idle.png.", "x"); }), "非法包内路径: idle.png.",
       "非法包内路径: idle.png."},
      {"trailing space", petWith([](ZipBuilder& z) { z.file("idle.png ", "x"); }), "非法包内路径: idle.png ",
       "非法包内路径: idle.png "},
      {"folder with a trailing dot", petWith([](ZipBuilder& z) { z.file("frames./a.png", "x"); }),
       "非法包内路径: frames./a.png", "非法包内路径: frames./a.png"},

      // Colons: alternate data streams of a pet file, drive letters.
      {"alternate data stream", petWith([](ZipBuilder& z) { z.file("0.png:stream", "x"); }),
       "非法包内路径: 0.png:stream", "非法包内路径: 0.png:stream"},
      {"default stream named", petWith([](ZipBuilder& z) { z.file("idle.png::$DATA", "x"); }),
       "非法包内路径: idle.png::$DATA", "非法包内路径: idle.png::$DATA"},
      {"drive letter in a folder name", petWith([](ZipBuilder& z) { z.file("a:b/c.png", "x"); }),
       "非法资源路径: a:b/c.png", "非法包内路径: a:b/c.png"},

      // Control characters and the characters Win32 refuses in names.
      {"tab", petWith([](ZipBuilder& z) { z.file("tab\t.png", "x"); }), "非法包内路径: tab\t.png",
       "非法包内路径: tab\t.png"},
      {"bell", petWith([](ZipBuilder& z) { z.file("bell\a.png", "x"); }), "非法包内路径: bell\a.png",
       "非法包内路径: bell\a.png"},
      {"delete", petWith([](ZipBuilder& z) { z.file("del\x7f.png", "x"); }), "非法包内路径: del\x7f.png",
       "非法包内路径: del\x7f.png"},
      {"line feed", petWith([](ZipBuilder& z) { z.file("line\nfeed.png", "x"); }), "非法包内路径: line\nfeed.png",
       "非法包内路径: line\nfeed.png"},
      {"question mark", petWith([](ZipBuilder& z) { z.file("what?.png", "x"); }), "非法包内路径: what?.png",
       "非法包内路径: what?.png"},
      {"asterisk", petWith([](ZipBuilder& z) { z.file("frames/*.png", "x"); }), "非法包内路径: frames/*.png",
       "非法包内路径: frames/*.png"},
      {"angle brackets", petWith([](ZipBuilder& z) { z.file("<idle>.png", "x"); }), "非法包内路径: <idle>.png",
       "非法包内路径: <idle>.png"},
      {"pipe and quote", petWith([](ZipBuilder& z) { z.file("a|\"b\".png", "x"); }), "非法包内路径: a|\"b\".png",
       "非法包内路径: a|\"b\".png"},
      // A legacy name (GBK bytes, no UTF-8 flag): libzip would read it as
      // CP437 and hash and unpack another name; it names no file a Windows
      // folder can hold.
      {"name that is not UTF-8", petWith([](ZipBuilder& z) { z.file("\xb6\xaf.png", "x"); }),
       "非法包内路径: \xb6\xaf.png", "非法包内路径: \xb6\xaf.png"},

      // The same path twice once cleaned, or as a Windows folder compares
      // names (the later entry would overwrite the earlier or fail on it).
      {"dot folder", petWith([](ZipBuilder& z) { z.file("a/./b.png", "1").file("a/b.png", "2"); }),
       "宠物包包含重复路径: a/b.png", "宠物包包含重复路径: a/b.png"},
      {"back slash", petWith([](ZipBuilder& z) { z.file("a/x.png", "1").file("a\\x.png", "2"); }),
       "宠物包包含重复路径: a\\x.png", "宠物包包含重复路径: a\\x.png"},
      {"doubled slash", petWith([](ZipBuilder& z) { z.file("a/x.png", "1").file("a//x.png", "2"); }),
       "宠物包包含重复路径: a//x.png", "宠物包包含重复路径: a//x.png"},
      {"case", petWith([](ZipBuilder& z) { z.file("A.png", "1").file("a.png", "2"); }), "宠物包包含重复路径: a.png",
       "宠物包包含重复路径: a.png"},
      {"case of a folder", petWith([](ZipBuilder& z) { z.file("Frames/x.png", "1").file("frames/y.png", "2"); }),
       "宠物包包含重复路径: frames/y.png", "宠物包包含重复路径: frames/y.png"},
      {"second manifest", petWith([](ZipBuilder& z) { z.file("./manifest.json", "{}"); }),
       "宠物包包含重复路径: ./manifest.json", "宠物包包含重复路径: ./manifest.json"},
      {"second manifest by case", petWith([](ZipBuilder& z) { z.file("MANIFEST.JSON", "{}"); }),
       "宠物包包含重复路径: MANIFEST.JSON", "宠物包包含重复路径: MANIFEST.JSON"},
      {"directory then file", petWith([](ZipBuilder& z) { z.dir("a").file("a", "x"); }), "宠物包包含重复路径: a",
       "宠物包包含重复路径: a"},
      {"file then folder", petWith([](ZipBuilder& z) { z.file("a", "x").file("a/b.png", "y"); }),
       "宠物包包含重复路径: a/b.png", "宠物包包含重复路径: a/b.png"},

      // Depth: 16 folders and the file.
      {"17 levels", petWith([](ZipBuilder& z) { z.file(seventeenLevels("\\"), "x"); }),
       "宠物包目录层级过深: " + seventeenLevels("\\"), "包内目录层级过深: " + seventeenLevels("/")},
      {"17 levels of folders", petWith([](ZipBuilder& z) { z.dir("a/b/c/d/e/f/g/h/i/j/k/l/m/n/o/p/q"); }),
       "宠物包目录层级过深: a/b/c/d/e/f/g/h/i/j/k/l/m/n/o/p/q/", "包内目录层级过深: a/b/c/d/e/f/g/h/i/j/k/l/m/n/o/p/q"},

      // Links and special files, by their Unix modes.
      {"symlink inside the pack", petWith([](ZipBuilder& z) { z.file("link.png", "idle.png").unixMode(0120777); }),
       "宠物包包含不支持的文件类型: link.png", "宠物包包含不支持的文件类型: link.png"},
      {"escaping symlink", petWith([](ZipBuilder& z) { z.file("../l", "/etc/passwd").unixMode(0120777); }),
       "宠物包包含越界路径: ../l", "非法包内路径: ../l"},
      {"macOS symlink",
       petWith([](ZipBuilder& z) { z.file("link.png", "x").attributes(ZIP_OPSYS_OS_X, 0120755u << 16); }),
       "宠物包包含不支持的文件类型: link.png", "宠物包包含不支持的文件类型: link.png"},
      {"fifo", petWith([](ZipBuilder& z) { z.file("pipe", "").unixMode(0010644); }),
       "宠物包包含不支持的文件类型: pipe", "宠物包包含不支持的文件类型: pipe"},
      {"character device", petWith([](ZipBuilder& z) { z.file("tty", "").unixMode(0020644); }),
       "宠物包包含不支持的文件类型: tty", "宠物包包含不支持的文件类型: tty"},
      {"block device", petWith([](ZipBuilder& z) { z.file("sda", "").unixMode(0060644); }),
       "宠物包包含不支持的文件类型: sda", "宠物包包含不支持的文件类型: sda"},
      {"socket", petWith([](ZipBuilder& z) { z.file("sock", "").unixMode(0140644); }),
       "宠物包包含不支持的文件类型: sock", "宠物包包含不支持的文件类型: sock"},
      {"unknown file type", petWith([](ZipBuilder& z) { z.file("odd", "").unixMode(0130644); }),
       "宠物包包含不支持的文件类型: odd", "宠物包包含不支持的文件类型: odd"},

      // Bombs. Both are refused by the recorded sizes before a byte of them
      // is inflated.
      {"bomb by ratio", petWith([](ZipBuilder& z) { z.zeros("bomb.bin", kMaxBytes + 1); }), "宠物包解压后过大",
       "宠物包解压后过大"},
      {"total over 512 MiB", petWith([](ZipBuilder& z) { z.zeros("big.bin", kMaxBytes); }), "宠物包解压后过大",
       "宠物包解压后过大"},
      {"size recorded smaller than the data",
       zipOf([](ZipBuilder& z) { pet(z).filled("liar.bin", 3u << 20, 'z'); },
             [](const std::string& p) { fixture::patchUncompressedSize(p, "liar.bin", 10); }),
       "Zip archive inconsistent", "Zip archive inconsistent"},
      {"size recorded larger than the data",
       zipOf([](ZipBuilder& z) { pet(z).filled("liar.bin", 1000, 'z'); },
             [](const std::string& p) { fixture::patchUncompressedSize(p, "liar.bin", 5000); }),
       "Zip archive inconsistent", "Zip archive inconsistent"},
      {"size recorded as 600 MB",
       zipOf([](ZipBuilder& z) { pet(z).file("huge.bin", "small"); },
             [](const std::string& p) { fixture::patchUncompressedSize(p, "huge.bin", 600'000'000); }),
       "宠物包解压后过大", "宠物包解压后过大"},
      {"10,001 entries",
       [](const std::string& path) {
         std::filesystem::copy_file(pathFromUtf8(fixture::tenThousandEntryArchive(true)), pathFromUtf8(path));
       },
       "宠物包内文件过多", "宠物包内文件过多"},

      // Damaged archives.
      {"CRC mismatch",
       zipOf([](ZipBuilder& z) { pet(z).file("data.bin", std::string(4096, 'd'), /*store=*/true); },
             [](const std::string& p) { fixture::corruptEntryData(p, "data.bin"); }),
       "CRC error", "CRC error"},
      {"truncated archive",
       zipOf([](ZipBuilder& z) { pet(z); },
             [](const std::string& p) { std::filesystem::resize_file(pathFromUtf8(p), 100); }),
       "宠物包无法打开或已经损坏", "宠物包无法打开或已经损坏"},
      {"not a zip archive", bytesOf("this is not a zip archive"), "宠物包无法打开或已经损坏",
       "宠物包无法打开或已经损坏"},
      {"empty archive", bytesOf(std::string("PK\x05\x06", 4) + std::string(18, '\0')), "找不到 manifest.json",
       "宠物包缺少 manifest.json"},

      // What the pack holds: the manifest and its frames.
      {"no manifest", zipOf([](ZipBuilder& z) { z.file("idle.png", framePng()); }), "找不到 manifest.json",
       "宠物包缺少 manifest.json"},
      {"manifest in a folder only",
       zipOf([](ZipBuilder& z) { z.file("pet/manifest.json", idleManifest("A", "installed")).file("idle.png", framePng()); }),
       "找不到 manifest.json", "宠物包缺少 manifest.json"},
      {"manifest that is not JSON", petWithManifest("{\"name\": \"A\", "), "manifest.json 解析失败", ""},
      {"manifest with a value of the wrong type",
       petWithManifest(R"({"name":"A","animations":{"idle":{"fps":"fast","frames":["idle.png"]}}})"),
       "manifest.json 解析失败", ""},
      {"manifest without idle", petWithManifest(R"({"name":"A","animations":{"walk":{"frames":["idle.png"]}}})"),
       "manifest.json 缺少 idle 动画", ""},
      {"unsupported schema version", petWithManifest(idleManifest("A", "installed", {"idle.png"}, "desktop-pet/1.0")),
       "宠物包格式版本 desktop-pet/1.0 不受支持，请升级Nimbet后再导入", ""},
      {"unrecognised schema version",
       petWithManifest(idleManifest("A", "installed", {"idle.png"}, "desktop-pet/x")),
       "无法识别的宠物包格式版本：desktop-pet/x", ""},
      {"frame outside the pet", petWithManifest(idleManifest("A", "installed", {"../idle.png"})),
       "资源路径越界: ../idle.png", ""},
      {"frame that is a device", petWithManifest(idleManifest("A", "installed", {"nul.png"})),
       "非法资源路径: nul.png", ""},
      {"missing frame", petWithManifest(idleManifest("A", "installed", {"idle/missing.png"})),
       "缺少动画帧: idle/missing.png", ""},
      {"frame with a damaged header", petWithFrame(pngWithDamagedIhdr()), "动画帧损坏: idle.png", ""},
      {"truncated frame", petWithFrame(framePng().substr(0, 20)), "动画帧损坏: idle.png", ""},
      {"frame with a width of 0", petWithFrame(pngWithInvalidIhdr(19, 0)), "动画帧损坏: idle.png", ""},
      {"frame with a bit depth of 3", petWithFrame(pngWithInvalidIhdr(24, 3)), "动画帧损坏: idle.png", ""},
      {"empty frame", petWithFrame(""), "动画帧损坏: idle.png", ""},
      {"GIF frame", petWithFrame(std::string("GIF89a\x04\x00\x04\x00\x00\x00\x00;", 14)), "动画帧损坏: idle.png", ""},
      {"damaged WebP frame", petWithFrame(std::string("RIFF\x1a\x00\x00\x00WEBPVP8 \x0e\x00\x00\x00", 20) + "garbage bytes!"),
       "动画帧损坏: idle.png", ""},
      {"frame too wide", petWithFrame(framePng(1025, 10)), "动画帧尺寸超限: idle.png", ""},

      // The archive's file name.
      {"wrong extension", petWith([](ZipBuilder&) {}), "请选择 .petpack 宠物包", "", "pet.zip"},
      {"no extension", petWith([](ZipBuilder&) {}), "请选择 .petpack 宠物包", "", "pet"},
  };
  return rows;
}

// Archives both readers accept, with the names they must agree on.
struct AcceptedRow {
  const char* what;
  Writer write;
};

const std::vector<AcceptedRow>& acceptedRows() {
  static const std::vector<AcceptedRow> rows = {
      {"a plain pet", petWith([](ZipBuilder&) {})},
      {"names that clean to plain paths",
       petWith([](ZipBuilder& z) {
         z.file("a/b/../c.txt", "c").file("./d.txt", "d").file("e\\f.txt", "f").file("g//h.txt", "h");
       })},
      {"directories of every form",
       petWith([](ZipBuilder& z) {
         z.dir("frames")
             .file("frames/x.txt", "x")
             .file("assets", "")
             .attributes(ZIP_OPSYS_DOS, 0x10)
             .file("ntfs-dir", "")
             .attributes(ZIP_OPSYS_WINDOWS_NTFS, 0x10)
             .file("unix-dir", "")
             .unixMode(0040755)
             .file("z/y.txt", "y")
             .dir("z")  // after its contents, as some archivers write it
             .dir("./");
       })},
      {"16 levels", petWith([](ZipBuilder& z) { z.file("a/b/c/d/e/f/g/h/i/j/k/l/m/n/o/p.txt", "deep"); })},
      {"names as stored",
       zipOf(
           [](ZipBuilder& z) {
             pet(z)
                 .file("小团子.txt", "no flag")
                 .file("notes/stored.txt", "x")
                 .unicodePath("notes/shown.txt")
                 .file("evil.txt", "y")
                 .unicodePath("../evil.txt");
           },
           [](const std::string& p) { fixture::clearUtf8Flag(p, "小团子.txt"); })},
      {"file modes that are plain files",
       petWith([](ZipBuilder& z) {
         z.file("plain.txt", "p")
             .unixMode(0)
             .file("regular.txt", "r")
             .unixMode(0100644)
             .file("read-only.txt", "r")
             .attributes(ZIP_OPSYS_DOS, 0x21)
             .file("amiga.txt", "a")
             .attributes(ZIP_OPSYS_AMIGA, 0120777u << 16);
       })},
      {"names near the rules",
       petWith([](ZipBuilder& z) {
         z.file("frames/frame 01.txt", "space")
             .file("帧/01.txt", "utf-8")
             .file(".hidden", "dot")
             .file("..x", "dots")
             .file("a.b.c", "dots")
             .file("com10.txt", "not a device")
             .file("nul2.txt", "not a device")
             .file("empty.txt", "");
       })},
      {"case that differs in other folders",
       petWith([](ZipBuilder& z) { z.file("a/X.txt", "1").file("b/x.txt", "2").file("c/X.txt", "3"); })},
  };
  return rows;
}

// Every archive of both tables, written once for the whole run.
struct BuiltArchives {
  TempDir dir;
  std::vector<std::string> hostile, accepted;
  std::string installed;

  BuiltArchives() {
    installed = dir.sub("installed.petpack");
    zipOf([](ZipBuilder& z) { fixture::addSimplePet(z, "Installed", "installed").file("frames/other.txt", "o"); })(
        installed);
    for (std::size_t i = 0; i < hostileRows().size(); ++i) {
      std::filesystem::create_directories(pathFromUtf8(dir.sub("hostile-" + std::to_string(i))));
      hostile.push_back(dir.sub("hostile-" + std::to_string(i) + "/" + hostileRows()[i].fileName));
      hostileRows()[i].write(hostile.back());
    }
    for (std::size_t i = 0; i < acceptedRows().size(); ++i) {
      accepted.push_back(dir.sub("accepted-" + std::to_string(i) + ".petpack"));
      acceptedRows()[i].write(accepted.back());
    }
  }
};

const BuiltArchives& built() {
  static const BuiltArchives archives;
  return archives;
}

std::string sha256Of(const std::string& bytes) {
  Sha256 sha;
  sha.update(bytes);
  return sha.finishHex();
}

// The files of an installed pet as a file map.
FileMap installedFiles(const std::string& dir) {
  FileMap out;
  for (const auto& e : fs::recursive_directory_iterator(pathFromUtf8(dir))) {
    if (!e.is_regular_file()) continue;
    out[utf8Path(e.path().lexically_relative(pathFromUtf8(dir)).generic_u8string())] =
        sha256Of(readFile(e.path()).value());
  }
  return out;
}

// A library folder that holds one installed pet.
struct Library {
  TempDir dir;
  std::string pets = dir.sub("pets");
  Library() {
    fs::create_directories(pathFromUtf8(pets));
    Result<petInfo> installed = importPetPack(built().installed, pets, "");
    EXPECT_TRUE(installed.ok()) << installed.error().text();
  }
};

TEST(HostilePack, RefusedByImportAndHashLeavingTheLibraryAsItWas) {
  const BuiltArchives& archives = built();
  ASSERT_GE(hostileRows().size(), 40u);
  for (std::size_t i = 0; i < hostileRows().size(); ++i) {
    const HostileRow& row = hostileRows()[i];
    SCOPED_TRACE(row.what);
    Library lib;
    const std::set<std::string> before = folderSnapshot(lib.pets);
    ASSERT_EQ(before.size(), 5u);  // the pet's folder, its three files and a folder

    Result<petInfo> imported = importPetPack(archives.hostile[i], lib.pets, "");
    ASSERT_FALSE(imported.ok()) << "imported as " << imported->id;
    EXPECT_EQ(imported.error().text(), row.importRefusal);
    EXPECT_EQ(folderSnapshot(lib.pets), before);  // no staging folder, nothing replaced

    Result<petPackContents> hashed = hashPetPackContents(archives.hostile[i]);
    if (row.hashRefusal.empty()) {
      EXPECT_TRUE(hashed.ok()) << hashed.error().text();
    } else {
      ASSERT_FALSE(hashed.ok()) << "hashed as " << hashed->ContentHash;
      EXPECT_EQ(hashed.error().text(), row.hashRefusal);
    }
  }
}

// Refusals of what a pack holds rather than of its entries or its reading:
// the manifest, its schema version, its frames. The content hash reads none
// of those. `files` is the hash's file map of the archive.
bool refusesContentOnly(const std::string& text, const FileMap& files) {
  static const std::string kContent[] = {
      "找不到 manifest.json", "manifest.json 解析失败", "manifest.json 缺少 idle 动画", "无法识别的宠物包格式版本：",
      "宠物包格式版本 ",      "宠物包动画数量过多",     "宠物包动画帧数量过多",        "缺少动画帧: ",
      "动画帧损坏: ",         "动画帧尺寸超限: ",       "宠物包动画解码规模过大",
  };
  for (const std::string& prefix : kContent) {
    if (text.starts_with(prefix)) return true;
  }
  // The folder-join rule refuses frame paths of the manifest and entries
  // alike; for an entry the hash would have refused it too, so the path
  // must not be one of the archive's files.
  for (const std::string prefix : {"非法资源路径: ", "资源路径越界: "}) {
    if (text.starts_with(prefix)) return !files.contains(text.substr(prefix.size()));
  }
  return false;
}

TEST(HostilePack, ImportAndHashAgreeOnEveryArchive) {
  const BuiltArchives& archives = built();
  std::vector<std::pair<std::string, std::string>> all;  // what, path
  for (std::size_t i = 0; i < hostileRows().size(); ++i) all.emplace_back(hostileRows()[i].what, archives.hostile[i]);
  for (std::size_t i = 0; i < acceptedRows().size(); ++i) {
    all.emplace_back(acceptedRows()[i].what, archives.accepted[i]);
  }
  for (std::size_t i = 0; i < all.size(); ++i) {
    const auto& [what, path] = all[i];
    SCOPED_TRACE(what);
    Library lib;
    Result<petPackContents> hashed = hashPetPackContents(path);
    Result<petInfo> imported = importPetPack(path, lib.pets, "");
    if (hashed.ok() && !imported.ok()) {
      // The import also refuses an archive for its file name, which is no
      // part of the archive.
      EXPECT_TRUE(refusesContentOnly(imported.error().text(), hashed->Files) ||
                  imported.error().text() == "请选择 .petpack 宠物包")
          << imported.error().text();
    }
    if (imported.ok()) {
      ASSERT_TRUE(hashed.ok()) << hashed.error().text();
      EXPECT_EQ(hashed->Files, installedFiles(imported->dir));
    }
    if (i >= hostileRows().size()) {
      EXPECT_TRUE(hashed.ok()) << hashed.error().text();
      EXPECT_TRUE(imported.ok()) << imported.error().text();
    }
  }
}

}  // namespace
}  // namespace nimbet
