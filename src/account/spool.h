#pragma once
// The pair-link spool: how a second start of the player hands the links and
// pet packs it was started with to the player that already runs. The second
// start appends one quoted line per link or pack path to import-spool.txt in
// the data folder (the reader tells them apart, see isPetPackPath);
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

// Takes the spool away and gives its links (and pack paths) in file order.
// Never fails: no spool, a spool in use or one that cannot be read gives
// what could be read (usually nothing), and lines that are not quoted
// literals are skipped. A line over 64 KiB ends the reading.
std::vector<std::string> takeSpool(std::string_view spoolPath);

// The links of spool files a poll had taken away but not finished reading
// when the player ended ("import-spool.txt.processing-<time>"), oldest
// first; the files are removed. They hold links the user opened.
std::vector<std::string> takeLeftoverSpools(std::string_view spoolPath);

// Whether an argument is a link of the URL scheme ("nimlink:", any case,
// spaces around it aside), valid or not.
bool startsWithSchemeLink(std::string_view argument);

// A path on another computer: "\\server\share\…", "//server/share/…",
// WebDAV's "\\server@SSL\DavWWWRoot\…" and the like (either slash).
bool isRemotePath(std::string_view text);

// Whether a spool line or a command-line argument names a pet pack rather
// than a pair link: valid UTF-8, an absolute path of this system (on
// Windows a drive path "C:\…", with either slash; elsewhere one from "/")
// and not on another computer (isRemotePath), whose file name has the extension
// ".petpack" in any case. Refused: control characters, the characters
// Windows file names cannot hold ("<>|?*" and the double quote), a colon
// anywhere but right after a drive letter (an alternate data stream, and
// every pair link "nimlink://…"), and device and verbatim paths ("\\.\…",
// "\\?\…"). The text only; see namesPetPackFile.
bool isPetPackPath(std::string_view text);

// isPetPackPath, and the path names an existing regular file now. The
// player imports no other path, and only paths of files the user opened (on
// the command line, or through the spool, which only its own second start
// writes) or dropped on the pet.
bool namesPetPackFile(std::string_view text);

// What a start hands over, in argument order: the pair links (trimmed),
// and the arguments that name pet pack files (namesPetPackFile), a relative
// one once made absolute against `workingDirectory` and normalised, so that
// the running player, whose current folder is another, finds it. A start
// whose first argument is a link of the scheme takes that argument only.
// Pack paths on other computers are refused before anything asks that
// computer about them. Other arguments are left out.
struct CommandLineHandOver {
  std::vector<std::string> entries;
  std::vector<std::string> remotePacks;  // refused, for remotePacksText
};
CommandLineHandOver commandLineSpoolEntries(const std::vector<std::string>& arguments,
                                            std::string_view workingDirectory);

// The user's message for pack paths on other computers that were refused.
std::string remotePacksText(const std::vector<std::string>& paths);

}  // namespace nimbet
