#include "link/pair_code.h"

#include <vector>

#include "base/text.h"
#include "base/texts.h"
#include "base/uri.h"

namespace nimbet {

namespace {

constexpr std::string_view kLinkPrefix = "nimlink://";

Error invalidCode() { return Error::plain(Text::linkPairCodeInvalid); }

// Unicode's simple upper-case mapping, as far as it can matter here: the
// result of upper-casing is only ever compared with ASCII characters, and
// besides a-z the only code points whose simple upper-case form is ASCII are
// U+0131 (dotless i -> I) and U+017F (long s -> S). Every other code point
// either stays non-ASCII or is unchanged.
char32_t upperForCode(char32_t c) {
  if (c >= 'a' && c <= 'z') return c - 'a' + 'A';
  if (c == 0x131) return 'I';
  if (c == 0x17F) return 'S';
  return c;
}

// Likewise for the simple lower-case mapping: besides A-Z only U+0130 (I with
// dot -> i) and U+212A (Kelvin sign -> k) become ASCII.
char32_t lowerForPrefix(char32_t c) {
  if (c >= 'A' && c <= 'Z') return c - 'A' + 'a';
  if (c == 0x130) return 'i';
  if (c == 0x212A) return 'k';
  return c;
}

// When the lower-cased text begins with `prefix` (ASCII), the number of bytes
// of `text` that make up that prefix.
std::optional<std::size_t> lowerPrefixLength(std::string_view text, std::string_view prefix) {
  std::size_t pos = 0;
  for (char want : prefix) {
    if (pos >= text.size()) return std::nullopt;
    Utf8Step st = decodeUtf8(text, pos);
    if (st.length == 0) return std::nullopt;
    if (lowerForPrefix(st.codePoint) != static_cast<char32_t>(want)) return std::nullopt;
    pos += st.length;
  }
  return pos;
}

bool isWrapping(char c) { return c == '<' || c == '>' || c == '"' || c == '\''; }

}  // namespace

Result<std::string> normalizePairCode(std::string_view text) {
  const std::string_view t = trimSpace(text);
  std::string kept;
  for (std::size_t pos = 0; pos < t.size();) {
    Utf8Step st = decodeUtf8(t, pos);
    const char32_t c = st.length == 0 ? U'\uFFFD' : upperForCode(st.codePoint);
    pos += st.length == 0 ? 1 : st.length;
    if (c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '-' || c == 0x3000) continue;
    if (c >= 0x80 || kPairCodeAlphabet.find(static_cast<char>(c)) == std::string_view::npos) return invalidCode();
    kept += static_cast<char>(c);
  }
  if (kept.size() != 8) return invalidCode();
  return kept;
}

Result<std::string> parsePairInput(std::string_view text) {
  std::string_view t = trimSpace(text);
  while (!t.empty() && isWrapping(t.front())) t.remove_prefix(1);
  while (!t.empty() && isWrapping(t.back())) t.remove_suffix(1);
  if (t.empty()) return invalidCode();
  if (lowerPrefixLength(t, kLinkPrefix)) return pairCodeFromDeepLink(t);
  return normalizePairCode(t);
}

Result<std::string> pairCodeFromDeepLink(std::string_view text) {
  const std::optional<std::size_t> prefix = lowerPrefixLength(text, kLinkPrefix);
  if (!prefix) return invalidCode();
  std::string_view rest = text.substr(*prefix);
  rest = rest.substr(0, rest.find_first_of("?#"));
  std::vector<std::string> segments;
  std::size_t start = 0;
  while (start <= rest.size()) {
    std::size_t slash = rest.find('/', start);
    std::string_view seg = rest.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (!seg.empty()) segments.push_back(percentDecode(seg).value_or(std::string(seg)));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  if (segments.size() != 2 || !equalFoldAscii(segments[0], "pair")) return invalidCode();
  return normalizePairCode(segments[1]);
}

std::optional<std::string> commandLinePairArgument(std::string_view argument) {
  if (!lowerPrefixLength(trimSpace(argument), kLinkPrefix)) return std::nullopt;
  Result<std::string> code = parsePairInput(argument);
  if (!code.ok()) return std::nullopt;
  return std::move(code).value();
}

}  // namespace nimbet
