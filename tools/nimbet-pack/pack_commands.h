#pragma once
// The commands of nimbet-pack, the pet author's check-and-pack tool. They run
// the player's own import and hashing code, so a pack that passes here is one
// the player installs.

#include <string>
#include <vector>

namespace nimbet::packtool {

// Runs one command line (the arguments after the program name), appending
// what the tool prints to `out` and `err`. Gives the exit status: 0 success,
// 1 the pet or pack was refused (or a file could not be written), 2 usage.
int runPackCommand(const std::vector<std::string>& args, std::string& out, std::string& err);

}  // namespace nimbet::packtool
