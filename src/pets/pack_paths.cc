#include "pets/pack_paths.h"

#include <algorithm>
#include <vector>

#include "base/format.h"
#include "base/text.h"
#include "base/texts.h"

namespace nimbet {

namespace {

bool isSlash(char c) { return c == '/' || c == '\\'; }

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The elements of a path after lexical cleaning: empty and "." elements go,
// ".." removes the element before it; at the root it goes too, while leading
// ".." of a relative path stay.
template <class IsSeparator>
std::vector<std::string_view> resolveElements(std::string_view path, bool rooted, IsSeparator isSeparator) {
  std::vector<std::string_view> parts;
  std::size_t dotdotFloor = 0;
  for (std::size_t i = 0; i <= path.size();) {
    std::size_t j = i;
    while (j < path.size() && !isSeparator(path[j])) ++j;
    const std::string_view part = path.substr(i, j - i);
    if (part == "..") {
      if (parts.size() > dotdotFloor) {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(part);
        dotdotFloor = parts.size();
      }
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    i = j + 1;
  }
  return parts;
}

void joinElements(std::string& out, const std::vector<std::string_view>& parts, char separator) {
  for (std::size_t k = 0; k < parts.size(); ++k) {
    if (k > 0) out += separator;
    out += parts[k];
  }
}

}  // namespace

// Cleans a slash-separated path the way a URL-style path is cleaned: empty and
// "." elements go, ".." removes the element before it where there is one.
std::string cleanSlashPath(std::string_view p) {
  if (p.empty()) return ".";
  const bool rooted = p.front() == '/';
  std::string out = rooted ? "/" : "";
  joinElements(out, resolveElements(p, rooted, [](char c) { return c == '/'; }), '/');
  return out.empty() ? "." : out;
}

Error validPackPath(std::string_view path) {
  auto illegal = [&] { return Error::plain(format(Text::petsPackBadPath, path)); };
  if (path.empty() || cleanSlashPath(path) != path || path.front() == '/' ||
      path.find_first_of("\\:") != std::string_view::npos) {
    return illegal();
  }
  std::size_t components = static_cast<std::size_t>(std::count(path.begin(), path.end(), '/')) + 1;
  if (components > 16) return Error::plain(format(Text::petsPackPathTooDeep, path));
  for (std::size_t i = 0; i <= path.size();) {
    std::size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view part = path.substr(i, j - i);
    if (part.empty() || part == "." || part == "..") return illegal();
    for (char c : part) {
      unsigned char u = static_cast<unsigned char>(c);
      if (u < 0x20 || u == 0x7F) return illegal();
    }
    i = j + 1;
  }
  return {};
}

namespace winpath {

std::size_t volumeNameLength(std::string_view path) {
  if (path.size() >= 2 && path[1] == ':' && isLetter(path[0])) return 2;
  // UNC: two slashes, a server, a slash, a share.
  if (path.size() >= 5 && isSlash(path[0]) && isSlash(path[1]) && !isSlash(path[2]) && path[2] != '.') {
    std::size_t n = 3;
    while (n < path.size() && !isSlash(path[n])) ++n;
    if (n + 1 < path.size() && isSlash(path[n]) && !isSlash(path[n + 1])) {
      ++n;
      while (n < path.size() && !isSlash(path[n])) ++n;
      return n;
    }
    return 0;
  }
  // Device paths \\.\X and \\?\X count as volumes too, and so does the NT
  // prefix \??\X, which Windows passes through to the object manager as it is
  // (\??\C:\x is C:\x).
  const bool device = path.size() >= 4 && isSlash(path[0]) && isSlash(path[3]) &&
                      ((isSlash(path[1]) && (path[2] == '.' || path[2] == '?')) || (path[1] == '?' && path[2] == '?'));
  if (device) {
    std::size_t n = 4;
    while (n < path.size() && !isSlash(path[n])) ++n;
    return n;
  }
  return 0;
}

std::string clean(std::string_view path) {
  const std::size_t volLen = volumeNameLength(path);
  std::string vol(path.substr(0, volLen));
  std::replace(vol.begin(), vol.end(), '/', '\\');
  std::string_view rest = path.substr(volLen);
  if (rest.empty()) {
    // "C:" stays "C:."; a UNC volume alone stays as it is.
    return volLen > 2 ? vol : vol + ".";
  }
  const bool rooted = isSlash(rest.front());
  std::string out = vol;
  if (rooted) out += '\\';
  const std::vector<std::string_view> parts = resolveElements(rest, rooted, isSlash);
  // Removing elements must not make a volume out of what follows them:
  // "a\..\c:\b" is not the drive path "c:\b", nor "\a\..\??\c:\b" the NT path
  // "\??\c:\b". A leading ".\" or "\." keeps such a first element an ordinary
  // one, and since clean drops "." and puts the guard back, cleaning stays
  // idempotent.
  if (volLen == 0 && !parts.empty()) {
    if (!rooted && parts.front().find(':') != std::string_view::npos) {
      out = ".\\";
    } else if (rooted && parts.front() == "??") {
      out = "\\.\\";
    }
  }
  joinElements(out, parts, '\\');
  if (out == vol) out += '.';
  return out;
}

namespace {

// Volumes name the same thing when they match as Windows compares them:
// letters without regard to case, either slash for either slash.
bool sameVolume(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (isSlash(a[i]) && isSlash(b[i])) continue;
    if (!equalFoldAscii(a.substr(i, 1), b.substr(i, 1))) return false;
  }
  return true;
}

// A cleaned path below its volume: whether it starts at a root, and its
// elements. A UNC or device volume always stands for its root.
struct Below {
  bool rooted = false;
  std::vector<std::string_view> elements;
};

Below below(std::string_view cleaned) {
  const std::size_t volLen = volumeNameLength(cleaned);
  std::string_view rest = cleaned.substr(volLen);
  Below b;
  b.rooted = volLen > 2 || (!rest.empty() && rest.front() == '\\');
  if (rest == ".") return b;
  for (std::size_t i = 0; i <= rest.size();) {
    std::size_t j = rest.find('\\', i);
    if (j == std::string_view::npos) j = rest.size();
    if (j > i) b.elements.push_back(rest.substr(i, j - i));
    i = j + 1;
  }
  return b;
}

}  // namespace

Result<std::string> rel(std::string_view basePath, std::string_view targPath) {
  const std::string base = clean(basePath);
  const std::string targ = clean(targPath);
  auto relError = [&] {
    return Error::plain(format("Rel: can't make %s relative to %s", targPath, basePath));
  };
  if (!sameVolume(std::string_view(base).substr(0, volumeNameLength(base)),
                  std::string_view(targ).substr(0, volumeNameLength(targ)))) {
    return relError();
  }
  const Below b = below(base);
  const Below t = below(targ);
  if (b.rooted != t.rooted) return relError();
  std::size_t common = 0;
  while (common < b.elements.size() && common < t.elements.size() &&
         equalFoldAscii(b.elements[common], t.elements[common])) {
    ++common;
  }
  // Climbing out of a ".." of the base would need the name of the folder it
  // left, which a lexical path does not know.
  if (common < b.elements.size() && b.elements[common] == "..") return relError();
  std::string out;
  auto append = [&](std::string_view element) {
    if (!out.empty()) out += '\\';
    out += element;
  };
  for (std::size_t k = common; k < b.elements.size(); ++k) append("..");
  for (std::size_t k = common; k < t.elements.size(); ++k) append(t.elements[k]);
  return out.empty() ? std::string(".") : out;
}

}  // namespace winpath

namespace {

// Windows opens a device, not a file, for these names in any folder, with any
// extension or stream ("COM1", "nul.png", "Con ", "nul:", "NUL:.txt"), and
// also for COM and LPT with the superscript digits ¹ ² ³ ("COM¹").
bool isReservedDeviceName(std::string_view name) {
  std::string_view stem = name.substr(0, name.find_first_of(".:"));
  while (!stem.empty() && (stem.back() == ' ' || stem.back() == '.')) stem.remove_suffix(1);
  static constexpr std::string_view kNames[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  for (std::string_view reserved : kNames) {
    if (equalFoldAscii(stem, reserved)) return true;
  }
  if (stem.size() < 4 || !(equalFoldAscii(stem.substr(0, 3), "COM") || equalFoldAscii(stem.substr(0, 3), "LPT"))) {
    return false;
  }
  const std::string_view digit = stem.substr(3);
  return (digit.size() == 1 && digit[0] >= '1' && digit[0] <= '9') || digit == "\xC2\xB9" || digit == "\xC2\xB2" ||
         digit == "\xC2\xB3";
}

// Whether Windows would take one element of a pack path for something else
// than a file or folder of that name inside the pack's folder.
bool refusedElement(std::string_view element) {
  // Every part between colons counts: "x:nul" at the start of a path is file
  // "nul" on drive X, and a stream name is no place for a device either.
  for (std::size_t i = 0; i <= element.size();) {
    std::size_t j = element.find(':', i);
    if (j == std::string_view::npos) j = element.size();
    if (isReservedDeviceName(element.substr(i, j - i))) return true;
    i = j + 1;
  }
  // Windows trims trailing dots and spaces from names, so ".. " or "..." may
  // end up meaning "..". Only "." and ".." themselves are resolved here.
  if (element == "." || element == "..") return false;
  return !element.empty() && element.find_first_not_of(". ") == std::string_view::npos;
}

bool hasRefusedElement(std::string_view rel) {
  for (std::size_t i = 0; i <= rel.size();) {
    std::size_t j = i;
    while (j < rel.size() && !isSlash(rel[j])) ++j;
    if (refusedElement(rel.substr(i, j - i))) return true;
    i = j + 1;
  }
  return false;
}

}  // namespace

Result<std::string> safeAssetPath(std::string_view base, std::string_view rel) {
  // Any volume-qualified path is refused, absolute or drive-relative.
  if (rel.empty() || winpath::volumeNameLength(rel) > 0 || hasRefusedElement(rel)) {
    return Error::plain(format(Text::petsAssetBadPath, rel));
  }
  std::string relBack(rel);
  std::replace(relBack.begin(), relBack.end(), '/', '\\');
  std::string joined = winpath::clean(std::string(base) + "\\" + relBack);
  Result<std::string> inside = winpath::rel(base, joined);
  if (!inside.ok() || inside.value() == ".." || inside.value().starts_with("..\\")) {
    return Error::plain(format(Text::petsAssetOutside, rel));
  }
  return joined;
}

}  // namespace nimbet
