#pragma once
// Protecting a small secret for the current user: the bytes are encrypted so
// that only the same user (on this computer, or with a roaming profile) can
// decrypt them, with `entropy` as a second key that must match. DPAPI on
// Windows (win32/), bound to the user, not the machine; sim/ has a stand-in
// for tests. Any thread.

#include <string>
#include <string_view>

#include "base/error.h"

namespace nimbet {

class DataProtection {
 public:
  virtual ~DataProtection() = default;
  // Fails with "空数据无法加解密" for no bytes, "DPAPI 返回空数据" when the
  // system gives none back, else with the system's text.
  virtual Result<std::string> protect(std::string_view data, std::string_view entropy) = 0;
  // As protect; data protected by another user or with other entropy fails.
  virtual Result<std::string> unprotect(std::string_view data, std::string_view entropy) = 0;
};

}  // namespace nimbet
