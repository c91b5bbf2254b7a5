#pragma once
// URI references by the generic syntax of RFC 3986: splitting one into its
// components without resolving or decoding anything, and the percent-encoding
// used for single path segments. Pure functions; no state.

#include <optional>
#include <string>
#include <string_view>

namespace nimbet {

struct UriReference {
  std::optional<std::string> scheme;     // as written; absent for a relative reference
  std::optional<std::string> authority;  // what follows "//", absent without "//"
  std::optional<std::string> userinfo;   // before "@" in the authority
  std::string host;                      // as written; IP literals keep their brackets
  std::optional<std::string> port;       // the digits after ":" (possibly none)
  std::string path;
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  // The authority without its user information: host and port as written.
  std::string hostPort() const;
  // The host without the brackets of an IP literal.
  std::string hostName() const;
};

// Parses `text` as a URI-reference. Fails on every character or form the
// grammar does not allow (spaces, non-ASCII bytes, a bad "%" escape, a
// non-numeric port, an unclosed IP literal, ...).
std::optional<UriReference> parseUriReference(std::string_view text);

// Replaces every "%" and two hex digits by that byte; "+" stays "+". Fails
// when a "%" is not followed by two hex digits.
std::optional<std::string> percentDecode(std::string_view text);

// Escapes `segment` as one URL path segment: ASCII letters and digits and
// - _ . ~ $ & + : = @ stay; every other byte becomes "%" and two upper-case
// hex digits.
std::string escapePathSegment(std::string_view segment);

}  // namespace nimbet
