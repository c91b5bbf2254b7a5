// nimbet.exe: the desktop pet player.

#include <windows.h>

#include <filesystem>

#include "base/diag.h"
#include "base/path.h"
#include "base/text.h"
#include "platform/environment.h"
#include "platform/win32/desktop_win32.h"
#include "platform/win32/session_win32.h"
#include "platform/win32/win32_support.h"
#include "player/player_startup.h"
#include "preview/preview_startup.h"
#include "shell/language_choice.h"

// The wide arguments as the C runtime splits them: by the same rules as the
// shell's splitter, without loading the shell's DLL before the pet shows.
int wmain(int argc, wchar_t** argv) {
  // Physical pixels everywhere, per monitor: the pet's frames are laid out
  // pixel for pixel at the DPI of the monitor it is on. The manifest asks
  // for the same; this covers a start without it. Systems before Windows 10
  // 1703 know only the whole system's DPI.
  using SetAwarenessFn = BOOL(WINAPI*)(HANDLE);
  const auto setAwareness = reinterpret_cast<SetAwarenessFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "SetProcessDpiAwarenessContext")));
  const auto perMonitorV2 = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-4));
  if (setAwareness == nullptr || !setAwareness(perMonitorV2)) SetProcessDPIAware();

  nimbet::Result<std::string> exe = nimbet::executablePath();
  if (!exe.ok()) nimbet::fatal("无法定位程序目录");
  std::error_code ec;
  std::filesystem::path path = nimbet::pathFromUtf8(exe.value());
  std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  if (!ec) path = absolute;
  const std::string folder = nimbet::utf8Path(path.parent_path());
  nimbet::setLanguage(nimbet::languageForRun(folder));

  nimbet::ProcessStart start;
  start.executablePath = nimbet::utf8Path(path);
  start.executableFolder = folder;
  for (int i = 1; i < argc; ++i) {
    start.arguments.push_back(nimbet::utf8FromUtf16(reinterpret_cast<const char16_t*>(argv[i])));
  }
  LARGE_INTEGER seed;
  QueryPerformanceCounter(&seed);
  start.randomSeed = static_cast<std::uint64_t>(seed.QuadPart) ^ GetCurrentProcessId();

  nimbet::Win32Desktop desktop;
  nimbet::Win32Session session(desktop);
  if (nimbet::wantsPreview(start.arguments)) return nimbet::runPreview(desktop, session, start);
  return nimbet::runPlayer(desktop, session, start);
}
