/*
 * Checks URI reference parsing, percent decoding, path-segment escaping and the strict IPv4 and
 * IPv6 parsers against fixed strings. A parse either yields every component or nothing, so each
 * bad input is checked only for an empty result. Components keep the case they were written in,
 * and an authority that is absent is told apart from one that is present but empty. The address
 * tests pin which textual forms count as addresses, and pin that mappedIPv4 yields an IPv4 address
 * only for the ::ffff: prefix.
 */
#include "base/uri.h"

#include <gtest/gtest.h>

#include "base/ip_address.h"

namespace nimbet {
namespace {

TEST(ParseUriReference, SplitsComponents) {
  // Scheme and host come back exactly as written, with no lowering; hostPort rejoins host and port
  // with a colon.
  std::optional<UriReference> u = parseUriReference("HTTPS://user:pw@Srv-A:8080/a/b?q=1#frag");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->scheme, "HTTPS");
  EXPECT_EQ(u->userinfo, "user:pw");
  EXPECT_EQ(u->host, "Srv-A");
  EXPECT_EQ(u->port, "8080");
  EXPECT_EQ(u->hostPort(), "Srv-A:8080");
  EXPECT_EQ(u->path, "/a/b");
  EXPECT_EQ(u->query, "q=1");
  EXPECT_EQ(u->fragment, "frag");

  // An IP literal keeps its brackets in host; hostName drops them, and hostPort keeps them so the
  // port's colon stays apart from the address's.
  u = parseUriReference("http://[::1]:80");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->host, "[::1]");
  EXPECT_EQ(u->hostName(), "::1");
  EXPECT_EQ(u->hostPort(), "[::1]:80");

  u = parseUriReference("example.com/x");  // a relative path: no authority
  ASSERT_TRUE(u);
  EXPECT_FALSE(u->scheme);
  EXPECT_FALSE(u->authority);

  u = parseUriReference("//host:1");  // a network-path reference: no scheme
  ASSERT_TRUE(u);
  EXPECT_FALSE(u->scheme);
  EXPECT_EQ(u->hostPort(), "host:1");

  // An empty authority is present but empty, unlike "example.com/x" above, where it is absent.
  u = parseUriReference("https://");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->authority, "");
  EXPECT_EQ(u->hostPort(), "");
}

TEST(ParseUriReference, RefusesWhatTheGrammarDoesNot) {
  // Each input breaks one rule: a space, a non-digit port, an unclosed or trailing bracket, a bad
  // escape, a raw non-ASCII byte, a scheme led by a digit, spaces in path or query, two "@", two
  // "#", a non-hex IPv6 literal.
  for (const char* bad : {"https://exa mple.com", "https://host:8x", "https://[::1", "https://[::1]x",
                          "https://ho%zzst", "https://h\xC3\xA9st", "1http://host", "https://host/a b",
                          "https://host/?a b", "https://a@b@c", "https://host#a#b", "https://[gg::1]"}) {
    EXPECT_FALSE(parseUriReference(bad)) << bad;
  }
  EXPECT_TRUE(parseUriReference("https://[v1.fe80::a+en1]"));
}

TEST(PercentDecode, ValidAndInvalid) {
  EXPECT_EQ(percentDecode("ABCD%2DEFGH"), "ABCD-EFGH");
  // A "+" is left alone and only "%2b" becomes one.
  EXPECT_EQ(percentDecode("a+b%2b"), "a+b+");
  EXPECT_EQ(percentDecode("%E5%AE%A0"), "宠");
  // A "%" must be followed by two hex digits; otherwise the whole decode fails rather than keeping
  // the sign.
  EXPECT_FALSE(percentDecode("50%"));
  EXPECT_FALSE(percentDecode("%4"));
  EXPECT_FALSE(percentDecode("%G1"));
}

TEST(EscapePathSegment, KeepsOnlyTheSafeSet) {
  EXPECT_EQ(escapePathSegment("a b/c"), "a%20b%2Fc");
  EXPECT_EQ(escapePathSegment("AZaz09-_.~$&+:=@"), "AZaz09-_.~$&+:=@");
  EXPECT_EQ(escapePathSegment(";,?#%\"<>\\'!*()"), "%3B%2C%3F%23%25%22%3C%3E%5C%27%21%2A%28%29");
  EXPECT_EQ(escapePathSegment("宠"), "%E5%AE%A0");
  // Escaping works byte by byte with uppercase hex, so NUL, DEL and each UTF-8 byte get their own
  // escape.
  EXPECT_EQ(escapePathSegment(std::string("\0\x7F", 2)), "%00%7F");
}

TEST(IPAddress, StrictForms) {
  EXPECT_EQ(parseIPv4("127.0.0.1"), (IPv4Address{127, 0, 0, 1}));
  EXPECT_EQ(parseIPv4("255.255.255.255"), (IPv4Address{255, 255, 255, 255}));
  for (const char* bad : {"127.1", "127.0.0.01", "256.0.0.1", "1.2.3.4.5", "1.2.3.", " 1.2.3.4", "0x7f.0.0.1", ""}) {
    EXPECT_FALSE(parseIPv4(bad)) << bad;
  }
  IPv6Address loop{};
  // The loopback address is fifteen zero bytes followed by a 1.
  loop[15] = 1;
  EXPECT_EQ(parseIPv6("::1"), loop);
  EXPECT_EQ(parseIPv6("0:0:0:0:0:0:0:1"), loop);
  EXPECT_EQ(mappedIPv4(*parseIPv6("::ffff:127.0.0.1")), (IPv4Address{127, 0, 0, 1}));
  EXPECT_EQ(mappedIPv4(*parseIPv6("::FFFF:7f00:2")), (IPv4Address{127, 0, 0, 2}));
  EXPECT_EQ(mappedIPv4(*parseIPv6("0:0:0:0:0:ffff:10.0.0.1")), (IPv4Address{10, 0, 0, 1}));
  // An embedded dotted quad without the ffff group before it is not a mapped address.
  EXPECT_FALSE(mappedIPv4(*parseIPv6("::127.0.0.1")));
  for (const char* bad : {":::1", "1::2::3", "12345::", "1:2:3:4:5:6:7:8:9", "1:2:3:4:5:6:7", "::1%eth0", "::g", ":1",
                          "1:", "::1.2.3.4:5"}) {
    EXPECT_FALSE(parseIPv6(bad)) << bad;
  }
}

}  // namespace
}  // namespace nimbet
