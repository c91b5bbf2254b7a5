#include "platform/process.h"

namespace nimbet {

namespace {

// Backslashes count only before a quote: 2n backslashes and a quote are n
// backslashes and the quote's meaning, 2n+1 are n and a literal quote.
void appendQuoted(std::string& line, std::string_view argument) {
  if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string_view::npos) {
    line += argument;
    return;
  }
  line += '"';
  std::size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      line.append(backslashes * 2 + 1, '\\');
    } else {
      line.append(backslashes, '\\');
    }
    backslashes = 0;
    line += c;
  }
  // Before the closing quote they would escape it.
  line.append(backslashes * 2, '\\');
  line += '"';
}

}  // namespace

std::string windowsCommandLine(std::string_view program, const std::vector<std::string>& arguments) {
  // The program's name ends at the first quote or space and knows no
  // escapes; a path cannot hold a quote.
  std::string line = "\"";
  line += program;
  line += '"';
  for (const std::string& argument : arguments) {
    line += ' ';
    appendQuoted(line, argument);
  }
  return line;
}

}  // namespace nimbet
