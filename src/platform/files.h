#pragma once
// Whole-file reading and the atomic replacement of the files the program owns.

#include <filesystem>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>

#include "base/error.h"

namespace nimbet {

// The text form of an operating-system failure: "<op> <path>: <reason>".
Error systemError(std::string_view op, const std::filesystem::path& path, std::error_code ec);

// Reads a whole file. A file longer than `maxBytes` is not read further:
// "read <path>: File too large" (the files the program reads whole are small,
// and one that is not must not take the memory with it).
Result<std::string> readFile(const std::filesystem::path& path,
                             std::size_t maxBytes = std::numeric_limits<std::size_t>::max());

// Replaces folder/name with `bytes` atomically: a temporary file in the same
// folder named tempPrefix + a random decimal number, mode 0600, written,
// flushed to disk, closed, then moved over the target. The temporary file is
// removed on every way out. Returns the first failure.
Error writeFileAtomically(const std::filesystem::path& folder, std::string_view name,
                          std::string_view tempPrefix, std::string_view bytes);

// A random decimal number for temporary names (not for secrets).
std::string randomDecimal();

// Creates a new, private (0700) folder in `parent` named `prefix` followed by
// a random decimal number, drawing again while the name is taken. Gives its
// path (UTF-8).
Result<std::string> createUniqueFolder(const std::filesystem::path& parent, std::string_view prefix);

// Creates `path` and its missing parents, each new one private (0700); a
// folder that exists already is fine. Fails with the system's text.
Error createPrivateDirectories(const std::filesystem::path& path);

// A working folder removed with everything in it when this goes, unless it
// was released (moved into place by its owner).
class OwnedFolder {
 public:
  OwnedFolder() = default;
  ~OwnedFolder();
  OwnedFolder(const OwnedFolder&) = delete;
  OwnedFolder& operator=(const OwnedFolder&) = delete;

  // createUniqueFolder, owned from now on.
  Error create(const std::filesystem::path& parent, std::string_view prefix);
  const std::string& path() const { return path_; }
  void release() { path_.clear(); }

 private:
  std::string path_;
};

}  // namespace nimbet
