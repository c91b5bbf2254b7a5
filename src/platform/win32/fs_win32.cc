#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdio>

#include "platform/files.h"
#include "platform/fs.h"
#include "platform/win32/win32_support.h"

namespace nimbet {

namespace {

std::error_code lastError() { return std::error_code(static_cast<int>(GetLastError()), std::system_category()); }

std::wstring wideMode(const char* mode) {
  std::wstring out;
  for (const char* p = mode; *p != '\0'; ++p) out += static_cast<wchar_t>(*p);
  return out;
}

// Hands an open file handle to the C runtime as a stream. On failure
// whatever owns the handle by then closes it, and `ec` is set.
FilePtr streamOf(UniqueHandle handle, int flags, const char* mode, std::error_code& ec) {
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle.get()), flags);
  if (fd < 0) {
    ec = std::error_code(errno, std::generic_category());
    return nullptr;
  }
  handle.release();  // the descriptor owns it now
  FilePtr file(_fdopen(fd, mode));
  if (!file) {
    ec = std::error_code(errno, std::generic_category());
    _close(fd);  // closes the handle too
  }
  return file;
}

}  // namespace

Result<FilePtr> openFile(const std::filesystem::path& path, const char* mode) {
  const std::string_view m(mode);
  std::error_code ec;
  if (m.find('r') != std::string_view::npos && m.find('+') == std::string_view::npos) {
    // Readers share delete access, so that a file being read can still be
    // replaced by an atomic rename (settings, link state) meanwhile.
    UniqueHandle h = ownFileHandle(CreateFileW(path.c_str(), GENERIC_READ,
                                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h) return systemError("open", path, lastError());
    FilePtr file = streamOf(std::move(h), _O_RDONLY | _O_BINARY, "rb", ec);
    if (!file) return systemError("open", path, ec);
    return file;
  }
  FilePtr file(_wfopen(path.c_str(), wideMode(mode).c_str()));
  if (!file) return systemError("open", path, std::error_code(errno, std::generic_category()));
  return file;
}

Error writeNewFileDurably(const std::filesystem::path& path, std::string_view bytes, bool& existed) {
  existed = false;
  if (Error e = atFileStep(FileStep::create, path)) return e;
  // Owner-only access is the default of a file created in the user's own
  // folders; Windows has no mode bits to set beyond that.
  UniqueHandle h = ownFileHandle(
      CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h) {
    DWORD code = GetLastError();
    existed = code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS;
    return systemError("open", path, std::error_code(static_cast<int>(code), std::system_category()));
  }
  Error err = atFileStep(FileStep::write, path);
  for (std::size_t done = 0; !err && done < bytes.size();) {
    DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
    DWORD written = 0;
    if (!WriteFile(h.get(), bytes.data() + done, chunk, &written, nullptr)) {
      err = systemError("write", path, lastError());
    } else {
      done += written;
    }
  }
  if (!err) err = atFileStep(FileStep::flush, path);
  if (!err && !FlushFileBuffers(h.get())) err = systemError("sync", path, lastError());
  if (!err) err = atFileStep(FileStep::close, path);
  if (!CloseHandle(h.release()) && !err) err = systemError("close", path, lastError());
  return err;
}

Error replaceFile(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (Error e = atFileStep(FileStep::rename, to)) return e;
  if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return systemError("rename", from, lastError());
  }
  (void)atFileStep(FileStep::renamed, to);
  return {};
}

Result<FilePtr> createNewFile(const std::filesystem::path& path) {
  UniqueHandle h = ownFileHandle(
      CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h) {
    DWORD code = GetLastError();
    // The same text as on POSIX for a name that is taken.
    return systemError("open", path,
                       code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS
                           ? std::make_error_code(std::errc::file_exists)
                           : std::error_code(static_cast<int>(code), std::system_category()));
  }
  std::error_code ec;
  FilePtr file = streamOf(std::move(h), _O_WRONLY | _O_BINARY, "wb", ec);
  if (!file) return systemError("open", path, ec);
  return file;
}

Result<FilePtr> openFileForAppend(const std::filesystem::path& path) {
  // FILE_APPEND_DATA alone: the system puts every write at the end. Delete
  // is not shared, so a reader cannot rename the file away while it is open
  // here: a line written after the reader's last read would land in a file
  // about to be deleted. The reader tries again at its next poll.
  UniqueHandle h = ownFileHandle(CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                             nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h) {
    return systemError("open", path, std::error_code(static_cast<int>(GetLastError()), std::system_category()));
  }
  std::error_code ec;
  FilePtr file = streamOf(std::move(h), _O_WRONLY | _O_APPEND | _O_BINARY, "ab", ec);
  if (!file) return systemError("open", path, ec);
  return file;
}

Error removeTree(const std::filesystem::path& path) {
  // Not std::filesystem::remove_all: mingw's follows directory symlinks and
  // junctions (its symlink status is a plain stat) and would empty the
  // folder a link points to.
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return {};
    return systemError("remove", path, std::error_code(static_cast<int>(code), std::system_category()));
  }
  const bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  Error first;
  if (folder && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW((path / L"*").c_str(), &found);
    if (find != INVALID_HANDLE_VALUE) {
      do {
        const std::wstring_view name(found.cFileName);
        if (name == L"." || name == L"..") continue;
        Error e = removeTree(path / found.cFileName);
        if (e && !first) first = e;
      } while (FindNextFileW(find, &found));
      FindClose(find);
    }
  }
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    SetFileAttributesW(path.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
  }
  // A link to a folder is removed as a folder, a link to a file as a file;
  // neither call follows the link.
  const BOOL removed = folder ? RemoveDirectoryW(path.c_str()) : DeleteFileW(path.c_str());
  if (!removed && !first) first = systemError("remove", path, lastError());
  return first;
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
  if (Error e = atFileStep(FileStep::rename, to)) return e;
  if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) {
    return systemError("rename", from, lastError());
  }
  (void)atFileStep(FileStep::renamed, to);
  return {};
}

}  // namespace nimbet
