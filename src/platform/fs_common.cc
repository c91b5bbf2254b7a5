// The parts of fs.h that are the same on every system.

#include <cerrno>

#include "platform/files.h"
#include "platform/fs.h"

namespace nimbet {

Error closeFile(FilePtr& file, const std::filesystem::path& path) {
  if (!file) return {};
  if (std::fclose(file.release()) != 0) return systemError("close", path, std::error_code(errno, std::generic_category()));
  return {};
}

}  // namespace nimbet
