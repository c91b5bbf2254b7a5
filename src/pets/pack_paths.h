#pragma once
// The two rules for paths inside a pet pack: the canonical form a path must
// have in a pet index, and joining a pack path to a folder without leaving it.

#include <string>
#include <string_view>

#include "base/error.h"

namespace nimbet {

// Cleans a slash-separated path lexically: empty and "." elements go, ".."
// removes the element before it where there is one (leading ".." of a
// relative path stay, a rooted path drops them), no trailing slash; the empty
// path and the root's contents clean to ".".
std::string cleanSlashPath(std::string_view path);

// Refuses anything but a clean, relative, slash-separated path of at most 16
// ordinary components without control characters, backslashes or colons.
Error validPackPath(std::string_view path);

// Joins `rel` (forward or back slashes) to `base` by Windows rules and cleans
// the result; refuses empty, absolute and volume-qualified paths, elements
// that Windows would open as a device ("nul", "COM1:", "LPT².png") or trim
// into something else ("...", ".. "), and any path that resolves outside
// `base`. The result uses back slashes; pass it through pathFromWindowsText to
// open it.
Result<std::string> safeAssetPath(std::string_view base, std::string_view rel);

// Windows path helpers (lexical, as on Windows whatever the host). They take
// untrusted text: every input gives an answer.
namespace winpath {
// The length of the leading volume: "C:", "\\server\share", a device path's
// "\\.\X" or "\\?\X", or the NT prefix's "\??\X"; 0 for none.
std::size_t volumeNameLength(std::string_view path);
// Back slashes, no empty or "." elements, ".." resolved where it can be, the
// volume kept as it is. Idempotent, and never yields a volume the input did
// not have: a first element that would read as one keeps a ".\" or "\."
// before it.
std::string clean(std::string_view path);
// The path that leads from `base` to `target`, both cleaned first; volumes
// compare as Windows compares them (letters in any case, either slash). An
// error when there is none: other volumes, one path rooted and the other not,
// or a ".." of `base` left to climb out of.
Result<std::string> rel(std::string_view base, std::string_view target);
}  // namespace winpath

}  // namespace nimbet
