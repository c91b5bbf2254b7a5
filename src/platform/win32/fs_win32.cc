#include <windows.h>

#include <algorithm>
#include <cstdio>

#include "base/files.h"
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

}  // namespace nimbet
