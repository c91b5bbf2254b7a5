#include <windows.h>

#include "platform/files.h"
#include "platform/output_file.h"
#include "platform/win32/win32_support.h"

namespace nimbet {

struct OutputFile::Impl {
  UniqueHandle handle;
  std::filesystem::path path;
};

namespace {
Error lastError(const char* op, const std::filesystem::path& path) {
  return systemError(op, path, std::error_code(static_cast<int>(GetLastError()), std::system_category()));
}
}  // namespace

OutputFile::OutputFile(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
OutputFile::OutputFile(OutputFile&&) noexcept = default;
OutputFile& OutputFile::operator=(OutputFile&&) noexcept = default;

OutputFile::~OutputFile() = default;

Result<OutputFile> OutputFile::open(const std::filesystem::path& path, CreateMode mode, unsigned) {
  UniqueHandle h = ownFileHandle(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr,
                                             mode == CreateMode::exclusive ? CREATE_NEW : CREATE_ALWAYS,
                                             FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h) return lastError("open", path);
  auto impl = std::make_unique<Impl>();
  impl->handle = std::move(h);
  impl->path = path;
  return OutputFile(std::move(impl));
}

Error OutputFile::write(const char* data, std::size_t size) {
  while (size > 0) {
    const DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
    DWORD written = 0;
    if (!WriteFile(impl_->handle.get(), data, chunk, &written, nullptr)) return lastError("write", impl_->path);
    data += written;
    size -= written;
  }
  return {};
}

Error OutputFile::close() {
  if (!impl_->handle) return {};
  if (!CloseHandle(impl_->handle.release())) return lastError("close", impl_->path);
  return {};
}

}  // namespace nimbet
