#pragma once
// The file map and content hash of a .petpack archive, computed from the
// archive's entries as they would be unpacked, so that a downloaded archive
// can be checked against the content hash the service announced.

#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"
#include "base/progress.h"
#include "link/pet_index.h"

namespace nimbet {

struct petPackContents {
  FileMap Files;            // pack path -> lower-case hex SHA-256
  std::string ContentHash;  // contentHashForFiles(Files)
};

// Hashes every file entry of the archive at `archivePath` (UTF-8), keyed by
// its name as stored in the archive, cleaned. Entries pass the same rules as
// for an import (walkPackEntries), are streamed through SHA-256, each checked
// against its CRC-32, and the decompressed total is bounded while reading (at
// most 512 MiB + 1 byte is ever read). Directory entries are not files;
// links, devices and other special entries, paths that are invalid, escape,
// are too deep or clash, more than 10,000 entries and a missing top-level
// manifest.json are refused with the user's message. The bytes read are
// reported to `progress`; once `within` (if given) is done it stops,
// cancelled. Any thread.
Result<petPackContents> hashPetPackContents(std::string_view archivePath, const ContextPtr& within = nullptr,
                                            Progress* progress = nullptr);

}  // namespace nimbet
