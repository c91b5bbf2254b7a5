// nimbet-pack: checks pet folders and .petpack archives with the player's own
// code, prints a pet's index, and packs a folder. See README.md.

#include <cstdio>
#include <string>

#include "base/texts.h"
#include "pack_commands.h"
#include "platform/console.h"
#include "shell/language_choice.h"

int main(int argc, char** argv) {
  nimbet::useUtf8Console();
  // The problems it lists are the player's own texts, in the player's language.
  nimbet::setLanguage(nimbet::languageForTool());
  std::string out, err;
  const int status = nimbet::packtool::runPackCommand(nimbet::utf8Arguments(argc, argv), out, err);
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
  std::fwrite(err.data(), 1, err.size(), stderr);
  return status;
}
