#pragma once
// Opening zip archives and zip sources by path, with wide paths on Windows so
// that folders with non-ASCII names work everywhere.

#include <zip.h>

#include <filesystem>

#include "base/error.h"

namespace nimbet {

// zip_open with a path; on failure null and `error` holds libzip's text.
zip_t* openZipArchive(const std::filesystem::path& path, int flags, Error& error);

// A source reading the whole file at `path`; null on failure.
zip_source_t* zipFileSource(zip_t* archive, const std::filesystem::path& path);

}  // namespace nimbet
