#pragma once
// Builds zip archives for tests with libzip, including the odd ones real
// archives can be: escaping and absolute names, names that are not UTF-8,
// links and devices (through the external attributes), huge but highly
// compressible entries (streamed, never held in memory), and, by patching the
// written bytes, entries whose declared size or stored data no longer match,
// names without the UTF-8 flag and Info-ZIP Unicode Path fields.

#include <zip.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace nimbet::fixture {

class ZipBuilder {
 public:
  ZipBuilder();
  ~ZipBuilder();
  ZipBuilder(const ZipBuilder&) = delete;
  ZipBuilder& operator=(const ZipBuilder&) = delete;

  // A file entry holding `data`, deflated (or stored when `store`). Names
  // are stored byte for byte; libzip sets the UTF-8 flag for those that are
  // valid UTF-8 and not ASCII.
  ZipBuilder& file(const std::string& name, const std::string& data, bool store = false);
  // A file entry of `size` copies of `byte`, streamed through the compressor.
  ZipBuilder& filled(const std::string& name, std::uint64_t size, char byte = 0);
  // A file entry of `size` (below 4 GiB) zero bytes, deflated: its
  // compressed data is written out directly, once per size, and copied as it
  // stands, so that even entries of hundreds of megabytes cost almost
  // nothing to build.
  ZipBuilder& zeros(const std::string& name, std::uint64_t size);
  // A directory entry (libzip adds the trailing "/").
  ZipBuilder& dir(const std::string& name);
  // Sets the creator system and external attributes of the last entry.
  ZipBuilder& attributes(std::uint8_t opsys, std::uint32_t attributes);
  // Unix mode bits for the last entry (creator Unix).
  ZipBuilder& unixMode(std::uint32_t mode) { return attributes(ZIP_OPSYS_UNIX, mode << 16); }
  // Gives the last entry an Info-ZIP Unicode Path extra field (0x7075) that
  // names it `utf8Name`, with the checksum of its stored name, as archivers
  // write for readers that cannot take the stored name's encoding. libzip
  // refuses to write that field itself, so write() stores it under another
  // id and patches the id in the written bytes.
  ZipBuilder& unicodePath(const std::string& utf8Name);

  // Writes the archive; false (with a test failure recorded) when libzip
  // refuses.
  bool write(const std::string& path);

 private:
  struct Entry;
  zip_t* seedFor(std::uint64_t size);

  std::string scratch_;
  std::vector<Entry> entries_;
  std::vector<std::pair<std::uint64_t, zip_t*>> seeds_;
};

// Byte patches on a written archive, for damage libzip will not write.
// Each applies to the entry stored under `name` (the first one), in both its
// local header and its central directory record.
void patchUncompressedSize(const std::string& archive, const std::string& name, std::uint32_t size);
// Flips the last byte of the entry's data; meant for stored entries, whose
// damage only the CRC-32 check can notice.
void corruptEntryData(const std::string& archive, const std::string& name);
// Clears the entry's UTF-8 flag (general purpose bit 11), as archivers that
// know no encoding leave it; libzip sets it for every non-ASCII UTF-8 name.
void clearUtf8Flag(const std::string& archive, const std::string& name);

}  // namespace nimbet::fixture

namespace nimbet::fixture {

// Archives at the entry-count limit, built once per test run (libzip writes
// thousands of entries slowly under Wine) and shared by the tests that need
// them: manifest.json "{}", a directory "a/", a file "a", then empty stored
// files up to 10,000 entries; with `oneMore`, one more directory entry.
const std::string& tenThousandEntryArchive(bool oneMore);

}  // namespace nimbet::fixture
