#include <set>
#include <system_error>

#include "base/diag.h"
#include "base/format.h"
#include "base/path.h"
#include "image/image_file.h"
#include "pets/pack_import.h"
#include "pets/pack_limits.h"
#include "pets/pack_paths.h"
#include "platform/files.h"
#include "platform/fs.h"

namespace nimbet {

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
      FilePtr stream = std::move(opened).value();
      // A frame file the player would refuse to read whole counts as
      // damaged here, so that a pet that passes this check can be loaded.
      const ImageFileHeader read =
          checkImageFileSize(file).failed() ? ImageFileHeader{} : readImageFileHeader(stream.get(), file);
      // Whatever the C library left in errno, a failed close reads as an I/O
      // error here, the same text on both systems.
      Error closeError;
      if (closeFile(stream, file)) closeError = systemError("close", file, std::make_error_code(std::errc::io_error));
      if (!read.header.ok()) return Error::plain(format("动画帧损坏: %s", frame));
      const std::int64_t w = read.header->width, h = read.header->height;
      if (w <= 0 || h <= 0 || w > kMaxPackFrameSide || h > kMaxPackFrameSide) {
        return Error::plain(format("动画帧尺寸超限: %s", frame));
      }
      pixels += w * h;
      if (pixels > kMaxPackDecodedPixels) return Error::plain("宠物包动画解码规模过大");
      if (closeError) return closeError;
    }
  }
  return manifest;
}

}  // namespace nimbet
