#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include "base/path.h"
#include "platform/files.h"
#include "platform/fs.h"

namespace nimbet {

TempDir::TempDir() {
  const auto base = std::filesystem::temp_directory_path();
  for (;;) {
    auto candidate = base / pathFromUtf8("nimbet-test-" + randomDecimal());
    std::error_code ec;
    if (std::filesystem::create_directory(candidate, ec)) {
      path_ = utf8Path(candidate);
      return;
    }
  }
}

// removeTree, not remove_all: tests make links to folders outside, which
// mingw's remove_all would empty.
TempDir::~TempDir() { (void)removeTree(pathFromUtf8(path_)); }

std::string TempDir::sub(std::string_view name) const { return utf8Path(pathFromUtf8(path_) / pathFromUtf8(name)); }

void TempDir::write(std::string_view name, std::string_view bytes) const {
  const auto p = pathFromUtf8(sub(name));
  std::error_code ec;
  std::filesystem::create_directories(p.parent_path(), ec);
  Result<FilePtr> f = openFile(p, "wb");
  ASSERT_TRUE(f.ok()) << f.error().text();
  ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f.value().get()), bytes.size()) << utf8Path(p);
  ASSERT_FALSE(closeFile(f.value(), p).failed()) << utf8Path(p);
}

}  // namespace nimbet
