#pragma once
// Diagnostics: one line on the standard error stream, "[pet] " + text + "\n".
// They are never shown to the user.

#include <string_view>

namespace nimbet {

void diagnostic(std::string_view text);

// Writes the text and a line feed to the standard error stream and ends the
// process with status 1. Used only for start-up failures and the one
// unrecoverable resource failure of frame loading.
[[noreturn]] void fatal(std::string_view text);

}  // namespace nimbet
