#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files.h"
#include "platform/output_file.h"

namespace nimbet {

struct OutputFile::Impl {
  int fd = -1;
  std::filesystem::path path;
};

OutputFile::OutputFile(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
OutputFile::OutputFile(OutputFile&&) noexcept = default;
OutputFile& OutputFile::operator=(OutputFile&&) noexcept = default;

OutputFile::~OutputFile() {
  if (impl_ && impl_->fd >= 0) ::close(impl_->fd);
}

Result<OutputFile> OutputFile::open(const std::filesystem::path& path, CreateMode mode, unsigned permissions) {
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (mode == CreateMode::exclusive ? O_EXCL : O_TRUNC);
  const int fd = ::open(path.c_str(), flags, static_cast<mode_t>(permissions));
  if (fd < 0) return systemError("open", path, std::error_code(errno, std::generic_category()));
  auto impl = std::make_unique<Impl>();
  impl->fd = fd;
  impl->path = path;
  return OutputFile(std::move(impl));
}

Error OutputFile::write(const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(impl_->fd, data, size);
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
  if (impl_->fd < 0) return {};
  const int fd = impl_->fd;
  impl_->fd = -1;
  if (::close(fd) != 0) return systemError("close", impl_->path, std::error_code(errno, std::generic_category()));
  return {};
}

}  // namespace nimbet
