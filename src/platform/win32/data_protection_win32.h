#pragma once
// DPAPI (CryptProtectData and CryptUnprotectData) for the current user.

#include "platform/data_protection.h"

namespace nimbet {

class DpapiProtection final : public DataProtection {
 public:
  Result<std::string> protect(std::string_view data, std::string_view entropy) override;
  Result<std::string> unprotect(std::string_view data, std::string_view entropy) override;
};

}  // namespace nimbet
