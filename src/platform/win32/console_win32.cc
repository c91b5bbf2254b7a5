#include <windows.h>
#include <shellapi.h>

#include "base/text.h"
#include "platform/console.h"
#include "platform/win32/win32_support.h"

namespace nimbet {

std::vector<std::string> utf8Arguments(int argc, char** argv) {
  int n = 0;
  const UniqueLocal<LPWSTR> wide(CommandLineToArgvW(GetCommandLineW(), &n));
  if (!wide) {
    // Fall back to the narrow arguments rather than losing them.
    std::vector<std::string> out;
    for (int i = 1; i < argc; ++i) out.emplace_back(argv[i]);
    return out;
  }
  std::vector<std::string> out;
  for (int i = 1; i < n; ++i) out.push_back(utf8FromUtf16(reinterpret_cast<const char16_t*>(wide.get()[i])));
  return out;
}

void useUtf8Console() {
  SetConsoleOutputCP(CP_UTF8);
}

}  // namespace nimbet
