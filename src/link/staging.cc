#include "link/staging.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "base/path.h"
#include "link/pet_index.h"
#include "pets/pack_paths.h"
#include "platform/crypto.h"
#include "platform/files.h"
#include "platform/fs.h"

namespace nimbet {

namespace {

constexpr std::string_view kStagingRoot = ".staging";

}  // namespace

Result<std::string> createLinkStagingDir(std::string_view petsDir) {
  const fs::path root = pathFromUtf8(petsDir) / pathFromUtf8(kStagingRoot);
  std::error_code ec;
  if (!fs::is_directory(root, ec)) {
    fs::create_directories(root.parent_path(), ec);
    if (ec) return systemError("mkdir", root.parent_path(), ec);
    bool existed = false;
    Error e = createDirectory(root, 0700, existed);
    // Another folder of that name appearing meanwhile is as good.
    if (e && !(existed && fs::is_directory(root, ec))) return e;
  }
  return createUniqueFolder(root, "pet-");
}

void cleanupLinkStaging(std::string_view petsDir) {
  (void)removeTree(pathFromUtf8(petsDir) / pathFromUtf8(kStagingRoot));
}

Result<std::string> copyPackFile(std::string_view sourceDir, std::string_view destDir, std::string_view packPath) {
  const fs::path src = pathFromWindowsText(NIMBET_TRY(safeAssetPath(sourceDir, packPath)));
  const fs::path dst = pathFromWindowsText(NIMBET_TRY(safeAssetPath(destDir, packPath)));
  std::error_code ec;
  fs::create_directories(dst.parent_path(), ec);
  if (ec) return systemError("mkdir", dst.parent_path(), ec);
  const FilePtr in = NIMBET_TRY(openFile(src, "rb"));
  FilePtr out = NIMBET_TRY(createNewFile(dst));

  Sha256 sha;
  Error copyError;
  std::vector<char> buffer(256 * 1024);
  std::int64_t remaining = kMaxPackBytes + 1;
  while (remaining > 0) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(remaining, buffer.size()));
    const std::size_t n = std::fread(buffer.data(), 1, want, in.get());
    if (n > 0) {
      sha.update(buffer.data(), n);
      if (std::fwrite(buffer.data(), 1, n, out.get()) != n) {
        copyError = systemError("write", dst, std::error_code(errno, std::generic_category()));
        break;
      }
      remaining -= static_cast<std::int64_t>(n);
    }
    if (n < want) {
      if (std::ferror(in.get())) copyError = systemError("read", src, std::make_error_code(std::errc::io_error));
      break;
    }
  }
  Error closed = closeFile(out, dst);
  if (!copyError) copyError = closed;
  if (copyError) {
    // Only the file this copy created goes; nothing else at that path.
    std::error_code ignored;
    fs::remove(dst, ignored);
    return copyError;
  }
  return sha.finishHex();
}

}  // namespace nimbet
