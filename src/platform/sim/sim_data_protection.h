#pragma once
// A stand-in for the user's data protection in tests: reversible, bound to a
// named user and to the entropy, never the plain bytes, and able to fail on
// request. Not encryption: tests only.

#include <atomic>
#include <string>

#include "platform/data_protection.h"

namespace nimbet {

class SimDataProtection final : public DataProtection {
 public:
  explicit SimDataProtection(std::string user = "user") : user_(std::move(user)) {}

  // Makes the next n calls (either direction) fail as the system would.
  void failNext(int n) { failures_ = n; }
  static constexpr const char* kFailureText = "拒绝访问。";

  Result<std::string> protect(std::string_view data, std::string_view entropy) override;
  Result<std::string> unprotect(std::string_view data, std::string_view entropy) override;

 private:
  bool failNow();
  std::string tag(std::string_view entropy) const;

  std::string user_;
  std::atomic<int> failures_{0};
};

}  // namespace nimbet
