#pragma once
// Server bases: the canonical "scheme://authority" form of the account
// service's address. Bases arrive as free text (the environment, the link
// state); these functions turn them into that form or reject them with the
// user's message. Pure, except configuredServerBase, which reads the
// environment.

#include <string>
#include <string_view>

#include "base/error.h"

namespace nimbet {

// The service's base built into the player (an https origin); a setting of
// the build (NIMBET_DEFAULT_API_BASE).
std::string defaultServerBase();

// The service's web page for creating pets, opened in the browser; a setting
// of the build (NIMBET_CREATE_PAGE_URL).
std::string petCreationPageUrl();

// "localhost" in any case, or an IPv4 or IPv6 literal (no brackets, no port)
// in 127.0.0.0/8, ::1, or ::ffff:127.x.x.x. Nothing else ("localhost.",
// names under localhost) is loopback.
bool isLoopbackHost(std::string_view host);

// Trims the text and parses it as a URI reference; gives "https://" plus the
// authority's host and port as written, or "http://" plus them when the host
// is loopback. Path, query, fragment and user information are dropped.
// Errors: "服务器地址为空", "服务器地址无效: %s", "只允许 https 服务器地址: %s",
// "不支持的服务器协议: %s", with the input as given.
Result<std::string> normalizeServerBase(std::string_view text);

// The base for a value of NIMBET_API_BASE: the normalized value, or the
// default base when the value is blank or rejected (silently).
std::string serverBaseFromSetting(std::string_view value);

// serverBaseFromSetting of the environment variable NIMBET_API_BASE. Never
// fails.
std::string configuredServerBase();

}  // namespace nimbet
