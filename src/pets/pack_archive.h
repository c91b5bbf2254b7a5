#pragma once
// Reading .petpack archives (zip files) entry by entry: the entry's kind from
// the creator's attributes, its cleaned path, and its data as a bounded
// stream that libzip inflates and checks against the entry's CRC-32.

#include <zip.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"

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
};
// Opens a .petpack (UTF-8 path) and checks its entry count, directories
// included: "宠物包无法打开或已经损坏" or "宠物包内文件过多".
Result<OpenedPack> openPackForReading(std::string_view archivePath);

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

}  // namespace nimbet
