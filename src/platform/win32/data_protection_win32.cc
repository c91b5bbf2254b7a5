#include "platform/win32/data_protection_win32.h"
#include "base/texts.h"

#include <system_error>

#include "platform/win32/win32_support.h"

namespace nimbet {

namespace {

// `call` runs CryptProtectData or CryptUnprotectData with the input, the
// entropy, the flags and the output.
template <class Call>
Result<std::string> callDPAPI(std::string_view data, std::string_view entropy, Call call) {
  if (data.empty()) return Error::plain(Text::protectEmptyData);
  DATA_BLOB in{static_cast<DWORD>(data.size()), reinterpret_cast<BYTE*>(const_cast<char*>(data.data()))};
  DATA_BLOB key{static_cast<DWORD>(entropy.size()), reinterpret_cast<BYTE*>(const_cast<char*>(entropy.data()))};
  DATA_BLOB out{0, nullptr};
  // Bound to the user (not the machine), and never a dialog.
  if (!call(&in, &key, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
    return Error::plain(std::error_code(static_cast<int>(GetLastError()), std::system_category()).message());
  }
  const UniqueLocal<BYTE> owned(out.pbData);
  if (out.cbData == 0 || out.pbData == nullptr) return Error::plain(Text::protectEmptyResult);
  return std::string(reinterpret_cast<const char*>(out.pbData), out.cbData);
}

}  // namespace

Result<std::string> DpapiProtection::protect(std::string_view data, std::string_view entropy) {
  return callDPAPI(data, entropy, [this](DATA_BLOB* in, DATA_BLOB* key, DWORD flags, DATA_BLOB* out) {
    // No description is written.
    return functions_.protect(in, nullptr, key, nullptr, nullptr, flags, out);
  });
}

Result<std::string> DpapiProtection::unprotect(std::string_view data, std::string_view entropy) {
  return callDPAPI(data, entropy, [this](DATA_BLOB* in, DATA_BLOB* key, DWORD flags, DATA_BLOB* out) {
    return functions_.unprotect(in, nullptr, key, nullptr, nullptr, flags, out);
  });
}

}  // namespace nimbet
