// nimbet-pack: checks pet folders and .petpack archives with the player's own
// code, prints a pet's index, and packs a folder. See README.md.

#include <cstdio>
#include <string>

#include "pack_commands.h"
#include "platform/console.h"

int main(int argc, char** argv) {
  nimbet::useUtf8Console();
  std::string out, err;
  const int status = nimbet::packtool::runPackCommand(nimbet::utf8Arguments(argc, argv), out, err);
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
  std::fwrite(err.data(), 1, err.size(), stderr);
  return status;
}
