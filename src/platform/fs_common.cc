// The parts of fs.h that are the same on every system.

#include <cerrno>

#include "platform/files.h"
#include "platform/fs.h"

namespace nimbet {

namespace {

FileStepHook& fileStepHook() {
  static FileStepHook hook;
  return hook;
}

}  // namespace

void setFileStepHook(FileStepHook hook) { fileStepHook() = std::move(hook); }

Error atFileStep(FileStep step, const std::filesystem::path& path) {
  const FileStepHook& hook = fileStepHook();
  return hook ? hook(step, path) : Error{};
}

Error closeFile(FilePtr& file, const std::filesystem::path& path) {
  if (!file) return {};
  if (std::fclose(file.release()) != 0) return systemError("close", path, std::error_code(errno, std::generic_category()));
  return {};
}

}  // namespace nimbet
