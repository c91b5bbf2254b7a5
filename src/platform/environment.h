#pragma once
// Process environment: variables, the executable's own path and the per-user
// configuration folder. UTF-8 in and out.

#include <string>
#include <string_view>

#include "base/error.h"

namespace nimbet {

// The variable's value; empty when unset.
std::string environmentVariable(std::string_view name);

// The platform's per-user configuration folder (roaming application data on
// Windows).
Result<std::string> userConfigDirectory();

// The language of the user's interface as a locale name ("zh-CN", "en-US");
// empty when the system does not say.
std::string userInterfaceLanguage();

// Absolute path of the running executable.
Result<std::string> executablePath();

}  // namespace nimbet
