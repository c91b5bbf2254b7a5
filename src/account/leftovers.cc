/*
 * Deletes what an interrupted run left behind in the data folder and the library.
 * removeAccountLeftovers names the patterns for each folder, and removeMatching lists that folder
 * and then deletes every entry whose name matches.
 */
#include "account/leftovers.h"

#include <filesystem>
#include <string>
#include <vector>

#include "base/path.h"
#include "platform/fs.h"

namespace nimbet {

namespace {

// Removes the entries of `folder` that `matches`; links are removed, never
// entered.
template <class Matches>
void removeMatching(std::string_view folder, Matches matches) {
  // Matches are collected first and deleted only after the listing ends, so no entry is deleted
  // while the directory is being iterated. A folder that cannot be opened, or an iteration error,
  // ends the listing with whatever was found so far.
  std::vector<std::filesystem::path> found;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(pathFromUtf8(folder), ec), end; !ec && it != end; it.increment(ec)) {
    if (matches(utf8Path(it->path().filename()))) found.push_back(it->path());
  }
  // A failed removal is ignored, and the remaining matches are still removed.
  for (const std::filesystem::path& path : found) (void)removeTree(path);
}

}  // namespace

void removeAccountLeftovers(std::string_view dataDir, std::string_view petsDir) {
  removeMatching(dataDir, [](const std::string& name) {
    return (name.starts_with("pet-download-") && name.ends_with(".petpack")) || name.starts_with(".device-");
  });
  removeMatching(petsDir, [](const std::string& name) { return name.starts_with(".import-"); });
}

}  // namespace nimbet
