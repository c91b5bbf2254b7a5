#include <windows.h>
#include <shlobj.h>

#include <vector>

#include "base/text.h"
#include "base/texts.h"
#include "platform/environment.h"
#include "platform/win32/win32_support.h"

namespace nimbet {

namespace {
std::wstring wide(std::string_view s) {
  std::u16string u = utf16Ptr(s);
  return std::wstring(u.begin(), u.end());
}
std::string narrow(const wchar_t* s, std::size_t n) {
  return utf8FromUtf16(std::u16string_view(reinterpret_cast<const char16_t*>(s), n));
}
}  // namespace

std::string environmentVariable(std::string_view name) {
  std::wstring w = wide(name);
  DWORD n = GetEnvironmentVariableW(w.c_str(), nullptr, 0);
  if (n == 0) return {};
  std::vector<wchar_t> buf(n);
  DWORD got = GetEnvironmentVariableW(w.c_str(), buf.data(), n);
  if (got == 0 || got >= n) return {};
  return narrow(buf.data(), got);
}

Result<std::string> userConfigDirectory() {
  PWSTR raw = nullptr;
  const HRESULT hr = SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &raw);
  const UniqueCoTaskMem<wchar_t> path(raw);  // the call may allocate even when it fails
  if (FAILED(hr) || !path) return Error::plain(Text::appDataUnset);
  return narrow(path.get(), wcslen(path.get()));
}

std::string userInterfaceLanguage() {
  wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
  const int n = LCIDToLocaleName(MAKELCID(GetUserDefaultUILanguage(), SORT_DEFAULT), name, LOCALE_NAME_MAX_LENGTH, 0);
  return n > 1 ? narrow(name, static_cast<std::size_t>(n - 1)) : std::string();
}

Result<std::string> executablePath() {
  std::vector<wchar_t> buf(MAX_PATH);
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return Error::plain("GetModuleFileName failed");
    if (n < buf.size()) return narrow(buf.data(), n);
    if (buf.size() >= 32768) return Error::plain("GetModuleFileName: path too long");
    buf.resize(buf.size() * 2);
  }
}

}  // namespace nimbet
