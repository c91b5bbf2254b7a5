// Appending to the spool and taking it.

#include "account/spool.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "account/prompts.h"
#include "base/path.h"
#include "base/text.h"
#include "base/texts.h"
#include "link/pair_code.h"
#include "pets/pack_import.h"
#include "platform/files.h"
#include "platform/fs.h"

namespace nimbet {

namespace {

constexpr std::size_t kMaxSpoolLine = 64 * 1024;
constexpr std::string_view kSchemePrefix = "nimlink:";
// Enough of a path for the user to know it.
constexpr std::size_t kShownPathLimit = 120;

bool isSeparator(char c) { return c == '\\' || c == '/'; }

bool driveLetterRoot(std::string_view text) {
  return text.size() >= 2 && text[1] == ':' &&
         ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z'));
}

// Whether the path is absolute on this system (paths on other computers
// are refused before this is asked).
bool absoluteHere(std::string_view text) {
  if constexpr (std::filesystem::path::preferred_separator == '\\') {
    return driveLetterRoot(text) && text.size() > 2 && isSeparator(text[2]);
  } else {
    return text.starts_with('/');
  }
}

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
      if (line.back() == '\r') line.pop_back();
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

bool isRemotePath(std::string_view text) {
  const std::string_view trimmed = trimSpace(text);
  return trimmed.size() >= 2 && isSeparator(trimmed[0]) && isSeparator(trimmed[1]);
}

bool isPetPackPath(std::string_view text) {
  // Not UTF-8: no file the shell named (and no path to convert).
  if (!isValidUtf8(text)) return false;
  // Even asking whether a file on another computer exists hands that
  // computer the user's network login.
  if (isRemotePath(text)) return false;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return false;
    if (std::string_view("<>|?*\"").find(c) != std::string_view::npos) return false;
  }
  if (text.find(':', driveLetterRoot(text) ? 2 : 0) != std::string_view::npos) return false;
  // "\\.\" names devices; "\\?\" (already refused for its "?") skips the
  // system's own path checks.
  if (text.size() >= 4 && isSeparator(text[0]) && isSeparator(text[1]) && text[2] == '.' && isSeparator(text[3])) {
    return false;
  }
  return hasPetPackExtension(text) && absoluteHere(text);
}

bool namesPetPackFile(std::string_view text) {
  if (!isPetPackPath(text)) return false;
  std::error_code ec;
  return std::filesystem::is_regular_file(pathFromUtf8(text), ec);
}

bool startsWithSchemeLink(std::string_view argument) {
  const std::string_view text = trimSpace(argument);
  return text.size() >= kSchemePrefix.size() && equalFoldAscii(text.substr(0, kSchemePrefix.size()), kSchemePrefix);
}

CommandLineHandOver commandLineSpoolEntries(const std::vector<std::string>& arguments,
                                            std::string_view workingDirectory) {
  CommandLineHandOver out;
  for (const std::string& argument : arguments) {
    if (startsWithSchemeLink(argument)) {
      // The shell starts the program for a link with the link as its one
      // argument. A launcher that does not escape quotes splits a crafted
      // link into several: whatever follows the link is the link's own text,
      // never the user's.
      if (commandLinePairArgument(argument)) out.entries.emplace_back(trimSpace(argument));
      if (&argument == &arguments.front()) break;
      continue;
    }
    if (!hasPetPackExtension(argument)) continue;
    if (isRemotePath(argument)) {
      out.remotePacks.push_back(argument);
      continue;
    }
    // A relative path is relative to this start's folder, which the running
    // player does not share ("\\x.petpack" keeps the working folder's drive).
    // An absolute one stays as the shell gave it.
    std::string path = argument;
    if (!absoluteHere(argument)) {
      path = utf8Path((pathFromUtf8(workingDirectory) / pathFromUtf8(argument)).lexically_normal());
    }
    if (namesPetPackFile(path)) out.entries.push_back(std::move(path));
  }
  return out;
}

std::string remotePacksText(const std::vector<std::string>& paths) {
  std::string text(tr(Text::accountRemotePacks));
  for (const std::string& path : paths) text += "\n" + displayText(path, kShownPathLimit);
  return text;
}

}  // namespace nimbet
