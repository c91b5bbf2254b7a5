// Appending to the spool and taking it.

#include "account/spool.h"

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

std::vector<std::string> takeSpool(std::string_view spoolPath) {
  const std::filesystem::path path = pathFromUtf8(spoolPath);
  const auto nanoseconds =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch());
  std::filesystem::path taken = path;
  taken += ".processing-" + std::to_string(nanoseconds.count());
  if (renamePath(path, taken)) return {};

  std::vector<std::string> links;
  std::error_code ec;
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
  std::filesystem::remove(taken, ec);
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
