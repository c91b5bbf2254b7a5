#include "platform/files.h"

#include <algorithm>
#include <cstdio>
#include <random>

#include "base/path.h"
#include "platform/fs.h"

namespace nimbet {

Error systemError(std::string_view op, const std::filesystem::path& path, std::error_code ec) {
  std::string text(op);
  text += ' ';
  text += utf8Path(path);
  text += ": ";
  text += ec.message();
  return Error::plain(std::move(text));
}

Result<std::string> readFile(const std::filesystem::path& path, std::size_t maxBytes) {
  const FilePtr f = NIMBET_TRY(openFile(path, "rb"));
  std::string out;
  char buf[65536];
  for (;;) {
    std::size_t n = std::fread(buf, 1, sizeof buf, f.get());
    if (n > maxBytes - std::min(out.size(), maxBytes)) {
      return systemError("read", path, std::make_error_code(std::errc::file_too_large));
    }
    out.append(buf, n);
    if (n < sizeof buf) break;
  }
  if (std::ferror(f.get())) {
    return systemError("read", path, std::make_error_code(std::errc::io_error));
  }
  return out;
}

std::string randomDecimal() {
  thread_local std::mt19937 gen{std::random_device{}()};
  return std::to_string(gen());
}

Result<std::string> createUniqueFolder(const std::filesystem::path& parent, std::string_view prefix) {
  for (;;) {
    const std::filesystem::path p = parent / pathFromUtf8(std::string(prefix) + randomDecimal());
    bool existed = false;
    Error e = createDirectory(p, 0700, existed);
    if (existed) continue;
    if (e) return e;
    return utf8Path(p);
  }
}

OwnedFolder::~OwnedFolder() {
  if (!path_.empty()) (void)removeTree(pathFromUtf8(path_));
}

Error OwnedFolder::create(const std::filesystem::path& parent, std::string_view prefix) {
  path_ = NIMBET_TRY(createUniqueFolder(parent, prefix));
  return {};
}

Error writeFileAtomically(const std::filesystem::path& folder, std::string_view name,
                          std::string_view tempPrefix, std::string_view bytes) {
  std::filesystem::path temp;
  Error err;
  bool existed = true;
  for (int attempt = 0; attempt < 10000 && existed; ++attempt) {
    temp = folder / pathFromUtf8(std::string(tempPrefix) + randomDecimal());
    existed = false;
    err = writeNewFileDurably(temp, bytes, existed);
  }
  if (!err) err = replaceFile(temp, folder / pathFromUtf8(name));
  // Only a file this call created may be removed.
  if (err && !existed) {
    std::error_code ignored;
    std::filesystem::remove(temp, ignored);
  }
  return err;
}

Error createPrivateDirectories(const std::filesystem::path& path) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) return {};
  if (path.has_parent_path() && path.parent_path() != path) {
    if (Error e = createPrivateDirectories(path.parent_path())) return e;
  }
  bool existed = false;
  Error e = createDirectory(path, 0700, existed);
  // A folder of that name appearing meanwhile is as good.
  if (e && !(existed && std::filesystem::is_directory(path, ec))) return e;
  return {};
}

}  // namespace nimbet
