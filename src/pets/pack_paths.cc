#include "pets/pack_paths.h"

#include <algorithm>
#include <vector>

#include "base/format.h"
#include "base/text.h"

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
  auto illegal = [&] { return Error::plain(format("非法包内路径: %s", path)); };
  if (path.empty() || cleanSlashPath(path) != path || path.front() == '/' ||
      path.find_first_of("\\:") != std::string_view::npos) {
    return illegal();
  }
  std::size_t components = static_cast<std::size_t>(std::count(path.begin(), path.end(), '/')) + 1;
  if (components > 16) return Error::plain(format("包内目录层级过深: %s", path));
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
  // Device paths \\.\X and \\?\X count as volumes too.
  if (path.size() >= 4 && isSlash(path[0]) && isSlash(path[1]) && (path[2] == '.' || path[2] == '?') &&
      isSlash(path[3])) {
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
  joinElements(out, resolveElements(rest, rooted, isSlash), '\\');
  if (out == vol) out += '.';
  return out;
}

Result<std::string> rel(std::string_view basePath, std::string_view targPath) {
  const std::string baseVol(basePath.substr(0, volumeNameLength(basePath)));
  const std::string targVol(targPath.substr(0, volumeNameLength(targPath)));
  std::string base = clean(basePath);
  std::string targ = clean(targPath);
  if (equalFoldAscii(base, targ)) return std::string(".");
  base = base.substr(std::min(base.size(), volumeNameLength(base)));
  targ = targ.substr(std::min(targ.size(), volumeNameLength(targ)));
  if (base == ".") {
    base.clear();
  } else if (base.empty() && baseVol.size() > 2) {
    base.assign(1, '\\');
  }
  const bool baseSlashed = !base.empty() && base[0] == '\\';
  const bool targSlashed = !targ.empty() && targ[0] == '\\';
  auto relError = [&] {
    return Error::plain(format("Rel: can't make %s relative to %s", targPath, basePath));
  };
  if (baseSlashed != targSlashed || !equalFoldAscii(baseVol, targVol)) return relError();
  const std::size_t bl = base.size(), tl = targ.size();
  std::size_t b0 = 0, bi = 0, t0 = 0, ti = 0;
  for (;;) {
    while (bi < bl && base[bi] != '\\') ++bi;
    while (ti < tl && targ[ti] != '\\') ++ti;
    if (!equalFoldAscii(std::string_view(targ).substr(t0, ti - t0), std::string_view(base).substr(b0, bi - b0))) break;
    if (bi < bl) ++bi;
    if (ti < tl) ++ti;
    b0 = bi;
    t0 = ti;
  }
  if (std::string_view(base).substr(b0, bi - b0) == "..") return relError();
  if (b0 != bl) {
    const auto seps = std::count(base.begin() + static_cast<std::ptrdiff_t>(b0), base.end(), '\\');
    std::string out = "..";
    for (long k = 0; k < seps; ++k) out += "\\..";
    if (tl != t0) {
      out += '\\';
      out += targ.substr(t0);
    }
    return out;
  }
  return targ.substr(t0);
}

}  // namespace winpath

namespace {

// Windows opens a device, not a file, for these names in any folder and with
// any extension ("COM1", "nul.png", "Con "): a pack must never reach one.
bool isReservedDeviceName(std::string_view component) {
  std::string_view stem = component.substr(0, component.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  static constexpr std::string_view kNames[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  for (std::string_view name : kNames) {
    if (equalFoldAscii(stem, name)) return true;
  }
  return stem.size() == 4 && (equalFoldAscii(stem.substr(0, 3), "COM") || equalFoldAscii(stem.substr(0, 3), "LPT")) &&
         stem[3] >= '1' && stem[3] <= '9';
}

bool namesDevice(std::string_view rel) {
  for (std::size_t i = 0; i <= rel.size();) {
    std::size_t j = i;
    while (j < rel.size() && !isSlash(rel[j])) ++j;
    if (isReservedDeviceName(rel.substr(i, j - i))) return true;
    i = j + 1;
  }
  return false;
}

}  // namespace

Result<std::string> safeAssetPath(std::string_view base, std::string_view rel) {
  const bool absolute = [&] {
    const std::size_t vol = winpath::volumeNameLength(rel);
    return vol > 0;  // any volume-qualified path, absolute or drive-relative
  }();
  if (rel.empty() || absolute || namesDevice(rel)) return Error::plain(format("非法资源路径: %s", rel));
  std::string relBack(rel);
  std::replace(relBack.begin(), relBack.end(), '/', '\\');
  std::string joined = winpath::clean(std::string(base) + "\\" + relBack);
  Result<std::string> inside = winpath::rel(base, joined);
  if (!inside.ok() || inside.value() == ".." || inside.value().starts_with("..\\")) {
    return Error::plain(format("资源路径越界: %s", rel));
  }
  return joined;
}

}  // namespace nimbet
