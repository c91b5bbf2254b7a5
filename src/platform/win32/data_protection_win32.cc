#include <windows.h>
// After windows.h, which it needs.
#include <dpapi.h>

#include <system_error>

#include "platform/win32/data_protection_win32.h"
#include "platform/win32/win32_support.h"

namespace nimbet {

namespace {

// CryptProtectData and CryptUnprotectData take the same seven arguments.
using DpapiFunction = BOOL(WINAPI*)(DATA_BLOB*, LPWSTR*, DATA_BLOB*, PVOID, CRYPTPROTECT_PROMPTSTRUCT*, DWORD,
                                    DATA_BLOB*);

BOOL WINAPI protectCall(DATA_BLOB* in, LPWSTR*, DATA_BLOB* entropy, PVOID reserved, CRYPTPROTECT_PROMPTSTRUCT* prompt,
                        DWORD flags, DATA_BLOB* out) {
  // No description is written.
  return CryptProtectData(in, nullptr, entropy, reserved, prompt, flags, out);
}

Result<std::string> callDPAPI(DpapiFunction function, std::string_view data, std::string_view entropy) {
  if (data.empty()) return Error::plain("空数据无法加解密");
  DATA_BLOB in{static_cast<DWORD>(data.size()), reinterpret_cast<BYTE*>(const_cast<char*>(data.data()))};
  DATA_BLOB key{static_cast<DWORD>(entropy.size()), reinterpret_cast<BYTE*>(const_cast<char*>(entropy.data()))};
  DATA_BLOB out{0, nullptr};
  // Bound to the user (not the machine), and never a dialog.
  if (!function(&in, nullptr, &key, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
    return Error::plain(std::error_code(static_cast<int>(GetLastError()), std::system_category()).message());
  }
  const UniqueLocal<BYTE> owned(out.pbData);
  if (out.cbData == 0 || out.pbData == nullptr) return Error::plain("DPAPI 返回空数据");
  return std::string(reinterpret_cast<const char*>(out.pbData), out.cbData);
}

}  // namespace

Result<std::string> DpapiProtection::protect(std::string_view data, std::string_view entropy) {
  return callDPAPI(&protectCall, data, entropy);
}

Result<std::string> DpapiProtection::unprotect(std::string_view data, std::string_view entropy) {
  return callDPAPI(&CryptUnprotectData, data, entropy);
}

}  // namespace nimbet
