#pragma once
// File-system operations whose form differs between Windows and POSIX. The
// rest of the program uses std::filesystem directly.

#include <cstdio>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "base/error.h"

namespace nimbet {

// fopen with a wide path on Windows. Null on failure, with `ec` set.
std::FILE* openFile(const std::filesystem::path& path, const char* mode, std::error_code& ec);

// Creates `path`, which must not exist (`existed` is set when it did), with
// owner-only access, writes `bytes`, flushes them to disk and closes it. On a
// failure after creation the file is left for the caller to remove.
Error writeNewFileDurably(const std::filesystem::path& path, std::string_view bytes, bool& existed);

// Moves `from` over `to`, replacing it atomically and writing through to disk.
Error replaceFile(const std::filesystem::path& from, const std::filesystem::path& to);

// Creates `path` as a new file open for binary writing; fails when anything
// exists under that name. Mode 0644 on POSIX (before the umask). Null on
// failure, with `ec` set (errc::file_exists when the name was taken).
std::FILE* createNewFile(const std::filesystem::path& path, std::error_code& ec);

// Creates one folder. `mode` holds the POSIX permission bits (for example 0700
// for private working folders); Windows has no mode bits, and folders under
// the user's profile are the user's own already. `existed` is set when the
// name was taken, which is also a failure.
Error createDirectory(const std::filesystem::path& path, unsigned mode, bool& existed);

// Renames a file or folder within one volume. The target must not exist (on
// POSIX an empty folder in the way is replaced, as rename(2) does).
Error renamePath(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace nimbet
