/*
 * Implements the helpers the fuzz targets share. failed reports the broken check and aborts;
 * splitParts cuts an input at "\n--\n" separators. scratchFolder makes a private folder with
 * mkdtemp on first call, which resetFolder, writeFile and snapshot then work beneath.
 */
#include "fuzz_support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace nimbet::fuzz {

namespace fs = std::filesystem;

void failed(const char* condition, const char* file, int line) {
  std::fprintf(stderr, "fuzz property broken: %s (%s:%d)\n", condition, file, line);
  std::fflush(stderr);
  std::abort();
}

std::vector<std::string_view> splitParts(std::string_view input, std::size_t maxParts) {
  std::vector<std::string_view> parts;
  // Stops one part short of maxParts so the last push keeps the rest: "a\n--\nb\n--\nc" with
  // maxParts 2 gives "a" and "b\n--\nc".
  while (parts.size() + 1 < maxParts) {
    const std::size_t at = input.find("\n--\n");
    if (at == std::string_view::npos) break;
    parts.push_back(input.substr(0, at));
    input.remove_prefix(at + 4);
  }
  parts.push_back(input);
  return parts;
}

namespace {

struct Scratch {
  Scratch() {
    std::string pattern = (fs::temp_directory_path() / "nimbet-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path = pattern;
  }
  ~Scratch() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
  std::string path;
};

}  // namespace

const std::string& scratchFolder() {
  // A function-local static, so its destructor removes the folder at normal exit but not after
  // failed's abort.
  static Scratch scratch;
  return scratch.path;
}

void resetFolder(const std::string& folder) {
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  fs::create_directories(folder, ignored);
}

bool writeFile(const std::string& path, std::string_view bytes) {
  std::error_code ec;
  fs::create_directories(fs::path(path).parent_path(), ec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

std::vector<std::pair<std::string, std::string>> snapshot(const std::string& folder) {
  std::vector<std::pair<std::string, std::string>> out;
  std::error_code ec;
  // Errors from any call sharing ec end the walk instead of throwing.
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string rel = fs::relative(it->path(), folder, ec).generic_string();
    if (it->is_directory(ec)) {
      out.emplace_back(rel + "/", "");
    } else {
      std::ifstream in(it->path(), std::ios::binary);
      out.emplace_back(rel, std::string(std::istreambuf_iterator<char>(in), {}));
    }
  }
  // Sorted so two snapshots compare equal whatever order the directory walk took.
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace nimbet::fuzz
