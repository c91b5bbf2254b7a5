#include <windows.h>

#include "platform/files.h"
#include "platform/output_file.h"

namespace nimbet {

struct OutputFile::Impl {
  HANDLE handle = INVALID_HANDLE_VALUE;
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

OutputFile::~OutputFile() {
  if (impl_ && impl_->handle != INVALID_HANDLE_VALUE) CloseHandle(impl_->handle);
}

Result<OutputFile> OutputFile::open(const std::filesystem::path& path, CreateMode mode, unsigned) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, mode == CreateMode::exclusive ? CREATE_NEW : CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return lastError("open", path);
  auto impl = std::make_unique<Impl>();
  impl->handle = h;
  impl->path = path;
  return OutputFile(std::move(impl));
}

Error OutputFile::write(const char* data, std::size_t size) {
  while (size > 0) {
    const DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
    DWORD written = 0;
    if (!WriteFile(impl_->handle, data, chunk, &written, nullptr)) return lastError("write", impl_->path);
    data += written;
    size -= written;
  }
  return {};
}

Error OutputFile::close() {
  if (impl_->handle == INVALID_HANDLE_VALUE) return {};
  HANDLE h = impl_->handle;
  impl_->handle = INVALID_HANDLE_VALUE;
  if (!CloseHandle(h)) return lastError("close", impl_->path);
  return {};
}

}  // namespace nimbet
