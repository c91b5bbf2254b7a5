#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files.h"
#include "platform/fs.h"
#include "platform/posix/posix_support.h"

namespace nimbet {

Result<FilePtr> openFile(const std::filesystem::path& path, const char* mode) {
  FilePtr file(std::fopen(path.c_str(), mode));
  if (!file) return systemError("open", path, std::error_code(errno, std::generic_category()));
  return file;
}

Error writeNewFileDurably(const std::filesystem::path& path, std::string_view bytes, bool& existed) {
  existed = false;
  if (Error e = atFileStep(FileStep::create, path)) return e;
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (!fd) {
    existed = errno == EEXIST;
    return systemError("open", path, std::error_code(errno, std::generic_category()));
  }
  Error err;
  if (::fchmod(fd.get(), 0600) != 0) err = systemError("chmod", path, std::error_code(errno, std::generic_category()));
  if (!err) err = atFileStep(FileStep::write, path);
  for (std::size_t done = 0; !err && done < bytes.size();) {
    ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = systemError("write", path, std::error_code(errno, std::generic_category()));
    } else {
      done += static_cast<std::size_t>(n);
    }
  }
  if (!err) err = atFileStep(FileStep::flush, path);
  if (!err && ::fsync(fd.get()) != 0) err = systemError("sync", path, std::error_code(errno, std::generic_category()));
  if (!err) err = atFileStep(FileStep::close, path);
  if (::close(fd.release()) != 0 && !err) {
    err = systemError("close", path, std::error_code(errno, std::generic_category()));
  }
  return err;
}

Error replaceFile(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (Error e = atFileStep(FileStep::rename, to)) return e;
  if (::rename(from.c_str(), to.c_str()) != 0) {
    return systemError("rename", from, std::error_code(errno, std::generic_category()));
  }
  (void)atFileStep(FileStep::renamed, to);
  // Make the rename itself durable.
  const UniqueFd dir(
      ::open(to.parent_path().empty() ? "." : to.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir) ::fsync(dir.get());
  return {};
}

Result<FilePtr> createNewFile(const std::filesystem::path& path) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
  if (!fd) return systemError("open", path, std::error_code(errno, std::generic_category()));
  FilePtr file(::fdopen(fd.get(), "wb"));
  if (!file) return systemError("open", path, std::error_code(errno, std::generic_category()));
  fd.release();  // the stream owns it now
  return file;
}

Result<FilePtr> openFileForAppend(const std::filesystem::path& path) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
  if (!fd) return systemError("open", path, std::error_code(errno, std::generic_category()));
  FilePtr file(::fdopen(fd.get(), "ab"));
  if (!file) return systemError("open", path, std::error_code(errno, std::generic_category()));
  fd.release();  // the stream owns it now
  return file;
}

Error removeTree(const std::filesystem::path& path) {
  // libstdc++ looks at each entry with symlink_status: links are removed,
  // never followed.
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
  if (ec) return systemError("remove", path, ec);
  return {};
}

Error createDirectory(const std::filesystem::path& path, unsigned mode, bool& existed) {
  existed = false;
  if (::mkdir(path.c_str(), static_cast<mode_t>(mode)) != 0) {
    existed = errno == EEXIST;
    return systemError("mkdir", path, std::error_code(errno, std::generic_category()));
  }
  return {};
}

Error renamePath(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (Error e = atFileStep(FileStep::rename, to)) return e;
  if (::rename(from.c_str(), to.c_str()) != 0) {
    return systemError("rename", from, std::error_code(errno, std::generic_category()));
  }
  (void)atFileStep(FileStep::renamed, to);
  return {};
}

}  // namespace nimbet
