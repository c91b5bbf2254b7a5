#pragma once
// Starting another program: the author's tool starts the player's preview.

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace nimbet {

// Starts `program` (a path, UTF-8) with `arguments` and does not wait for
// it. Each argument reaches the program exactly as given, whatever spaces
// or quotes it holds. The error says why it could not start.
Error startProgram(std::string_view program, const std::vector<std::string>& arguments);

// The command line that a Windows program splits (by the rules of the C
// runtime and CommandLineToArgvW) into `program` followed by exactly
// `arguments`.
std::string windowsCommandLine(std::string_view program, const std::vector<std::string>& arguments);

}  // namespace nimbet
