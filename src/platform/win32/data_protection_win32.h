#pragma once
// DPAPI (CryptProtectData and CryptUnprotectData) for the current user.

#include <windows.h>
// After windows.h, which it needs.
#include <dpapi.h>

#include "platform/data_protection.h"

namespace nimbet {

// The system functions DpapiProtection calls: the system's own, or a test's
// in their place that records the arguments and calls the system's (Wine
// seals alike whatever the flags say, so only the arguments show whom a
// secret is sealed for).
struct DpapiFunctions {
  decltype(&CryptProtectData) protect = &CryptProtectData;
  decltype(&CryptUnprotectData) unprotect = &CryptUnprotectData;
};

class DpapiProtection final : public DataProtection {
 public:
  explicit DpapiProtection(DpapiFunctions functions = {}) : functions_(functions) {}

  Result<std::string> protect(std::string_view data, std::string_view entropy) override;
  Result<std::string> unprotect(std::string_view data, std::string_view entropy) override;

 private:
  DpapiFunctions functions_;
};

}  // namespace nimbet
