// TODO(merge): delete this file once link/server_base.cc is in the tree.
//
// A stand-in for the server base rules, for the link-state tests only: it
// knows exactly the bases those tests store and nothing else. Every other
// text is refused.

#include <map>
#include <string>
#include <string_view>

#include "base/error.h"

namespace nimbet {

Result<std::string> normalizeServerBase(std::string_view text) {
  static const std::map<std::string, std::string, std::less<>> known = {
      {"https://srv", "https://srv"},
      {"HTTPS://srv/some/path", "https://srv"},
      {"https://pets.example", "https://pets.example"},
      {"https://other.example", "https://other.example"},
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
  };
  if (auto it = known.find(text); it != known.end()) return it->second;
  return Error::plain("服务器地址无效: " + std::string(text));
}

}  // namespace nimbet
