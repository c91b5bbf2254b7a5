#pragma once
// The names of a zip archive's entries exactly as its central directory
// stores them.
//
// libzip hands out a name only after its own reading of it: without
// ZIP_FL_ENC_RAW it converts names that are not UTF-8 from CP437, and even
// with that flag it gives the text of an Info-ZIP Unicode Path extra field
// (0x7075) in place of the stored name whenever the field's checksum matches.
// A pet pack's content hash and its unpacked files are defined by the stored
// names, so the pack reader takes them from the directory itself.

#include <zip.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "base/error.h"

namespace nimbet {

// Reads the central directory of an archive that libzip has opened, record
// by record, alongside libzip's own entries. Each record is checked against
// libzip's entry of the same index (its raw name, or the Unicode Path name
// libzip took instead), so a stored name always belongs to the entry whose
// data libzip reads. Movable; one reader per pass over the entries.
class ZipStoredNames {
 public:
  ZipStoredNames();
  ~ZipStoredNames();
  ZipStoredNames(ZipStoredNames&&) noexcept;
  ZipStoredNames& operator=(ZipStoredNames&&) noexcept;

  // Finds the directory of `entries` records in the file at `path`, which
  // `archive` was opened from. Only the classic end record is read: a pet
  // pack never needs zip64's (over 65,535 entries or 4 GiB). Fails with a
  // technical text when no end record describes such a directory.
  Error open(zip_t* archive, const std::filesystem::path& path, zip_uint64_t entries);

  // The stored name of the next record, which must be libzip's entry `index`
  // (records come in directory order, as libzip numbers them). Fails with a
  // technical text when the record is damaged or is not that entry.
  Result<std::string> next(zip_t* archive, zip_uint64_t index);

 private:
  struct Source;
  std::unique_ptr<Source> source_;
  std::uint64_t next_ = 0;  // offset of the next record
  std::uint64_t end_ = 0;   // end of the directory
  zip_uint64_t remaining_ = 0;
};

}  // namespace nimbet
