#pragma once
// The operations that replace a file or a folder the player owns, each with
// an old and a new state, for the crash-safety tests: whatever step of the
// replacement fails or ends the process, a reader must find the whole old
// state or the whole new one.

#include <functional>
#include <string>
#include <vector>

#include "base/error.h"

namespace nimbet {

struct Replacement {
  std::string name;
  // Writes the old state into the folder.
  std::function<void(const std::string& folder)> prepare;
  // Replaces it by the new state; the replacement's own result.
  std::function<Error(const std::string& folder)> replace;
  // What a reader finds: "old", "new", or a description of anything else.
  std::function<std::string(const std::string& folder)> observe;
  // What start-up repairs after a crash, before anything reads (none for
  // most).
  std::function<void(const std::string& folder)> repair = [](const std::string&) {};
};

// settings.json, link-state.json and an installed pet swapped for its update.
std::vector<Replacement> replacements();

// Working files and folders (names starting with a dot) in `folder` and in
// its pets folder, the staging folder aside: what a replacement must not
// leave behind when it fails.
std::vector<std::string> leftovers(const std::string& folder);

}  // namespace nimbet
