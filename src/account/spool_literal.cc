// The quoted-literal form of a spool line.

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <utility>

#include "account/spool.h"
#include "base/text.h"

namespace nimbet {

namespace {

// Characters that print nothing visible: the spaces other than the ASCII one,
// line and paragraph separators, format characters, private use,
// non-characters (and the C1 controls). Code points not assigned yet are
// taken as printable: they round-trip either way.
constexpr std::array<std::pair<char32_t, char32_t>, 27> kNonPrintable{{
    {0x0080, 0x00A0},   {0x00AD, 0x00AD},    {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},
    {0x070F, 0x070F},   {0x0890, 0x0891},    {0x08E2, 0x08E2},   {0x1680, 0x1680},   {0x180E, 0x180E},
    {0x2000, 0x200F},   {0x2028, 0x202F},    {0x205F, 0x2064},   {0x2066, 0x206F},   {0x3000, 0x3000},
    {0xD800, 0xF8FF},   {0xFDD0, 0xFDEF},    {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD},
    {0x110CD, 0x110CD}, {0x13430, 0x1343F},  {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
    {0xE0020, 0xE007F}, {0xF0000, 0x10FFFF},
}};

// quoteSpoolLink escapes every code point this function refuses, so none of them, line breaks
// included, reaches a spool line raw.
bool printable(char32_t cp) {
  if (cp < 0x20 || cp == 0x7F) return false;
  if (cp < 0x7F) return true;
  if ((cp & 0xFFFE) == 0xFFFE) return false;  // the last two of every plane
  return std::none_of(kNonPrintable.begin(), kNonPrintable.end(),
                      [cp](const auto& range) { return cp >= range.first && cp <= range.second; });
}

// Writes exactly `digits` lower-case hex digits, most significant first, padded with zeros: 0x1f
// with 4 digits gives 001f.
void appendHex(std::string& out, std::uint32_t value, int digits) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kHex[(value >> shift) & 0xF];
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// `digits` hex digits at s[pos]; nothing when there are fewer.
std::optional<std::uint32_t> readHex(std::string_view s, std::size_t pos, int digits) {
  // At both calls `pos` is at most the size, so the subtraction cannot wrap. A character that is
  // not a hex digit also gives nothing.
  if (s.size() - pos < static_cast<std::size_t>(digits)) return std::nullopt;
  std::uint32_t value = 0;
  for (int i = 0; i < digits; ++i) {
    const int d = hexValue(s[pos + static_cast<std::size_t>(i)]);
    if (d < 0) return std::nullopt;
    value = value << 4 | static_cast<std::uint32_t>(d);
  }
  return value;
}

}  // namespace

std::string quoteSpoolLink(std::string_view link) {
  std::string out = "\"";
  for (std::size_t i = 0; i < link.size();) {
    const Utf8Step step = decodeUtf8(link, i);
    // A byte that does not start valid UTF-8 is written as \x and its hex, and the scan moves on
    // by one byte. A lone 0xFF therefore becomes \xff and unquotes back to the same byte.
    if (step.length == 0) {
      out += "\\x";
      appendHex(out, static_cast<unsigned char>(link[i]), 2);
      ++i;
      continue;
    }
    const char32_t cp = step.codePoint;
    // The named escapes are checked first, so newline, tab and the like never reach the hex forms
    // below.
    switch (cp) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\a':
        out += "\\a";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\v':
        out += "\\v";
        break;
      default:
        // Printable code points are copied as their original bytes, non-ASCII included.
        if (printable(cp)) {
          out.append(link.substr(i, step.length));
        } else if (cp < 0x20 || cp == 0x7F) {
          out += "\\x";
          appendHex(out, cp, 2);
        } else if (cp <= 0xFFFF) {
          out += "\\u";
          appendHex(out, cp, 4);
        } else {
          out += "\\U";
          appendHex(out, cp, 8);
        }
    }
    i += step.length;
  }
  out += '"';
  return out;
}

std::optional<std::string> unquoteSpoolLink(std::string_view line) {
  // The shortest literal is two double quotes and gives empty text. Any line that does not both
  // open and close with a double quote is refused.
  if (line.size() < 2 || line.front() != '"' || line.back() != '"') return std::nullopt;
  const std::string_view body = line.substr(1, line.size() - 2);
  std::string out;
  for (std::size_t i = 0; i < body.size();) {
    const char c = body[i];
    if (c == '"' || c == '\n') return std::nullopt;  // the literal ended early
    if (c != '\\') {
      // Other bytes are copied as they are, with no UTF-8 check, just like the bytes that \x
      // produces.
      out += c;
      ++i;
      continue;
    }
    // A backslash just before the closing quote escapes that quote, so the literal never closed; a
    // line made of a quote, abc, a backslash and a quote is refused.
    if (i + 1 >= body.size()) return std::nullopt;
    const char e = body[i + 1];
    i += 2;
    switch (e) {
      case 'a':
        out += '\a';
        continue;
      case 'b':
        out += '\b';
        continue;
      case 'f':
        out += '\f';
        continue;
      case 'n':
        out += '\n';
        continue;
      case 'r':
        out += '\r';
        continue;
      case 't':
        out += '\t';
        continue;
      case 'v':
        out += '\v';
        continue;
      case '\\':
        out += '\\';
        continue;
      case '"':
        out += '"';
        continue;
      case 'x': {
        // Exactly two hex digits give one raw byte, of any value from 00 to ff.
        const std::optional<std::uint32_t> byte = readHex(body, i, 2);
        if (!byte) return std::nullopt;
        out += static_cast<char>(*byte);
        i += 2;
        continue;
      }
      case 'u':
      case 'U': {
        const int digits = e == 'u' ? 4 : 8;
        const std::optional<std::uint32_t> cp = readHex(body, i, digits);
        // Values past U+10FFFF and surrogate halves are refused, so appendUtf8 only receives code
        // points it can encode.
        if (!cp || *cp > 0x10FFFF || (*cp >= 0xD800 && *cp <= 0xDFFF)) return std::nullopt;
        appendUtf8(out, static_cast<char32_t>(*cp));
        i += static_cast<std::size_t>(digits);
        continue;
      }
      default:
        // Every other escape letter falls through to the octal check, which refuses anything but
        // the digits 0 to 7.
        break;
    }
    // Three octal digits: one byte, at most \377.
    if (e >= '0' && e <= '7' && body.size() - i >= 2 && body[i] >= '0' && body[i] <= '7' && body[i + 1] >= '0' &&
        body[i + 1] <= '7') {
      // The first digit was already read as `e`. So \101 is 1*64 + 0*8 + 1 = 65, the byte of A,
      // while \477 is 319 and is refused.
      const int value = (e - '0') * 64 + (body[i] - '0') * 8 + (body[i + 1] - '0');
      if (value > 0xFF) return std::nullopt;
      out += static_cast<char>(value);
      i += 2;
      continue;
    }
    // Any other escape, such as \q, or \0 without two more octal digits, refuses the whole line.
    return std::nullopt;
  }
  return out;
}

}  // namespace nimbet
