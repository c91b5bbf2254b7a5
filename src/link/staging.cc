#include "link/staging.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "base/files.h"
#include "base/path.h"
#include "link/pet_index.h"
#include "pets/pack_paths.h"
#include "platform/crypto.h"
#include "platform/fs.h"

namespace nimbet {

namespace {

constexpr std::string_view kStagingRoot = ".staging";
constexpr std::string_view kBackupPrefix = ".update-";

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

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
  std::error_code ignored;
  fs::remove_all(pathFromUtf8(petsDir) / pathFromUtf8(kStagingRoot), ignored);
}

void recoverInterruptedSwaps(std::string_view petsDir) {
  const fs::path root = pathFromUtf8(petsDir);
  std::vector<std::string> backups;
  std::error_code ec;
  fs::directory_iterator it(root, ec), end;
  if (ec) return;
  for (; it != end; it.increment(ec)) {
    if (ec) return;
    const std::string name = utf8Path(it->path().filename());
    std::error_code typeError;
    if (name.size() > kBackupPrefix.size() && name.starts_with(kBackupPrefix) &&
        fs::is_directory(it->symlink_status(typeError))) {
      backups.push_back(name);
    }
  }
  for (const std::string& backup : backups) {
    const fs::path b = root / pathFromUtf8(backup);
    const fs::path t = root / pathFromUtf8(backup.substr(kBackupPrefix.size()));
    std::error_code stat;
    const fs::file_type type = fs::symlink_status(t, stat).type();
    std::error_code ignored;
    if (type == fs::file_type::not_found) {
      (void)renamePath(b, t);  // the swap stopped between its renames
    } else if (!stat) {
      fs::remove_all(b, ignored);  // the swap had put the new folder in place
    }
    // Otherwise the pet folder's state is unknown: leave both for next time.
  }
}

Result<std::string> copyPackFile(std::string_view sourceDir, std::string_view destDir, std::string_view packPath) {
  Result<std::string> from = safeAssetPath(sourceDir, packPath);
  if (!from.ok()) return from.error();
  Result<std::string> to = safeAssetPath(destDir, packPath);
  if (!to.ok()) return to.error();
  const fs::path src = pathFromWindowsText(from.value());
  const fs::path dst = pathFromWindowsText(to.value());
  std::error_code ec;
  fs::create_directories(dst.parent_path(), ec);
  if (ec) return systemError("mkdir", dst.parent_path(), ec);
  std::unique_ptr<std::FILE, FileCloser> in(openFile(src, "rb", ec));
  if (!in) return systemError("open", src, ec);
  std::FILE* out = createNewFile(dst, ec);
  if (out == nullptr) return systemError("open", dst, ec);

  Sha256 sha;
  Error copyError;
  std::vector<char> buffer(256 * 1024);
  std::int64_t remaining = kMaxPackBytes + 1;
  while (remaining > 0) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(remaining, buffer.size()));
    const std::size_t n = std::fread(buffer.data(), 1, want, in.get());
    if (n > 0) {
      sha.update(buffer.data(), n);
      if (std::fwrite(buffer.data(), 1, n, out) != n) {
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
  const bool closeFailed = std::fclose(out) != 0;
  if (!copyError && closeFailed) copyError = systemError("close", dst, std::error_code(errno, std::generic_category()));
  if (copyError) {
    // Only the file this copy created goes; nothing else at that path.
    std::error_code ignored;
    fs::remove(dst, ignored);
    return copyError;
  }
  return sha.finishHex();
}

Error swapPetDirectory(std::string_view petsDir, std::string_view name, std::string_view newDir) {
  const fs::path root = pathFromUtf8(petsDir);
  const fs::path target = root / pathFromUtf8(name);
  const fs::path backup = root / pathFromUtf8(std::string(kBackupPrefix) + std::string(name));
  std::error_code ec;
  fs::remove_all(backup, ec);
  if (ec) return systemError("remove", backup, ec);
  if (Error e = renamePath(target, backup)) return e;
  if (Error e = renamePath(pathFromUtf8(newDir), target)) {
    (void)renamePath(backup, target);
    return e;
  }
  fs::remove_all(backup, ec);
  return {};
}

}  // namespace nimbet
