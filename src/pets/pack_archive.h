#pragma once
// Reading .petpack archives (zip files) entry by entry: the entry's kind from
// the creator's attributes, its name as stored and cleaned, and its data as a
// bounded stream that libzip inflates and checks against the entry's CRC-32.
// walkPackEntries applies every rule an entry must pass, once, for both
// readers of a pack: the import unpacks what it accepts, the content hash
// hashes it.

#include <zip.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "pets/zip_names.h"

namespace nimbet {

struct ZipDiscard {
  void operator()(zip_t* za) const { zip_discard(za); }
};
// A read-only archive, closed when the pointer goes.
using ZipArchivePtr = std::unique_ptr<zip_t, ZipDiscard>;

// Opens an archive for reading; null with `error` holding libzip's text.
ZipArchivePtr openPackArchive(const std::filesystem::path& path, Error& error);

// An archive opened for one pass over its entries.
struct OpenedPack {
  ZipArchivePtr archive;
  zip_uint64_t entries = 0;
  ZipStoredNames names;  // the entries' names as stored, in directory order
};
// Opens a .petpack (UTF-8 path) and checks its entry count, directories
// included: "宠物包无法打开或已经损坏" (also when its central directory cannot
// be read as libzip read it) or "宠物包内文件过多".
Result<OpenedPack> openPackForReading(std::string_view archivePath);

// The bytes the pack's entries say they hold (each counted up to the pack
// limit): what a walk over it reads, for progress.
std::int64_t packDeclaredBytes(const OpenedPack& pack);

// What an entry is, from its stored name and the file mode the zip format
// records for its creator: Unix and macOS creators keep a Unix mode in the
// upper 16 bits of the external attributes, MS-DOS, NTFS and VFAT creators
// keep MS-DOS attributes (0x10: directory), other creators keep no mode. A
// stored name ending in "/" marks a directory whatever the attributes say.
struct PackEntryKind {
  bool directory = false;
  bool symlink = false;
  // A device, pipe, socket or a Unix file type this reader does not know.
  bool special = false;
};
PackEntryKind packEntryKind(zip_t* archive, zip_uint64_t index, std::string_view storedName);

// The stored name with back slashes made forward slashes, then cleaned as a
// slash-separated path ("." for an empty name or the root).
std::string cleanEntryName(std::string_view storedName);

// The decompressed data of one entry. Every failure carries libzip's text:
// opening, reading and closing. A CRC mismatch is reported by the read that
// reaches the end of the entry. The data must also be exactly as long as the
// archive's directory says: a read that goes past the recorded size, or an
// end before it, fails as "Zip archive inconsistent" (libzip itself does not
// compare the lengths).
class ZipEntryReader {
 public:
  ZipEntryReader() = default;
  ~ZipEntryReader();
  ZipEntryReader(const ZipEntryReader&) = delete;
  ZipEntryReader& operator=(const ZipEntryReader&) = delete;

  Error open(zip_t* archive, zip_uint64_t index);
  // Up to `size` bytes; 0 at the end of the entry.
  Result<std::size_t> read(void* buffer, std::size_t size);
  // Closes the entry; the destructor closes it too, silently.
  Error close();

 private:
  zip_file_t* file_ = nullptr;
  std::uint64_t declared_ = 0;
  std::uint64_t read_ = 0;
};

// Size of the buffer entries are streamed through.
inline constexpr std::size_t kPackCopyBuffer = 256 * 1024;

// Which reader of a pack a walk serves. The rules are the same for both; the
// texts of a few refusals differ, because each reader's users have long seen
// their own: the import names escapes and depth in its own words (with the
// stored name) and reports the folder-join rule first, the content hash
// reports the pack-path rule first (with the cleaned path).
enum class PackWalkTexts { import, hash };

// One entry that passed every rule.
struct PackEntry {
  std::string storedName;  // exactly as the central directory stores it
  std::string path;        // cleaned: the pack path, the key of a file map
  std::string dest;        // path joined to the walk's folder (Windows form)
  bool directory = false;
};

// The data of one file entry as the walk hands it out: inflated, checked
// against the entry's CRC-32 and recorded size, and bounded by what is left
// of the pack's decompressed budget (plus one byte, enough for the walk to
// tell that the budget was exceeded).
class PackEntryData {
 public:
  PackEntryData(ZipEntryReader& reader, std::int64_t budget, char* buffer)
      : reader_(reader), budget_(budget), buffer_(buffer) {}
  // The next chunk (valid until the next call); empty at the end of the entry
  // or of the budget. Failures carry libzip's text; a CRC mismatch comes with
  // the read that reaches the end of the entry.
  Result<std::string_view> next();
  bool atEnd() const { return atEnd_; }
  std::int64_t bytesRead() const { return read_; }

 private:
  ZipEntryReader& reader_;
  std::int64_t budget_;
  char* buffer_;
  std::int64_t read_ = 0;
  bool atEnd_ = false;
};

// What a walk does with the entries it accepts.
struct PackEntryVisitor {
  // A directory entry; empty to pass directories over.
  std::function<Error(const PackEntry&)> directory;
  // A file entry and its data. Whatever the visitor leaves unread the walk
  // reads after it, so an accepted entry has always passed its checksum.
  std::function<Error(const PackEntry&, PackEntryData&)> file;
};

// Visits the entries of an opened pack once, in central-directory order, and
// refuses the pack at the first entry that breaks a rule (with the user's
// text; file-system and zip-reader failures keep their own): the stored name
// cleaned, the root itself skipped; no escape from the pack; at most 16
// levels; no path twice, as Windows folders compare names (ASCII letters
// without regard to case, a file never also a folder); the pack-path rule
// and the folder-join rule (volumes, device names); names a Windows folder
// can hold (valid UTF-8, none of < > " | ? *); no links, devices or other
// special entries; and at most 512 MiB decompressed in all, checked against
// each entry's recorded size before its data is read and again while reading.
// `folder` is where the import unpacks (every dest is joined to it); empty
// when nothing is unpacked. The visitor's first failure ends the walk.
Error walkPackEntries(OpenedPack& pack, PackWalkTexts texts, std::string_view folder, const PackEntryVisitor& visitor);

}  // namespace nimbet
