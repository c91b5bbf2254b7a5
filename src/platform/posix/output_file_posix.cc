#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files.h"
#include "platform/output_file.h"
#include "platform/posix/posix_support.h"

namespace nimbet {

struct OutputFile::Impl {
  UniqueFd fd;
  std::filesystem::path path;
};

OutputFile::OutputFile(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
OutputFile::OutputFile(OutputFile&&) noexcept = default;
OutputFile& OutputFile::operator=(OutputFile&&) noexcept = default;

OutputFile::~OutputFile() = default;

Result<OutputFile> OutputFile::open(const std::filesystem::path& path, CreateMode mode, unsigned permissions) {
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (mode == CreateMode::exclusive ? O_EXCL : O_TRUNC);
  UniqueFd fd(::open(path.c_str(), flags, static_cast<mode_t>(permissions)));
  if (!fd) return systemError("open", path, std::error_code(errno, std::generic_category()));
  auto impl = std::make_unique<Impl>();
  impl->fd = std::move(fd);
  impl->path = path;
  return OutputFile(std::move(impl));
}

Error OutputFile::write(const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(impl_->fd.get(), data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return systemError("write", impl_->path, std::error_code(errno, std::generic_category()));
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return {};
}

Error OutputFile::close() {
  if (!impl_->fd) return {};
  if (::close(impl_->fd.release()) != 0) {
    return systemError("close", impl_->path, std::error_code(errno, std::generic_category()));
  }
  return {};
}

}  // namespace nimbet
