#include "base/ip_address.h"

#include <vector>

namespace nimbet {

namespace {

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One group of one to four hex digits.
std::optional<std::uint16_t> parseGroup(std::string_view g) {
  if (g.empty() || g.size() > 4) return std::nullopt;
  unsigned v = 0;
  for (char c : g) {
    int d = hexDigit(c);
    if (d < 0) return std::nullopt;
    v = v * 16 + static_cast<unsigned>(d);
  }
  return static_cast<std::uint16_t>(v);
}

// Groups separated by ":" (a dotted quad allowed as the last one when
// `allowQuad`), appended to `out` as 16-bit words.
bool parseGroups(std::string_view s, bool allowQuad, std::vector<std::uint16_t>& out) {
  if (s.empty()) return true;
  std::size_t start = 0;
  for (;;) {
    std::size_t colon = s.find(':', start);
    std::string_view g = s.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start);
    if (colon == std::string_view::npos && allowQuad && g.find('.') != std::string_view::npos) {
      std::optional<IPv4Address> v4 = parseIPv4(g);
      if (!v4) return false;
      out.push_back(static_cast<std::uint16_t>((*v4)[0] << 8 | (*v4)[1]));
      out.push_back(static_cast<std::uint16_t>((*v4)[2] << 8 | (*v4)[3]));
      return true;
    }
    std::optional<std::uint16_t> w = parseGroup(g);
    if (!w) return false;
    out.push_back(*w);
    if (colon == std::string_view::npos) return true;
    start = colon + 1;
  }
}

}  // namespace

std::optional<IPv4Address> parseIPv4(std::string_view text) {
  IPv4Address out{};
  std::size_t pos = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (pos >= text.size() || text[pos] != '.') return std::nullopt;
      ++pos;
    }
    std::size_t begin = pos;
    unsigned v = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && pos - begin < 3) {
      v = v * 10 + static_cast<unsigned>(text[pos] - '0');
      ++pos;
    }
    const std::size_t len = pos - begin;
    if (len == 0 || v > 255 || (len > 1 && text[begin] == '0')) return std::nullopt;
    out[part] = static_cast<std::uint8_t>(v);
  }
  if (pos != text.size()) return std::nullopt;
  return out;
}

std::optional<IPv6Address> parseIPv6(std::string_view text) {
  std::vector<std::uint16_t> head, tail;
  std::size_t gap = text.find("::");
  if (gap != std::string_view::npos) {
    if (text.find("::", gap + 1) != std::string_view::npos) return std::nullopt;
    std::string_view left = text.substr(0, gap), right = text.substr(gap + 2);
    if (!parseGroups(left, false, head) || !parseGroups(right, true, tail)) return std::nullopt;
    if (head.size() + tail.size() > 7) return std::nullopt;
  } else {
    if (!parseGroups(text, true, head) || head.size() != 8) return std::nullopt;
  }
  IPv6Address out{};
  for (std::size_t i = 0; i < head.size(); ++i) {
    out[2 * i] = static_cast<std::uint8_t>(head[i] >> 8);
    out[2 * i + 1] = static_cast<std::uint8_t>(head[i]);
  }
  const std::size_t offset = 8 - tail.size();
  for (std::size_t i = 0; i < tail.size(); ++i) {
    out[2 * (offset + i)] = static_cast<std::uint8_t>(tail[i] >> 8);
    out[2 * (offset + i) + 1] = static_cast<std::uint8_t>(tail[i]);
  }
  return out;
}

std::optional<IPv4Address> mappedIPv4(const IPv6Address& a) {
  for (int i = 0; i < 10; ++i) {
    if (a[i] != 0) return std::nullopt;
  }
  if (a[10] != 0xff || a[11] != 0xff) return std::nullopt;
  return IPv4Address{a[12], a[13], a[14], a[15]};
}

}  // namespace nimbet
