#include "link/server_base.h"

#include <gtest/gtest.h>

#include "base/uri.h"

namespace nimbet {
namespace {

TEST(NormalizeServerBase, Table) {
  struct Case {
    const char* in;
    const char* base;   // expected base, or null for an error
    const char* error;  // expected message when base is null
  };
  const Case cases[] = {
      {"https://Srv-A:8080/some/path?q=1#frag", "https://Srv-A:8080", nullptr},
      {"HTTPS://example.org", "https://example.org", nullptr},
      {"  https://example.org/  \n", "https://example.org", nullptr},
      {"https://user:secret@example.org:443/x", "https://example.org:443", nullptr},
      {"https://[2001:db8::1]:8443", "https://[2001:db8::1]:8443", nullptr},
      {"http://localhost:8080/", "http://localhost:8080", nullptr},
      {"http://LOCALHOST", "http://LOCALHOST", nullptr},
      {"HTTP://127.0.0.2", "http://127.0.0.2", nullptr},
      {"http://[::1]:8080", "http://[::1]:8080", nullptr},
      {"http://[::ffff:127.0.0.1]:9", "http://[::ffff:127.0.0.1]:9", nullptr},
      {"http://192.168.1.10", nullptr, "只允许 https 服务器地址: http://192.168.1.10"},
      {" http://192.168.1.10:80/x ", nullptr, "只允许 https 服务器地址:  http://192.168.1.10:80/x "},
      {"http://localhost.", nullptr, "只允许 https 服务器地址: http://localhost."},
      {"http://a.localhost", nullptr, "只允许 https 服务器地址: http://a.localhost"},
      {"http://[::2]", nullptr, "只允许 https 服务器地址: http://[::2]"},
      {"ftp://example.org", nullptr, "不支持的服务器协议: ftp://example.org"},
      {"//example.org", nullptr, "不支持的服务器协议: //example.org"},
      {"example.org", nullptr, "服务器地址无效: example.org"},
      {"localhost:8080", nullptr, "服务器地址无效: localhost:8080"},
      {"https://", nullptr, "服务器地址无效: https://"},
      {"https://user@", nullptr, "服务器地址无效: https://user@"},
      {"https://:8080", nullptr, "服务器地址无效: https://:8080"},
      {"https://exa mple.org", nullptr, "服务器地址无效: https://exa mple.org"},
      {"", nullptr, "服务器地址为空"},
      {" \t\u3000", nullptr, "服务器地址为空"},
  };
  for (const Case& c : cases) {
    Result<std::string> r = normalizeServerBase(c.in);
    if (c.base != nullptr) {
      ASSERT_TRUE(r.ok()) << c.in << ": " << r.error().text();
      EXPECT_EQ(r.value(), c.base) << c.in;
      // A normalized base is a fixed point.
      EXPECT_EQ(normalizeServerBase(r.value()).value(), r.value());
    } else {
      ASSERT_FALSE(r.ok()) << c.in;
      EXPECT_EQ(r.error().text(), c.error) << c.in;
    }
  }
}

TEST(IsLoopbackHost, Table) {
  for (const char* yes : {"localhost", "LocalHost", "127.0.0.1", "127.255.255.254", "127.0.0.0", "::1",
                          "0:0:0:0:0:0:0:1", "::ffff:127.0.0.1", "::ffff:7f00:1"}) {
    EXPECT_TRUE(isLoopbackHost(yes)) << yes;
  }
  for (const char* no : {"localhost.", "a.localhost", "localhost:80", "[::1]", "128.0.0.1", "127.1", "127.0.0.01",
                         "::2", "::127.0.0.1", "::ffff:128.0.0.1", "10.0.0.1", "", "example.org"}) {
    EXPECT_FALSE(isLoopbackHost(no)) << no;
  }
}

TEST(ConfiguredServerBase, SettingOrDefault) {
  EXPECT_EQ(serverBaseFromSetting(" http://127.0.0.1:9000/api "), "http://127.0.0.1:9000");
  EXPECT_EQ(serverBaseFromSetting("https://staging.example"), "https://staging.example");
  // Rejected, blank or unset values fall back to the built-in base, silently.
  EXPECT_EQ(serverBaseFromSetting("http://192.168.1.10"), defaultServerBase());
  EXPECT_EQ(serverBaseFromSetting("  "), defaultServerBase());
  EXPECT_EQ(serverBaseFromSetting(""), defaultServerBase());
}

TEST(ConfiguredServerBase, BuiltInAddressesAreWellFormed) {
  // The default base must itself be a normalized https origin.
  const std::string base = defaultServerBase();
  EXPECT_EQ(base.rfind("https://", 0), 0u) << base;
  ASSERT_TRUE(normalizeServerBase(base).ok());
  EXPECT_EQ(normalizeServerBase(base).value(), base);
  // The creation page is an https page named "create" on the service's site.
  std::optional<UriReference> page = parseUriReference(petCreationPageUrl());
  ASSERT_TRUE(page);
  EXPECT_EQ(page->scheme, "https");
  EXPECT_FALSE(page->host.empty());
  EXPECT_EQ(page->path, "/create");
}

}  // namespace
}  // namespace nimbet
