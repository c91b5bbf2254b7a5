#include "base/text.h"

#include <limits>

#include <utf8proc.h>

namespace nimbet {

Utf8Step decodeUtf8(std::string_view s, std::size_t pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const std::size_t left = s.size() - pos;
  const unsigned char b0 = byte(pos);
  if (b0 < 0x80) return {1, b0};
  auto cont = [&](std::size_t i) { return i < left && (byte(pos + i) & 0xC0) == 0x80; };
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    if (!cont(1)) return {0, 0};
    return {2, static_cast<char32_t>(((b0 & 0x1F) << 6) | (byte(pos + 1) & 0x3F))};
  }
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    if (!cont(1) || !cont(2)) return {0, 0};
    char32_t cp = ((b0 & 0x0F) << 12) | ((byte(pos + 1) & 0x3F) << 6) | (byte(pos + 2) & 0x3F);
    if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)) return {0, 0};
    return {3, cp};
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) return {0, 0};
    char32_t cp =
        ((b0 & 0x07) << 18) | ((byte(pos + 1) & 0x3F) << 12) | ((byte(pos + 2) & 0x3F) << 6) | (byte(pos + 3) & 0x3F);
    if (cp < 0x10000 || cp > 0x10FFFF) return {0, 0};
    return {4, cp};
  }
  return {0, 0};
}

bool isValidUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    Utf8Step st = decodeUtf8(s, i);
    if (st.length == 0) return false;
    i += st.length;
  }
  return true;
}

void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string sanitizeWin32Text(std::string_view text) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(text.size());
  bool inInvalidRun = false;
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == '\0') {
      out += kReplacement;
      inInvalidRun = false;
      ++i;
      continue;
    }
    Utf8Step st = decodeUtf8(text, i);
    if (st.length == 0) {
      if (!inInvalidRun) out += kReplacement;
      inInvalidRun = true;
      ++i;
      continue;
    }
    out.append(text, i, st.length);
    inInvalidRun = false;
    i += st.length;
  }
  return out;
}

namespace {

bool hidesOrReordersText(char32_t cp) {
  return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) ||  // C0, DEL, C1
         cp == 0x061C ||                             // Arabic letter mark
         cp == 0x200E || cp == 0x200F ||             // left-to-right and right-to-left marks
         cp == 0x2028 || cp == 0x2029 ||             // line and paragraph separators
         (cp >= 0x202A && cp <= 0x202E) ||           // embeddings and overrides
         (cp >= 0x2066 && cp <= 0x2069);             // isolates
}

enum class LineFeeds { replace, keep };

// Outside text made fit to show: sanitised, every character that hides or
// reorders text a space (line feeds kept when asked), at most
// `maxCodePoints` code points, "…" marking a cut.
std::string shownText(std::string_view text, std::size_t maxCodePoints, LineFeeds lineFeeds) {
  const std::string clean = sanitizeWin32Text(text);
  std::string out;
  out.reserve(clean.size());
  std::size_t count = 0;
  for (std::size_t i = 0; i < clean.size();) {
    const Utf8Step st = decodeUtf8(clean, i);  // valid after sanitising
    if (count == maxCodePoints) {
      out += "\xE2\x80\xA6";
      break;
    }
    const bool keptLineFeed = lineFeeds == LineFeeds::keep && st.codePoint == U'\n';
    if (!keptLineFeed && hidesOrReordersText(st.codePoint)) {
      out += ' ';
    } else {
      out.append(clean, i, st.length);
    }
    ++count;
    i += st.length;
  }
  return out;
}

}  // namespace

std::string displayText(std::string_view text, std::size_t maxCodePoints) {
  return shownText(text, maxCodePoints, LineFeeds::replace);
}

std::string boxText(std::string_view text) {
  return shownText(text, std::numeric_limits<std::size_t>::max(), LineFeeds::keep);
}

std::string menuLabelText(std::string_view text, std::size_t maxCodePoints) {
  std::string out;
  for (char c : displayText(text, maxCodePoints)) {
    if (c == '&') out += '&';
    out += c;
  }
  return out;
}

std::u16string utf16Ptr(std::string_view text) { return utf16FromUtf8(sanitizeWin32Text(text)); }

std::u16string utf16FromUtf8(std::string_view text) {
  std::u16string out;
  out.reserve(text.size() + 1);
  for (std::size_t i = 0; i < text.size();) {
    Utf8Step st = decodeUtf8(text, i);
    char32_t cp = st.codePoint;
    if (st.length == 0) {
      cp = 0xFFFD;
      st.length = 1;
    }
    i += st.length;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

std::string utf8FromUtf16(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t cp = text[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    appendUtf8(out, cp);
  }
  return out;
}

bool isUnicodeSpace(char32_t cp) {
  switch (cp) {
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case ' ':
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

std::string_view trimSpace(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    Utf8Step st = decodeUtf8(s, begin);
    if (st.length == 0 || !isUnicodeSpace(st.codePoint)) break;
    begin += st.length;
  }
  std::size_t end = s.size();
  while (end > begin) {
    // find the start of the last sequence
    std::size_t start = end - 1;
    while (start > begin && end - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) {
      --start;
    }
    Utf8Step st = decodeUtf8(s, start);
    if (st.length != end - start || !isUnicodeSpace(st.codePoint)) break;
    end = start;
  }
  return s.substr(begin, end - begin);
}

std::string lowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string lowerUnicode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const Utf8Step st = decodeUtf8(s, i);
    if (st.length == 0) {
      out += s[i++];
      continue;
    }
    appendUtf8(out, static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(st.codePoint))));
    i += st.length;
  }
  return out;
}

bool equalFoldAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    unsigned char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x += 32;
    if (y >= 'A' && y <= 'Z') y += 32;
    if (x != y) return false;
  }
  return true;
}

}  // namespace nimbet
