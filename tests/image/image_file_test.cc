/*
 * Tests the bounded readers of image files. The header reader must settle a frame's format and
 * size from a limited prefix. The whole-file reader must refuse files over a byte bound. The
 * one-shot reader must answer exactly as the header read and the whole read would separately.
 * Files are written sparse, so the 5 GiB cases need little disk. Each case checks success, bytes
 * read and error texts.
 */
#include "image/image_file.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "base/path.h"
#include "platform/fs.h"
#include "support/bad_frames.h"
#include "support/pet_fixture.h"
#include "support/temp_dir.h"

namespace nimbet {
namespace {

// 5 << 30 is 5368709120 bytes, far above every bound used here, so any reader that scanned or
// loaded the whole file would exceed the read limits checked below.
constexpr std::uint64_t kFiveGiB = 5ull << 30;

// "RIFF", "WEBP", a VP8X chunk, then a chunk whose length field claims
// almost 4 GiB before any image data.
std::string webpClaimingAHugeChunk() {
  // Keeps the first 30 bytes of a real raw-alpha WebP, so the signature and VP8X chunk stay valid
  // and only the chunk appended after them is bogus.
  std::string b = fixture::webpWithRawAlpha(4, 4, 128).substr(0, 30);
  b += std::string("JUNK\xf0\xff\xff\xff", 8);
  return b;
}

TEST(ImageFileHeader, ReadsOnlyTheBytesTheHeaderNeeds) {
  TempDir dir;
  // Used twice: with the default header bound, where the reader must follow the chunk past its
  // first read, and with a bound of 8192 that stops short of the header.
  const std::string rawAlpha = fixture::webpWithRawAlpha(128, 128, 128);  // its header ends past 16 KiB
  struct Case {
    const char* what;
    std::string head;
    std::uint64_t size;  // sparse beyond the head when larger
    std::size_t bound;
    std::int64_t w, h;  // 0: refused
    std::size_t maxRead;
  };
  // bound is the header reader's limit and maxRead caps bytesRead, so the PNG and the refused
  // cases must stop within 4096 bytes of a 5 GiB file.
  const Case cases[] = {
      {"PNG before 5 GiB of zeros", fixture::pngWithIhdr({}), kFiveGiB, kMaxImageHeaderBytes, 5, 3, 4096},
      {"WebP whose alpha chunk outgrows the first read", rawAlpha, rawAlpha.size(), kMaxImageHeaderBytes, 128, 128,
       rawAlpha.size()},
      {"the same, with a bound below its header", rawAlpha, rawAlpha.size(), 8192, 0, 0, 8192},
      {"WebP claiming a chunk of 4 GiB in a 5 GiB file", webpClaimingAHugeChunk(), kFiveGiB, kMaxImageHeaderBytes,
       0, 0, 4096},
      {"5 GiB of zeros", "", kFiveGiB, kMaxImageHeaderBytes, 0, 0, 4096},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.sub("frame");
    ASSERT_TRUE(fixture::writeSparseFile(path, c.head, c.size));
    Result<FilePtr> file = openFile(pathFromUtf8(path), "rb");
    ASSERT_TRUE(file.ok()) << file.error().text();
    const ImageFileHeader read = readImageFileHeader(file.value().get(), pathFromUtf8(path), c.bound);
    // A refusal is a parse result, not an I/O failure, so readFailed stays false even for the
    // zero-filled and oversized-chunk cases.
    EXPECT_FALSE(read.readFailed);
    EXPECT_LE(read.bytesRead, c.maxRead);
    // A zero width marks a case that must be refused; its dimensions are not compared.
    if (c.w == 0) {
      EXPECT_FALSE(read.header.ok());
      continue;
    }
    ASSERT_TRUE(read.header.ok()) << read.header.error().text();
    EXPECT_EQ(read.header->width, c.w);
    EXPECT_EQ(read.header->height, c.h);
  }
}

TEST(ImageFile, ReadWholeOnlyWithinTheBound) {
  TempDir dir;
  const std::string hundred(100, 'x');
  struct Case {
    const char* what;
    std::uint64_t size;  // 0: no file
    std::uint64_t maxBytes;
    bool ok, tooLarge;
  };
  // The first two pin the comparison as size <= maxBytes: 100 bytes pass a bound of 100 and 101
  // are refused as too large. A missing file fails without tooLarge, so the flag marks only the
  // size refusal.
  const Case cases[] = {
      {"at the bound", 100, 100, true, false},
      {"one byte over", 101, 100, false, true},
      {"5 GiB, sparse", kFiveGiB, kMaxImageFileBytes, false, true},
      {"missing", 0, kMaxImageFileBytes, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The path carries the size, so the missing case's path is never created, and the 5 GiB file
    // can be found again by name below.
    const std::string path = dir.sub(std::string("frame-") + std::to_string(c.size));
    if (c.size > 0) {
      ASSERT_TRUE(fixture::writeSparseFile(path, hundred, c.size));
    }
    const ImageFileBytes read = readImageFile(pathFromUtf8(path), c.maxBytes);
    EXPECT_EQ(read.bytes.ok(), c.ok);
    EXPECT_EQ(read.tooLarge, c.tooLarge);
    // checkImageFileSize must agree with readImageFile on every case, the missing file included,
    // which it also reports as failed.
    EXPECT_EQ(checkImageFileSize(pathFromUtf8(path), c.maxBytes).failed(), !c.ok);
    if (c.ok) {
      EXPECT_EQ(read.bytes.value(), hundred);
    }
  }
  // No bound is passed, so the default applies; the expected text reports the file's size and a
  // default of 67108864 bytes.
  const ImageFileBytes huge = readImageFile(pathFromUtf8(dir.sub("frame-5368709120")));
  EXPECT_EQ(huge.bytes.error().text(), "image: file of 5368709120 bytes, a frame has at most 67108864");
}

TEST(ImageFile, OneReadGivesWhatTheHeaderReadAndTheWholeReadGive) {
  // Whatever the file, the one read must answer as the two reads it stands
  // for: the header as read from a fresh stream, and the whole file within
  // its bound, each with the same texts.
  TempDir dir;
  const std::string png = imagekit::encodePng(solidImage(6, 4, 1, 2, 3));
  const std::string rawAlpha = fixture::webpWithRawAlpha(128, 128, 128);  // its header ends past 16 KiB
  enum class Kind { file, folder, none };
  struct Case {
    const char* what;
    std::string head;
    std::uint64_t size = 0;  // sparse up to it when larger than the head
    std::uint64_t maxBytes = kMaxImageFileBytes;
    Kind kind = Kind::file;
  };
  // The cases cover success, truncation, both sides of the size bound, a header past the first
  // read, non-images, an empty file, a folder and no file; the defaulted fields make most of them
  // a plain file at the default bound.
  const Case cases[] = {
      {"a whole PNG", png},
      {"a PNG cut after its header", png.substr(0, 40)},
      {"a PNG at the bound", png, 0, png.size()},
      {"a PNG one byte over the bound", png, 0, png.size() - 1},
      {"a WebP whose alpha chunk outgrows the first read", rawAlpha},
      {"a short WebP claiming a chunk of 4 GiB", webpClaimingAHugeChunk()},
      {"a valid header before 5 GiB", fixture::pngWithIhdr({}), kFiveGiB},
      {"text", "not an image"},
      {"an empty file", ""},
      {"a folder", "", 0, kMaxImageFileBytes, Kind::folder},
      {"no file", "", 0, kMaxImageFileBytes, Kind::none},
  };
  // n gives each case its own path, so a folder or file left by one case cannot affect the next.
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.sub("frame-" + std::to_string(n++));
    if (c.kind == Kind::file) {
      // A size of 0 means the file is just the head; taking the max keeps a head longer than size
      // from being cut.
      ASSERT_TRUE(fixture::writeSparseFile(path, c.head, std::max<std::uint64_t>(c.size, c.head.size())));
    } else if (c.kind == Kind::folder) {
      ASSERT_TRUE(fs::create_directory(pathFromUtf8(path)));
    }
    const fs::path file = pathFromUtf8(path);
    const ImageFileRead once = readImageFileOnce(file, c.maxBytes);
    Result<FilePtr> stream = openFile(file, "rb");
    // When the path cannot be opened, the one-shot read must report the same open error, and
    // nothing else is compared for that case.
    ASSERT_EQ(once.openError.failed(), !stream.ok());
    if (!stream.ok()) {
      EXPECT_EQ(once.openError.text(), stream.error().text());
      continue;
    }
    // Reads the header from a fresh stream with the default bound, as a separate header read
    // would.
    const ImageFileHeader header = readImageFileHeader(stream.value().get(), file);
    EXPECT_EQ(once.header.readFailed, header.readFailed);
    ASSERT_EQ(once.header.header.ok(), header.header.ok());
    if (header.header.ok()) {
      EXPECT_EQ(once.header.header->format, header.header->format);
      EXPECT_EQ(once.header.header->width, header.header->width);
      EXPECT_EQ(once.header.header->height, header.header->height);
    } else {
      EXPECT_EQ(once.header.header.error().text(), header.header.error().text());
    }
    // readImageFile takes the path, not the stream, so this compares the one-shot contents against
    // a separate whole read with the same bound.
    const ImageFileBytes whole = readImageFile(file, c.maxBytes);
    EXPECT_EQ(once.contents.tooLarge, whole.tooLarge);
    ASSERT_EQ(once.contents.bytes.ok(), whole.bytes.ok());
    if (whole.bytes.ok()) {
      EXPECT_EQ(once.contents.bytes.value(), whole.bytes.value());
    } else {
      EXPECT_EQ(once.contents.bytes.error().text(), whole.bytes.error().text());
    }
  }
}

}  // namespace
}  // namespace nimbet
