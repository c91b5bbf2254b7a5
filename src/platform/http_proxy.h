#pragma once
// Choosing the proxy for a request from the standard environment variables,
// the same way in both builds: HTTPS_PROXY (or https_proxy) for https
// requests, HTTP_PROXY (or http_proxy) for http requests, and NO_PROXY (or
// no_proxy) as a comma-separated list of exceptions ("*", host names that
// also match their sub-domains, ".domain" for sub-domains only, IP addresses
// and CIDR ranges, each optionally with ":port"). Requests to localhost and
// loopback addresses never use a proxy. Pure functions.

#include <string>
#include <string_view>

#include "base/error.h"

namespace nimbet::http {

struct ProxySettings {
  std::string httpProxy;
  std::string httpsProxy;
  std::string noProxy;

  // Reads the variables of this process (upper-case names first).
  static ProxySettings fromEnvironment();
};

// The proxy URL for a request to `scheme`://`host`:`port` (host without
// brackets, lower or upper case), or empty text to connect directly. A proxy
// value without a scheme or host is taken as "http://" + value; a value that
// is no URL even then fails the request rather than silently going direct.
Result<std::string> proxyForRequest(const ProxySettings& settings, std::string_view scheme, std::string_view host,
                                    int port);

}  // namespace nimbet::http
