#pragma once
// Pair codes and device credentials of the local account service: one
// account, codes that can be used once within their lifetime, and the
// devices paired with it. Thread-safe.

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace nimbet::devservice {

struct Device {
  std::string id;
  std::string secret;
};

enum class PairOutcome { paired, kept, invalidCode, usedCode, expiredCode, invalidDevice };

class Accounts {
 public:
  explicit Accounts(std::chrono::seconds codeLifetime) : lifetime_(codeLifetime) {}

  // Issues a code ("XXXX-XXXX"); `fixed` chooses it (any accepted spelling),
  // `expired` makes it already out of date.
  std::string issueCode(const std::optional<std::string>& fixed = std::nullopt, bool expired = false);

  // Pairs with `code`. With `presented` (a credential the request carried)
  // the device is kept when the service knows it (its secret is not sent
  // again) and refused when it does not. The code is used up on success.
  PairOutcome pair(const std::string& code, const std::optional<Device>& presented, Device& out);

  Device addDevice(const std::optional<Device>& fixed = std::nullopt);
  // Forgets a device's pairing: its requests then read device_unpaired.
  bool unpair(const std::string& id);

  enum class Auth { ok, missing, invalid, unpaired };
  // Checks an "Authorization" header value.
  Auth authorize(const std::string& header);

 private:
  struct Code {
    std::chrono::steady_clock::time_point expires;
    bool used = false;
  };
  struct DeviceState {
    std::string secret;
    bool unpaired = false;
  };

  std::mutex mu_;
  std::chrono::seconds lifetime_;
  std::map<std::string, Code> codes_;  // canonical code -> state
  std::map<std::string, DeviceState> devices_;
};

// A code in canonical form (upper case, no dashes or blanks); empty when it
// has characters outside the pair-code alphabet or is not 8 long.
std::string canonicalCode(const std::string& code);

}  // namespace nimbet::devservice
