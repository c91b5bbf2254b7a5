#include "support/folder_probe.h"

#include <algorithm>
#include <filesystem>

#include "base/path.h"
#include "platform/files.h"

namespace nimbet {

std::string readOrMissing(const std::string& path) {
  Result<std::string> bytes = readFile(pathFromUtf8(path));
  return bytes.ok() ? bytes.value() : "<missing>";
}

bool pathExists(const std::string& path) {
  std::error_code ec;
  return fs::exists(pathFromUtf8(path), ec);
}

std::vector<std::string> topLevel(const std::string& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(pathFromUtf8(folder))) out.push_back(utf8Path(e.path().filename()));
  std::sort(out.begin(), out.end());
  return out;
}

std::set<std::string> folderSnapshot(const std::string& folder) {
  std::set<std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(pathFromUtf8(folder), ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    std::string entry = utf8Path(it->path().lexically_relative(pathFromUtf8(folder)).generic_u8string());
    if (it->is_regular_file()) entry += "=" + readFile(it->path()).value();
    out.insert(entry);
  }
  return out;
}

}  // namespace nimbet
