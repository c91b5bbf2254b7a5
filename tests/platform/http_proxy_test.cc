#include "platform/http_proxy.h"

#include <gtest/gtest.h>

#include "platform/http.h"

namespace nimbet::http {
namespace {

TEST(ProxyForRequest, SchemeAndExceptions) {
  ProxySettings s;
  s.httpProxy = "proxy.local:3128";
  s.httpsProxy = "http://user:pw@secure.local:8080";
  s.noProxy = " internal.example, .corp.example ,*.wild.example, 10.0.0.0/8, 192.168.1.5, [2001:db8::1]:8443, host.example:444,,";
  struct Case {
    const char* scheme;
    const char* host;
    int port;
    const char* proxy;  // "" for direct
  };
  const Case cases[] = {
      {"https", "svc.example", 443, "http://user:pw@secure.local:8080"},
      {"http", "svc.example", 80, "http://proxy.local:3128"},
      {"HTTPS", "SVC.example", 443, "http://user:pw@secure.local:8080"},
      // Never for loopback.
      {"http", "localhost", 8080, ""},
      {"http", "127.0.0.1", 8080, ""},
      {"http", "::1", 8080, ""},
      {"http", "::ffff:127.0.0.9", 8080, ""},
      {"https", "LOCALHOST", 443, ""},
      // NO_PROXY: a name matches itself and its sub-domains.
      {"https", "internal.example", 443, ""},
      {"https", "a.internal.example", 443, ""},
      {"https", "xinternal.example", 443, "http://user:pw@secure.local:8080"},
      // ".domain" and "*.domain" match sub-domains only.
      {"https", "corp.example", 443, "http://user:pw@secure.local:8080"},
      {"https", "a.corp.example", 443, ""},
      {"https", "wild.example", 443, "http://user:pw@secure.local:8080"},
      {"https", "b.wild.example", 443, ""},
      // Addresses and ranges.
      {"https", "10.1.2.3", 443, ""},
      {"https", "11.1.2.3", 443, "http://user:pw@secure.local:8080"},
      {"https", "::ffff:10.9.9.9", 443, ""},
      {"https", "192.168.1.5", 443, ""},
      {"https", "192.168.1.6", 443, "http://user:pw@secure.local:8080"},
      {"https", "2001:db8::1", 8443, ""},
      {"https", "2001:db8::1", 443, "http://user:pw@secure.local:8080"},
      // A port in the entry must match.
      {"https", "host.example", 444, ""},
      {"https", "host.example", 443, "http://user:pw@secure.local:8080"},
  };
  for (const Case& c : cases) {
    Result<std::string> p = proxyForRequest(s, c.scheme, c.host, c.port);
    ASSERT_TRUE(p.ok()) << c.host;
    EXPECT_EQ(p.value(), c.proxy) << c.scheme << "://" << c.host << ":" << c.port;
  }
}

TEST(ProxyForRequest, UnsetStarAndBadValues) {
  ProxySettings s;
  EXPECT_EQ(proxyForRequest(s, "https", "svc.example", 443).value(), "");
  s.httpProxy = "http://proxy:1";
  EXPECT_EQ(proxyForRequest(s, "https", "svc.example", 443).value(), "");  // https uses HTTPS_PROXY only
  s.httpsProxy = "socks5://sock:1080";
  EXPECT_EQ(proxyForRequest(s, "https", "svc.example", 443).value(), "socks5://sock:1080");
  s.noProxy = "*";
  EXPECT_EQ(proxyForRequest(s, "https", "svc.example", 443).value(), "");
  s.noProxy.clear();
  s.httpsProxy = "http://bad host:1";
  Result<std::string> bad = proxyForRequest(s, "https", "svc.example", 443);
  ASSERT_FALSE(bad.ok());  // a broken proxy setting fails rather than going direct
  EXPECT_NE(bad.error().text().find("invalid proxy address"), std::string::npos);
}

TEST(CheckRequest, RefusesWhatCouldReachTheWireUnchecked) {
  Request ok{"GET", "https://svc.example/api/client/pets", {}, std::nullopt};
  ok.headers.add("Authorization", "Bearer a.b");
  EXPECT_FALSE(checkRequest(ok));
  Request r = ok;
  r.headers.add("X-Evil", "a\r\nHost: other");
  EXPECT_TRUE(checkRequest(r));
  r = ok;
  r.headers.add("X-Name", "\xE5\xAE\xA0");
  EXPECT_TRUE(checkRequest(r));
  r = ok;
  r.headers.add("Bad Name", "x");
  EXPECT_TRUE(checkRequest(r));
  r = ok;
  r.method = "GET /x";
  EXPECT_TRUE(checkRequest(r));
  r = ok;
  r.url = "ftp://svc.example/";
  EXPECT_TRUE(checkRequest(r));
  r = ok;
  r.url = "https:///nohost";
  EXPECT_TRUE(checkRequest(r));
}

TEST(Headers, CaseInsensitiveLookup) {
  Headers h;
  h.add("X-Content-Hash", "abc");
  h.add("x-content-hash", "second");
  EXPECT_EQ(h.get("x-CONTENT-hash"), "abc");
  EXPECT_FALSE(h.has("Location"));
  EXPECT_EQ(h.get("Location"), "");
  h.set("X-CONTENT-HASH", "only");
  EXPECT_EQ(h.all().size(), 1u);
  EXPECT_EQ(h.get("x-content-hash"), "only");
}

}  // namespace
}  // namespace nimbet::http
