#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/environment.h"

namespace nimbet {

std::string environmentVariable(std::string_view name) {
  const char* v = std::getenv(std::string(name).c_str());
  return v != nullptr ? std::string(v) : std::string();
}

Result<std::string> userConfigDirectory() {
  std::string dir = environmentVariable("XDG_CONFIG_HOME");
  if (!dir.empty()) return dir;
  std::string home = environmentVariable("HOME");
  if (home.empty()) return Error::plain("neither $XDG_CONFIG_HOME nor $HOME are defined");
  return home + "/.config";
}

std::string userInterfaceLanguage() {
  // The variables of messages, in the order the C library reads them.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    std::string value = environmentVariable(name);
    if (!value.empty()) return value.substr(0, value.find_first_of(".@"));
  }
  return {};
}

Result<std::string> executablePath() {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return Error::plain("readlink /proc/self/exe: " + ec.message());
  return p.string();
}

}  // namespace nimbet
