#include <windows.h>

#include "base/text.h"
#include "platform/case_fold.h"

namespace nimbet {

bool equalIgnoringCase(std::string_view a, std::string_view b) {
  // Invalid bytes would all become U+FFFD on the way to UTF-16.
  if (!isValidUtf8(a) || !isValidUtf8(b)) return equalFoldAscii(a, b);
  const std::u16string wa = utf16FromUtf8(a), wb = utf16FromUtf8(b);
  // The ordinal comparison with the system's upper-case table: the rules
  // of file names, independent of the user's language.
  return CompareStringOrdinal(reinterpret_cast<const wchar_t*>(wa.data()), static_cast<int>(wa.size()),
                              reinterpret_cast<const wchar_t*>(wb.data()), static_cast<int>(wb.size()),
                              TRUE) == CSTR_EQUAL;
}

}  // namespace nimbet
