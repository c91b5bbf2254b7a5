#include <cstdio>
#include <set>

#include "base/diag.h"
#include "base/format.h"
#include "base/path.h"
#include "image/image_decode.h"
#include "pets/pack_import.h"
#include "pets/pack_limits.h"
#include "pets/pack_paths.h"
#include "platform/files.h"
#include "platform/fs.h"

namespace nimbet {

namespace {

// Image headers sit at the start of the file. A WebP whose alpha chunk comes
// before the image data needs that chunk whole, so a WebP is read further,
// up to a bound far above any frame of at most 1024 x 1024 pixels.
constexpr std::size_t kHeaderPrefix = 64 * 1024;
constexpr std::size_t kWebpHeaderBound = 32 * 1024 * 1024;

bool looksLikeWebp(std::string_view bytes) {
  return bytes.size() >= 12 && bytes.substr(0, 4) == "RIFF" && bytes.substr(8, 4) == "WEBP";
}

struct HeaderRead {
  Result<ImageHeader> header = Error::plain("image: unknown format");
  Error closeError;
};

// Reads the header and closes the file.
HeaderRead readFrameHeader(FilePtr file, const fs::path& path) {
  std::FILE* const f = file.get();
  HeaderRead out;
  std::string bytes(kHeaderPrefix, '\0');
  bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
  out.header = readImageHeader(bytes);
  if (!out.header.ok() && bytes.size() == kHeaderPrefix && !std::ferror(f) && looksLikeWebp(bytes)) {
    char chunk[1 << 16];
    while (bytes.size() < kWebpHeaderBound) {
      const std::size_t n = std::fread(chunk, 1, sizeof chunk, f);
      bytes.append(chunk, n);
      if (n < sizeof chunk) break;
    }
    out.header = readImageHeader(bytes);
  }
  // Whatever the C library left in errno, a failed close reads as an I/O
  // error here, the same text on both systems.
  if (closeFile(file, path)) out.closeError = systemError("close", path, std::make_error_code(std::errc::io_error));
  return out;
}

}  // namespace

Result<petManifest> validatePetDirectory(std::string_view dir) {
  petManifest manifest = NIMBET_TRY(readManifest(dir));
  if (Error e = checkSchemaVersion(manifest.SchemaVersion)) {
    diagnostic(format("拒绝导入：%v（%s）", e, dir));
    return e;
  }
  if (manifest.Animations.size() > kMaxPackAnimations) return Error::plain("宠物包动画数量过多");

  std::size_t references = 0;
  std::int64_t pixels = 0;
  std::set<std::string> checked;
  for (const auto& [action, declared] : manifest.Animations) {
    references += declared.Frames.size();
    if (references > kMaxPackFrameRefs) return Error::plain("宠物包动画帧数量过多");
    for (const std::string& frame : declared.Frames) {
      if (!checked.insert(frame).second) continue;
      const fs::path file = pathFromWindowsText(NIMBET_TRY(safeAssetPath(dir, frame)));
      Result<FilePtr> opened = openFile(file, "rb");
      if (!opened.ok()) return Error::plain(format("缺少动画帧: %s", frame));
      HeaderRead read = readFrameHeader(std::move(opened).value(), file);
      if (!read.header.ok()) return Error::plain(format("动画帧损坏: %s", frame));
      const std::int64_t w = read.header->width, h = read.header->height;
      if (w <= 0 || h <= 0 || w > kMaxPackFrameSide || h > kMaxPackFrameSide) {
        return Error::plain(format("动画帧尺寸超限: %s", frame));
      }
      pixels += w * h;
      if (pixels > kMaxPackDecodedPixels) return Error::plain("宠物包动画解码规模过大");
      if (read.closeError) return read.closeError;
    }
  }
  return manifest;
}

}  // namespace nimbet
