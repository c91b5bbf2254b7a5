#pragma once
// Comparing names as a person reads them: without regard to the case of any
// letter, not only of ASCII ones ("Über" and "über" are one name). The
// system's own tables decide what a letter's other case is: Windows' (the
// same it uses for file names), or the C library's Unicode locale elsewhere.

#include <string_view>

namespace nimbet {

// Whether two UTF-8 texts are equal ignoring case. Texts that are not valid
// UTF-8 are compared ignoring the case of ASCII letters only.
bool equalIgnoringCase(std::string_view a, std::string_view b);

}  // namespace nimbet
