#pragma once
// The HTTP side of the local account service: the client interface under
// /api/client/ and the control interface under /__control/ through which
// tests arrange misbehaviour and read back what the last request carried.

#include <atomic>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include <httplib.h>

#include "accounts.h"
#include "faults.h"
#include "pet_store.h"

namespace nimbet::devservice {

struct ServiceOptions {
  std::string petsFolder;
  std::string cacheFolder;
  std::optional<std::string> collectionsFile;  // served as the collections answer
  std::set<std::string> forbiddenPets;         // answered with pet_forbidden
  bool quiet = false;                          // no request log on stderr
};

class Service {
 public:
  Service(ServiceOptions options, Accounts& accounts);

  // Routes every request of `server`, listening on 127.0.0.1:`port`, to
  // this service.
  void install(httplib::Server& server, int port);
  // Ends every stall at once (shutdown).
  void stop() { stopping_ = true; }

  struct Reply;  // one answer before delivery

 private:
  struct Recorded {
    std::string method, target, path, body;
    httplib::Headers headers;
  };

  void handle(const httplib::Request& req, httplib::Response& res);
  void handleControl(const httplib::Request& req, httplib::Response& res);
  Reply answer(const httplib::Request& req, const std::optional<FaultRule>& rule);
  Reply petAnswer(const httplib::Request& req, const std::string& id, const std::string& what, const std::string& hash,
                  bool ignoreIfNoneMatch);
  void deliver(Reply reply, const std::optional<FaultRule>& rule, httplib::Response& res);
  void sleepFor(std::int64_t ms) const;

  ServiceOptions options_;
  Accounts& accounts_;
  PetStore pets_;
  Faults faults_;
  std::atomic<bool> stopping_{false};
  std::mutex lastMu_;
  std::optional<Recorded> last_;
};

}  // namespace nimbet::devservice
