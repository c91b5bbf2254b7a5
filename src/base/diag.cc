/*
 * Writes diagnostics and fatal messages to standard error, building each as one string so it
 * leaves in a single write, then flushing immediately.
 */
#include "base/diag.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace nimbet {

void diagnostic(std::string_view text) {
  std::string line;
  // The 7 extra bytes are the six-character prefix plus the line feed.
  line.reserve(text.size() + 7);
  line += "[pet] ";
  line += text;
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

void fatal(std::string_view text) {
  std::string line(text);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  std::exit(1);
}

}  // namespace nimbet
