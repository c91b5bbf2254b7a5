#pragma once
// Whole-file reading and the atomic replacement of the files the program owns.

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "base/error.h"

namespace nimbet {

// The text form of an operating-system failure: "<op> <path>: <reason>".
Error systemError(std::string_view op, const std::filesystem::path& path, std::error_code ec);

Result<std::string> readFile(const std::filesystem::path& path);

// Replaces folder/name with `bytes` atomically: a temporary file in the same
// folder named tempPrefix + a random decimal number, mode 0600, written,
// flushed to disk, closed, then moved over the target. The temporary file is
// removed on every way out. Returns the first failure.
Error writeFileAtomically(const std::filesystem::path& folder, std::string_view name,
                          std::string_view tempPrefix, std::string_view bytes);

// A random decimal number for temporary names (not for secrets).
std::string randomDecimal();

}  // namespace nimbet
