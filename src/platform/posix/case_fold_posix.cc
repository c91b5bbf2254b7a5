#include <locale.h>
#include <wctype.h>

#include "base/text.h"
#include "platform/case_fold.h"

namespace nimbet {

namespace {

// The C.UTF-8 locale knows the case of every Unicode letter; the program's
// own locale stays as it is.
locale_t unicodeLocale() {
  static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return locale;
}

// The next character of valid UTF-8, folded to one case.
char32_t nextFolded(std::string_view s, std::size_t& i) {
  const Utf8Step st = decodeUtf8(s, i);
  i += st.length;
  const locale_t locale = unicodeLocale();
  if (locale == static_cast<locale_t>(0)) return st.codePoint < 0x80 ? towlower(st.codePoint) : st.codePoint;
  return static_cast<char32_t>(towlower_l(towupper_l(static_cast<wint_t>(st.codePoint), locale), locale));
}

}  // namespace

bool equalIgnoringCase(std::string_view a, std::string_view b) {
  if (!isValidUtf8(a) || !isValidUtf8(b)) return equalFoldAscii(a, b);
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (nextFolded(a, i) != nextFolded(b, j)) return false;
  }
  return i == a.size() && j == b.size();
}

}  // namespace nimbet
