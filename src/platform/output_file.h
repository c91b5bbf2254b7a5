#pragma once
// A file being written by a download: created with the permission the caller
// names (POSIX; Windows files inherit their folder's access), written in
// pieces, closed with its error checked. Not thread-safe; one writer.

#include <cstddef>
#include <filesystem>
#include <memory>

#include "base/error.h"

namespace nimbet {

enum class CreateMode {
  exclusive,  // fails with the system's "file exists" error when it exists
  truncate,   // creates the file or empties the existing one
};

class OutputFile {
 public:
  static Result<OutputFile> open(const std::filesystem::path& path, CreateMode mode, unsigned permissions);

  OutputFile(OutputFile&&) noexcept;
  OutputFile& operator=(OutputFile&&) noexcept;
  ~OutputFile();  // closes a file still open, ignoring errors

  Error write(const char* data, std::size_t size);
  // Closes the file; its error (for example a delayed write failure).
  Error close();

  struct Impl;

 private:
  explicit OutputFile(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace nimbet
