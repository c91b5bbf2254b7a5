#pragma once
// The control interface of nimbet-devservice, for tests that run against it:
// queue misbehaviour rules, issue pair codes and credentials, and read back
// the last request the service received. Failures are reported to
// GoogleTest (ADD_FAILURE) and give empty results.

#include <string>
#include <string_view>

#include "base/json.h"
#include "link/device_credential.h"
#include "platform/http.h"

namespace nimbet::testing_devservice {

class Control {
 public:
  explicit Control(std::string base);
  const std::string& base() const { return base_; }

  // Queues a rule (a JSON object or an array of them; see the service's
  // README) for the next matching requests.
  void addRule(const Json& rule);
  // Drops queued rules and the recorded request.
  void reset();
  // Issues a pair code ("XXXX-XXXX"); `code` fixes it.
  std::string issueCode(std::string_view code = "", bool expired = false);
  // Registers a device credential with the service.
  deviceCredential addDevice();
  void unpair(const std::string& id);
  // The last request: {"method","target","path","headers":{lower-case name: value},"body"}.
  Json last();

 private:
  Json call(const char* method, const std::string& path, const Json& body);

  std::string base_;
  std::shared_ptr<http::Client> http_;
};

}  // namespace nimbet::testing_devservice
