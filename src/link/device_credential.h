#pragma once
// The identity the account service issued to this computer when it was
// paired. Either part may be empty while the computer is not paired.

#include <string>

namespace nimbet {

struct deviceCredential {
  std::string ID;      // "id"
  std::string Secret;  // "secret"

  // Both parts present: the credential can be sent.
  bool valid() const { return !ID.empty() && !Secret.empty(); }
};

}  // namespace nimbet
