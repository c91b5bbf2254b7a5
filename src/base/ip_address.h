#pragma once
// Textual IP addresses: strict parsing of IPv4 dotted-decimal and IPv6
// (RFC 4291 text forms, with "::" compression and a trailing dotted quad).
// Pure functions.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace nimbet {

using IPv4Address = std::array<std::uint8_t, 4>;
using IPv6Address = std::array<std::uint8_t, 16>;

// Exactly four decimal parts of 0 to 255, without leading zeros or signs.
std::optional<IPv4Address> parseIPv4(std::string_view text);
// No zone identifier, no brackets.
std::optional<IPv6Address> parseIPv6(std::string_view text);

// The IPv4 address inside an IPv4-mapped IPv6 address (::ffff:a.b.c.d).
std::optional<IPv4Address> mappedIPv4(const IPv6Address& address);

}  // namespace nimbet
