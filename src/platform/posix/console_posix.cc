#include "platform/console.h"

namespace nimbet {

std::vector<std::string> utf8Arguments(int argc, char** argv) {
  std::vector<std::string> out;
  for (int i = 1; i < argc; ++i) out.emplace_back(argv[i]);
  return out;
}

void useUtf8Console() {}

}  // namespace nimbet
