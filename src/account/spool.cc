// Appending to the spool and taking it.

#include "account/spool.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "base/path.h"
#include "base/text.h"
#include "link/pair_code.h"
#include "platform/files.h"
#include "platform/fs.h"

namespace nimbet {

namespace {

constexpr std::size_t kMaxSpoolLine = 64 * 1024;

}  // namespace

Error appendSpool(std::string_view spoolPath, const std::vector<std::string>& links) {
  if (links.empty()) return {};
  const std::filesystem::path path = pathFromUtf8(spoolPath);
  FilePtr file = NIMBET_TRY(openFileForAppend(path));
  // One write for all lines: appends from two starts do not interleave.
  std::string lines;
  for (const std::string& link : links) lines += quoteSpoolLink(link) + '\n';
  Error error;
  if (std::fwrite(lines.data(), 1, lines.size(), file.get()) != lines.size() || std::fflush(file.get()) != 0) {
    error = systemError("write", path, std::error_code(errno, std::generic_category()));
  }
  Error closed = closeFile(file, path);
  return error ? error : closed;
}

namespace {

// The links of a spool file taken away (renamed) for reading, which is
// deleted afterwards whatever it held.
std::vector<std::string> readTakenSpool(const std::filesystem::path& taken) {
  std::vector<std::string> links;
  Result<FilePtr> opened = openFile(taken, "rb");
  if (opened.ok()) {
    FilePtr file = std::move(opened).value();
    std::string line;
    bool tooLong = false;
    for (int c; !tooLong && (c = std::fgetc(file.get())) != EOF;) {
      if (c != '\n') {
        line += static_cast<char>(c);
        tooLong = line.size() > kMaxSpoolLine;
        continue;
      }
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (std::optional<std::string> link = unquoteSpoolLink(line)) links.push_back(std::move(*link));
      line.clear();
    }
    if (!tooLong && !line.empty()) {  // a last line without a line feed
      if (std::optional<std::string> link = unquoteSpoolLink(line)) links.push_back(std::move(*link));
    }
  }
  std::error_code ignored;
  std::filesystem::remove(taken, ignored);
  return links;
}

}  // namespace

std::vector<std::string> takeSpool(std::string_view spoolPath) {
  const std::filesystem::path path = pathFromUtf8(spoolPath);
  const auto nanoseconds =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch());
  std::filesystem::path taken = path;
  taken += ".processing-" + std::to_string(nanoseconds.count());
  if (renamePath(path, taken)) return {};
  return readTakenSpool(taken);
}

std::vector<std::string> takeLeftoverSpools(std::string_view spoolPath) {
  const std::filesystem::path path = pathFromUtf8(spoolPath);
  const std::string prefix = utf8Path(path.filename()) + ".processing-";
  std::vector<std::filesystem::path> taken;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(path.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
    if (utf8Path(it->path().filename()).starts_with(prefix)) taken.push_back(it->path());
  }
  // Oldest first: the names end in the time they were taken.
  std::sort(taken.begin(), taken.end(), [](const auto& a, const auto& b) {
    const std::string x = utf8Path(a.filename()), y = utf8Path(b.filename());
    return x.size() != y.size() ? x.size() < y.size() : x < y;
  });
  std::vector<std::string> links;
  for (const std::filesystem::path& file : taken) {
    for (std::string& link : readTakenSpool(file)) links.push_back(std::move(link));
  }
  return links;
}

std::vector<std::string> commandLineSpoolLinks(const std::vector<std::string>& arguments) {
  std::vector<std::string> links;
  for (const std::string& argument : arguments) {
    if (commandLinePairArgument(argument)) links.emplace_back(trimSpace(argument));
  }
  return links;
}

}  // namespace nimbet
