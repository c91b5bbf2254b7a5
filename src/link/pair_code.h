#pragma once
// Pair codes: the eight characters from the service's web page that link a
// computer to an account, typed by the user or carried by a
// "nimlink://pair/CODE" link. These functions turn any accepted spelling into
// the canonical form (eight alphabet characters, no dash) or fail with
// "配对码无效". Pure; no state.

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace nimbet {

// The 30 characters a pair code is made of: 2-9 and A-Z without I, L, O, U.
inline constexpr std::string_view kPairCodeAlphabet = "23456789ABCDEFGHJKMNPQRSTVWXYZ";

// Trims, upper-cases, drops tabs, line breaks, spaces, "-" and U+3000
// anywhere, and requires exactly eight alphabet characters in what is left.
Result<std::string> normalizePairCode(std::string_view text);

// A pair code in any accepted form or a pair link, possibly wrapped in
// quotes or angle brackets: the one entry point for codes from the dialog,
// the spool and the command line.
Result<std::string> parsePairInput(std::string_view text);

// A text that starts with "nimlink://" (any case): its path must be exactly
// "pair" (any case) and one code segment; query and fragment are ignored and
// each segment is percent-decoded when it is validly escaped.
Result<std::string> pairCodeFromDeepLink(std::string_view text);

// The code of a command-line argument that is a pair link; nothing for any
// other argument (a bare code included) and for a link without a valid code.
std::optional<std::string> commandLinePairArgument(std::string_view argument);

}  // namespace nimbet
