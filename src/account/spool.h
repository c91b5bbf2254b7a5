#pragma once
// The pair-link spool: how a second start of the player hands the links it
// was started with to the player that already runs. The second start
// appends one quoted line per link to import-spool.txt in the data folder;
// the running player takes the file away by renaming it, then reads it, so
// that a start appending meanwhile lands either in the file being read or
// in a fresh spool for the next poll, and no line is read twice.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace nimbet {

// One spool line's text: the link as a double-quoted literal. Backslash and
// double quote are escaped, the usual control characters as \a \b \f \n \r
// \t \v, other control bytes and bytes that are not UTF-8 as \xhh, other
// characters that do not print as \uhhhh or \Uhhhhhhhh (lower-case hex);
// printable text, non-ASCII included, stays as it is.
std::string quoteSpoolLink(std::string_view link);

// The inverse of quoteSpoolLink, also accepting three-digit octal escapes;
// nothing when `line` is not one double-quoted literal.
std::optional<std::string> unquoteSpoolLink(std::string_view line);

// Appends the links to the spool, one line each, creating the file (owner
// only) when missing. No links: the file is not touched. The first failure
// is returned, after the file has been closed.
Error appendSpool(std::string_view spoolPath, const std::vector<std::string>& links);

// Takes the spool away and gives its links in file order. Never fails: no
// spool, a spool in use or one that cannot be read gives what could be read
// (usually nothing), and lines that are not quoted literals are skipped. A
// line over 64 KiB ends the reading.
std::vector<std::string> takeSpool(std::string_view spoolPath);

// The links of spool files a poll had taken away but not finished reading
// when the player ended ("import-spool.txt.processing-<time>"), oldest
// first; the files are removed. They hold links the user opened.
std::vector<std::string> takeLeftoverSpools(std::string_view spoolPath);

// The command-line arguments (after the program name) that are pair links of
// the URL scheme, trimmed, in order.
std::vector<std::string> commandLineSpoolLinks(const std::vector<std::string>& arguments);

}  // namespace nimbet
