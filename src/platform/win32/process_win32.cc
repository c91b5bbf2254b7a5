#include <windows.h>

#include <string>

#include "base/format.h"
#include "platform/process.h"
#include "platform/win32/win32_support.h"

namespace nimbet {

Error startProgram(std::string_view program, const std::vector<std::string>& arguments) {
  // CreateProcessW may write into the command line it is given.
  std::u16string line = utf16Ptr(windowsCommandLine(program, arguments));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  // The application name is given too, so that the program started is the
  // one named and never one found by searching the path.
  if (!CreateProcessW(WideText(program).get(), reinterpret_cast<wchar_t*>(line.data()), nullptr, nullptr, FALSE, 0,
                      nullptr, nullptr, &startup, &started)) {
    return Error::plain(format("CreateProcessW %s: %d", program, GetLastError()));
  }
  CloseHandle(started.hThread);
  CloseHandle(started.hProcess);
  return {};
}

}  // namespace nimbet
