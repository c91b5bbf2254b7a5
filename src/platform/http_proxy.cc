#include "platform/http_proxy.h"

#include <optional>
#include <vector>

#include "base/format.h"
#include "base/ip_address.h"
#include "base/text.h"
#include "base/uri.h"
#include "platform/environment.h"

namespace nimbet::http {

namespace {

std::string firstSet(std::string_view upper, std::string_view lower) {
  std::string v = environmentVariable(upper);
  return v.empty() ? environmentVariable(lower) : v;
}

// An address as 16 bytes, IPv4 in its mapped form, so that both spellings of
// an IPv4 address compare equal.
std::optional<IPv6Address> parseAnyIP(std::string_view text) {
  if (std::optional<IPv4Address> v4 = parseIPv4(text)) {
    IPv6Address out{};
    out[10] = out[11] = 0xff;
    for (int i = 0; i < 4; ++i) out[12 + i] = (*v4)[i];
    return out;
  }
  return parseIPv6(text);
}

bool isLoopback(std::string_view host) {
  if (equalFoldAscii(host, "localhost")) return true;
  std::optional<IPv6Address> ip = parseAnyIP(host);
  if (!ip) return false;
  if (std::optional<IPv4Address> v4 = mappedIPv4(*ip)) return (*v4)[0] == 127;
  static constexpr IPv6Address kLoopback{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  return *ip == kLoopback;
}

// "host:port" or "[v6]:port" split at the port; nothing when there is none.
bool splitHostPort(std::string_view s, std::string_view& host, std::string_view& port) {
  if (!s.empty() && s[0] == '[') {
    std::size_t close = s.find(']');
    if (close == std::string_view::npos || close + 1 >= s.size() || s[close + 1] != ':') return false;
    host = s.substr(1, close - 1);
    port = s.substr(close + 2);
    return true;
  }
  std::size_t colon = s.rfind(':');
  if (colon == std::string_view::npos || s.find(':') != colon) return false;
  host = s.substr(0, colon);
  port = s.substr(colon + 1);
  return true;
}

// Whether `ip` lies in "address/bits".
std::optional<bool> cidrContains(std::string_view cidr, const IPv6Address& ip) {
  std::size_t slash = cidr.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::string_view addr = cidr.substr(0, slash), bitsText = cidr.substr(slash + 1);
  const bool v4 = parseIPv4(addr).has_value();
  std::optional<IPv6Address> net = parseAnyIP(addr);
  if (!net || bitsText.empty() || bitsText.size() > 3) return std::nullopt;
  int bits = 0;
  for (char c : bitsText) {
    if (c < '0' || c > '9') return std::nullopt;
    bits = bits * 10 + (c - '0');
  }
  if (bits > (v4 ? 32 : 128)) return std::nullopt;
  if (v4) {
    if (!mappedIPv4(ip)) return false;
    bits += 96;
  }
  for (int i = 0; i < bits; ++i) {
    const int byte = i / 8, mask = 0x80 >> (i % 8);
    if (((*net)[byte] & mask) != (ip[byte] & mask)) return false;
  }
  return true;
}

// Whether NO_PROXY exempts host:port.
bool exempt(std::string_view noProxy, const std::string& host, const std::string& port) {
  const std::optional<IPv6Address> ip = parseAnyIP(host);
  std::size_t start = 0;
  while (start <= noProxy.size()) {
    std::size_t comma = noProxy.find(',', start);
    std::string entry = lowerAscii(trimSpace(noProxy.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start)));
    start = comma == std::string_view::npos ? noProxy.size() + 1 : comma + 1;
    if (entry.empty()) continue;
    if (entry == "*") return true;
    // An address range only ever matches addresses, never names.
    if (std::optional<bool> inRange = cidrContains(entry, ip.value_or(IPv6Address{}))) {
      if (ip && *inRange) return true;
      continue;
    }
    std::string_view entryHost = entry, entryPort;
    std::string_view h, p;
    if (splitHostPort(entry, h, p)) {
      if (h.empty()) continue;
      entryHost = h;
      entryPort = p;
    }
    if (std::optional<IPv6Address> entryIP = parseAnyIP(entryHost)) {
      if (ip && *ip == *entryIP && (entryPort.empty() || entryPort == port)) return true;
      continue;
    }
    if (entryHost.empty()) continue;
    std::string domain(entryHost);
    if (domain.rfind("*.", 0) == 0) domain.erase(0, 1);
    bool matchesItself = false;
    if (domain[0] != '.') {
      matchesItself = true;
      domain.insert(0, ".");
    }
    const bool suffix = host.size() >= domain.size() && host.compare(host.size() - domain.size(), domain.size(), domain) == 0;
    if ((suffix || (matchesItself && host == domain.substr(1))) && (entryPort.empty() || entryPort == port)) return true;
  }
  return false;
}

Result<std::string> parseProxy(const std::string& value) {
  std::optional<UriReference> uri = parseUriReference(value);
  if (uri && uri->scheme && uri->authority && !uri->host.empty()) return value;
  const std::string prefixed = "http://" + value;
  uri = parseUriReference(prefixed);
  if (uri && uri->authority && !uri->host.empty()) return prefixed;
  return Error::plain(format("invalid proxy address \"%s\"", value));
}

}  // namespace

ProxySettings ProxySettings::fromEnvironment() {
  ProxySettings s;
  s.httpProxy = firstSet("HTTP_PROXY", "http_proxy");
  s.httpsProxy = firstSet("HTTPS_PROXY", "https_proxy");
  s.noProxy = firstSet("NO_PROXY", "no_proxy");
  return s;
}

Result<std::string> proxyForRequest(const ProxySettings& settings, std::string_view scheme, std::string_view host,
                                    int port) {
  const std::string lowerScheme = lowerAscii(scheme);
  const std::string& value = lowerScheme == "https" ? settings.httpsProxy
                             : lowerScheme == "http" ? settings.httpProxy
                                                     : std::string();
  if (trimSpace(value).empty()) return std::string();
  std::string proxy = NIMBET_TRY(parseProxy(std::string(trimSpace(value))));
  if (isLoopback(host)) return std::string();
  if (exempt(settings.noProxy, lowerAscii(host), std::to_string(port))) return std::string();
  return proxy;
}

}  // namespace nimbet::http
