#include "link/server_base.h"

#include "base/format.h"
#include "base/ip_address.h"
#include "base/text.h"
#include "base/texts.h"
#include "base/uri.h"
#include "platform/environment.h"

#ifndef NIMBET_DEFAULT_API_BASE
#error "NIMBET_DEFAULT_API_BASE must be set by the build"
#endif
#ifndef NIMBET_CREATE_PAGE_URL
#error "NIMBET_CREATE_PAGE_URL must be set by the build"
#endif

namespace nimbet {

std::string defaultServerBase() { return NIMBET_DEFAULT_API_BASE; }

std::string petCreationPageUrl() { return NIMBET_CREATE_PAGE_URL; }

bool isLoopbackHost(std::string_view host) {
  if (equalFoldAscii(host, "localhost")) return true;
  if (std::optional<IPv4Address> v4 = parseIPv4(host)) return (*v4)[0] == 127;
  if (std::optional<IPv6Address> v6 = parseIPv6(host)) {
    if (std::optional<IPv4Address> mapped = mappedIPv4(*v6)) return (*mapped)[0] == 127;
    static constexpr IPv6Address kLoopback{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    return *v6 == kLoopback;
  }
  return false;
}

Result<std::string> normalizeServerBase(std::string_view text) {
  const std::string_view trimmed = trimSpace(text);
  if (trimmed.empty()) return Error::plain(Text::linkServerAddressEmpty);
  const std::optional<UriReference> uri = parseUriReference(trimmed);
  if (!uri || !uri->authority || uri->hostPort().empty()) {
    return Error::plain(format(Text::linkServerAddressInvalid, text));
  }
  std::string scheme = uri->scheme.value_or("");
  for (char& c : scheme) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (scheme == "https" || scheme == "http") {
    // An http(s) address needs a host; a bare ":port" cannot be reached.
    if (uri->host.empty()) return Error::plain(format(Text::linkServerAddressInvalid, text));
    if (scheme == "https") return "https://" + uri->hostPort();
    if (isLoopbackHost(uri->hostName())) return "http://" + uri->hostPort();
    return Error::plain(format(Text::linkServerHttpsOnly, text));
  }
  return Error::plain(format(Text::linkServerSchemeUnsupported, text));
}

std::string serverBaseFromSetting(std::string_view value) {
  const std::string_view trimmed = trimSpace(value);
  if (!trimmed.empty()) {
    if (Result<std::string> base = normalizeServerBase(trimmed); base.ok()) return base.value();
  }
  return defaultServerBase();
}

std::string configuredServerBase() { return serverBaseFromSetting(environmentVariable("NIMBET_API_BASE")); }

}  // namespace nimbet
