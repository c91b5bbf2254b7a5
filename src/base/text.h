#pragma once
// UTF-8 text helpers shared by every subsystem: validation, the sanitising
// that makes any text safe to hand to a wide-character Win32 call, UTF-16
// conversion, and white-space trimming by Unicode's definition.

#include <cstdint>
#include <string>
#include <string_view>

namespace nimbet {

// Decodes one UTF-8 sequence at s[pos]. Returns its length (1 to 4) and the
// code point, or length 0 when the bytes there are not a valid sequence
// (overlong forms, surrogates and values above U+10FFFF are invalid).
struct Utf8Step {
  std::size_t length;
  char32_t codePoint;
};
Utf8Step decodeUtf8(std::string_view s, std::size_t pos);

bool isValidUtf8(std::string_view s);

// Appends the UTF-8 form of a code point.
void appendUtf8(std::string& out, char32_t cp);

// Every NUL becomes U+FFFD; then each maximal run of bytes that are not valid
// UTF-8 becomes one U+FFFD. Everything else is unchanged.
std::string sanitizeWin32Text(std::string_view text);

// sanitizeWin32Text, then UTF-16. c_str() of the result is the NUL-terminated
// buffer for a wide-character call; it never holds an inner NUL.
std::u16string utf16Ptr(std::string_view text);

// UTF-8 to UTF-16 as it stands, NUL included; each byte that is not part of
// valid UTF-8 becomes U+FFFD. For data that must not be sanitised (registry
// values).
std::u16string utf16FromUtf8(std::string_view text);

// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
std::string utf8FromUtf16(std::u16string_view text);

bool isUnicodeSpace(char32_t cp);
// Removes leading and trailing Unicode white space.
std::string_view trimSpace(std::string_view s);

// Text from outside the program (pet names, collection titles, details in
// the service's answers) made fit for a control, a box or a menu: sanitised
// as above, every control character and every character that reorders
// text (the bidirectional embeddings, overrides and isolates, which could
// make a name read backwards or hide what follows it) becomes a space, and
// only the first `maxCodePoints` code points stay, "…" marking a cut.
std::string displayText(std::string_view text, std::size_t maxCodePoints);
// The same for the whole text of a box, which the program writes itself
// but which may quote outside text (a pack's entry names, an index's paths,
// the service's words): line feeds stay, nothing is cut.
std::string boxText(std::string_view text);
// The same for a menu item: an "&" is doubled so that it shows instead of
// underlining the next letter.
std::string menuLabelText(std::string_view text, std::size_t maxCodePoints);

// A-Z made a-z; every other byte unchanged.
std::string lowerAscii(std::string_view s);

// Every letter lower-cased, not only ASCII ones: each code point by
// Unicode's simple (one to one) lower-case mapping, from the tables of
// utf8proc, which both builds link, so that an order built on it is the
// same on Windows as natively. Bytes that are not valid UTF-8 stay as they
// are.
std::string lowerUnicode(std::string_view s);

// ASCII-only case-insensitive equality.
bool equalFoldAscii(std::string_view a, std::string_view b);

}  // namespace nimbet
