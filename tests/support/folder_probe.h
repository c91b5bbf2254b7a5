#pragma once
// Looking at folders after an operation: a file's text, whether a path is
// there, and what a folder holds.

#include <set>
#include <string>
#include <vector>

namespace nimbet {

// The file's bytes, or "<missing>" when it cannot be read.
std::string readOrMissing(const std::string& path);
bool pathExists(const std::string& path);
// The names directly in `folder`, sorted.
std::vector<std::string> topLevel(const std::string& folder);
// Every path below `folder` (relative, with "/"), files with "=" and their
// bytes, so that "unchanged" can be asserted exactly.
std::set<std::string> folderSnapshot(const std::string& folder);

}  // namespace nimbet
