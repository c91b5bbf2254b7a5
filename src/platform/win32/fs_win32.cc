#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdio>

#include "platform/files.h"
#include "platform/fs.h"

namespace nimbet {

namespace {

std::error_code lastError() { return std::error_code(static_cast<int>(GetLastError()), std::system_category()); }

std::wstring wideMode(const char* mode) {
  std::wstring out;
  for (const char* p = mode; *p != '\0'; ++p) out += static_cast<wchar_t>(*p);
  return out;
}

}  // namespace

std::FILE* openFile(const std::filesystem::path& path, const char* mode, std::error_code& ec) {
  const std::string_view m(mode);
  if (m.find('r') != std::string_view::npos && m.find('+') == std::string_view::npos) {
    // Readers share delete access, so that a file being read can still be
    // replaced by an atomic rename (settings, link state) meanwhile.
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      ec = lastError();
      return nullptr;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
      ec = std::error_code(errno, std::generic_category());
      CloseHandle(h);
      return nullptr;
    }
    std::FILE* f = _fdopen(fd, "rb");
    if (f == nullptr) {
      ec = std::error_code(errno, std::generic_category());
      _close(fd);
    }
    return f;
  }
  std::FILE* f = _wfopen(path.c_str(), wideMode(mode).c_str());
  if (f == nullptr) ec = std::error_code(errno, std::generic_category());
  return f;
}

Error writeNewFileDurably(const std::filesystem::path& path, std::string_view bytes, bool& existed) {
  existed = false;
  // Owner-only access is the default of a file created in the user's own
  // folders; Windows has no mode bits to set beyond that.
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD code = GetLastError();
    existed = code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS;
    return systemError("open", path, std::error_code(static_cast<int>(code), std::system_category()));
  }
  Error err;
  for (std::size_t done = 0; !err && done < bytes.size();) {
    DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
    DWORD written = 0;
    if (!WriteFile(h, bytes.data() + done, chunk, &written, nullptr)) {
      err = systemError("write", path, lastError());
    } else {
      done += written;
    }
  }
  if (!err && !FlushFileBuffers(h)) err = systemError("sync", path, lastError());
  if (!CloseHandle(h) && !err) err = systemError("close", path, lastError());
  return err;
}

Error replaceFile(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return systemError("rename", from, lastError());
  }
  return {};
}

std::FILE* createNewFile(const std::filesystem::path& path, std::error_code& ec) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD code = GetLastError();
    ec = code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS
             ? std::make_error_code(std::errc::file_exists)
             : std::error_code(static_cast<int>(code), std::system_category());
    return nullptr;
  }
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_BINARY);
  if (fd < 0) {
    ec = std::error_code(errno, std::generic_category());
    CloseHandle(h);
    return nullptr;
  }
  std::FILE* f = _fdopen(fd, "wb");
  if (f == nullptr) {
    ec = std::error_code(errno, std::generic_category());
    _close(fd);  // closes the handle too
  }
  return f;
}

Error createDirectory(const std::filesystem::path& path, unsigned, bool& existed) {
  existed = false;
  if (!CreateDirectoryW(path.c_str(), nullptr)) {
    DWORD code = GetLastError();
    existed = code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS;
    return systemError("mkdir", path, std::error_code(static_cast<int>(code), std::system_category()));
  }
  return {};
}

Error renamePath(const std::filesystem::path& from, const std::filesystem::path& to) {
  // No MOVEFILE_REPLACE_EXISTING: a folder is never moved over another one.
  if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) {
    return systemError("rename", from, lastError());
  }
  return {};
}

}  // namespace nimbet
