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

}  // namespace nimbet
