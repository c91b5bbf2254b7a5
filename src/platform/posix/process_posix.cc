#include <spawn.h>

#include <cstring>
#include <string>

#include "platform/process.h"

extern char** environ;

namespace nimbet {

Error startProgram(std::string_view program, const std::vector<std::string>& arguments) {
  std::string path(program);
  std::vector<std::string> owned{path};
  owned.insert(owned.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& a : owned) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t child = 0;
  const int rc = posix_spawn(&child, path.c_str(), nullptr, nullptr, argv.data(), environ);
  if (rc != 0) return Error::plain("posix_spawn " + path + ": " + std::strerror(rc));
  return {};
}

}  // namespace nimbet
