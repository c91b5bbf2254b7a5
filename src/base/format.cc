/*
 * Assembles formatted text from arguments already turned into strings.
 */
#include "base/format.h"

#include <charconv>

namespace nimbet::detail {

std::string formatDouble(double v) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  // to_chars gives the shortest text that reads back as the same value; "?" stands in if it fails.
  return ec == std::errc() ? std::string(buf, end) : std::string("?");
}

// Each %s, %d, %v or %w takes the next argument in order and %% gives one %; a trailing %, an
// unknown verb or a verb with no argument left is copied as it stands, so "a %d %x" with {"1"}
// gives "a 1 %x".
std::string formatParts(std::string_view pattern, const std::string* args, std::size_t count) {
  std::string out;
  out.reserve(pattern.size() + 32);
  std::size_t next = 0;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    char c = pattern[i];
    if (c != '%' || i + 1 == pattern.size()) {
      out += c;
      continue;
    }
    char verb = pattern[i + 1];
    if (verb == '%') {
      out += '%';
      ++i;
    } else if ((verb == 's' || verb == 'd' || verb == 'v' || verb == 'w') && next < count) {
      out += args[next++];
      ++i;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace nimbet::detail
