#include "pets/zip_names.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string_view>

#include "base/format.h"
#include "platform/zip_file.h"

namespace nimbet {

namespace {

constexpr std::uint32_t kEndSignature = 0x06054b50;      // "PK\5\6"
constexpr std::uint32_t kCentralSignature = 0x02014b50;  // "PK\1\2"
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kMaxCommentSize = 0xFFFF;
constexpr std::size_t kCentralSize = 46;
constexpr std::uint16_t kUnicodePathField = 0x7075;
// Directory records are read through a window of at least this size, so a
// pass over thousands of small records costs few reads.
constexpr std::size_t kWindow = 64 * 1024;

std::uint16_t get16(std::string_view b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
}
std::uint32_t get32(std::string_view b, std::size_t at) {
  return get16(b, at) | static_cast<std::uint32_t>(get16(b, at + 2)) << 16;
}

Error damaged(std::string_view what) { return Error::plain(format("zip central directory: %s", what)); }

// The name libzip takes from the record's first Unicode Path field in place
// of `stored`: version 1, and the checksum of the stored name.
std::optional<std::string_view> unicodePathName(std::string_view extra, std::string_view stored) {
  for (std::size_t at = 0; at + 4 <= extra.size();) {
    const std::uint16_t id = get16(extra, at);
    const std::size_t len = get16(extra, at + 2);
    if (at + 4 + len > extra.size()) break;
    if (id == kUnicodePathField) {
      const std::string_view data = extra.substr(at + 4, len);
      const uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(stored.data()), static_cast<uInt>(stored.size()));
      if (len < 5 || data[0] != 1 || get32(data, 1) != crc) return std::nullopt;
      return data.substr(5);
    }
    at += 4 + len;
  }
  return std::nullopt;
}

// libzip's names are C strings: they end at the first NUL.
std::string_view asCString(std::string_view s) { return s.substr(0, s.find('\0')); }

}  // namespace

struct ZipStoredNames::Source {
  zip_source_t* src = nullptr;
  bool opened = false;
  std::uint64_t size = 0;
  std::string window;
  std::uint64_t windowStart = 0;

  ~Source() {
    if (src == nullptr) return;
    if (opened) zip_source_close(src);
    zip_source_free(src);
  }

  Error failure() const { return Error::plain(zip_error_strerror(zip_source_error(src))); }

  // Bytes [offset, offset + n) of the file.
  Result<std::string_view> readAt(std::uint64_t offset, std::size_t n) {
    if (offset > size || n > size - offset) return damaged("record past the end of the file");
    if (offset < windowStart || offset + n > windowStart + window.size()) {
      const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(std::max(n, kWindow), size - offset));
      window.resize(want);
      windowStart = offset;
      if (zip_source_seek(src, static_cast<zip_int64_t>(offset), SEEK_SET) < 0) return failure();
      for (std::size_t got = 0; got < want;) {
        const zip_int64_t r = zip_source_read(src, window.data() + got, want - got);
        if (r < 0) return failure();
        if (r == 0) {
          window.resize(got);
          return damaged("file shorter than it was");
        }
        got += static_cast<std::size_t>(r);
      }
    }
    return std::string_view(window).substr(static_cast<std::size_t>(offset - windowStart), n);
  }
};

ZipStoredNames::ZipStoredNames() = default;
ZipStoredNames::~ZipStoredNames() = default;
ZipStoredNames::ZipStoredNames(ZipStoredNames&&) noexcept = default;
ZipStoredNames& ZipStoredNames::operator=(ZipStoredNames&&) noexcept = default;

Error ZipStoredNames::open(zip_t* archive, const std::filesystem::path& path, zip_uint64_t entries) {
  source_ = std::make_unique<Source>();
  remaining_ = 0;
  // libzip takes an empty file for an empty archive: there is nothing to name.
  if (entries == 0) return {};
  Source& s = *source_;
  s.src = zipFileSource(archive, path);
  if (s.src == nullptr) return Error::plain(zip_strerror(archive));
  if (zip_source_open(s.src) < 0) return s.failure();
  s.opened = true;
  if (zip_source_seek(s.src, 0, SEEK_END) < 0) return s.failure();
  const zip_int64_t size = zip_source_tell(s.src);
  if (size < 0) return s.failure();
  s.size = static_cast<std::uint64_t>(size);

  // The end record sits in the last 22 bytes plus the archive comment. The
  // one nearest the end that describes a directory of `entries` records,
  // lying before the end record and starting with a record, is libzip's
  // unless the archive is built to tell readers apart; the record-by-record
  // check in next() refuses such an archive.
  const std::size_t tailSize = static_cast<std::size_t>(std::min<std::uint64_t>(s.size, kEndSize + kMaxCommentSize));
  if (tailSize < kEndSize) return damaged("no end record");
  const std::uint64_t tailStart = s.size - tailSize;
  const std::string tail(NIMBET_TRY(s.readAt(tailStart, tailSize)));
  for (std::size_t pos = tailSize - kEndSize + 1; pos-- > 0;) {
    if (get32(tail, pos) != kEndSignature) continue;
    const std::uint16_t disk = get16(tail, pos + 4), directoryDisk = get16(tail, pos + 6);
    const std::uint16_t onDisk = get16(tail, pos + 8), count = get16(tail, pos + 10);
    const std::uint64_t directorySize = get32(tail, pos + 12), directoryOffset = get32(tail, pos + 16);
    if (disk != 0 || directoryDisk != 0 || onDisk != count || count != entries) continue;
    if (directoryOffset + directorySize > tailStart + pos) continue;
    Result<std::string_view> first = s.readAt(directoryOffset, 4);
    if (!first.ok() || get32(first.value(), 0) != kCentralSignature) continue;
    next_ = directoryOffset;
    end_ = directoryOffset + directorySize;
    remaining_ = entries;
    return {};
  }
  return damaged(format("no end record for %d entries", entries));
}

Result<std::string> ZipStoredNames::next(zip_t* archive, zip_uint64_t index) {
  if (!source_ || remaining_ == 0) return damaged("fewer records than entries");
  if (end_ - next_ < kCentralSize) return damaged("record past the end of the directory");
  const std::string_view header = NIMBET_TRY(source_->readAt(next_, kCentralSize));
  if (get32(header, 0) != kCentralSignature) return damaged("record without its signature");
  const std::size_t nameSize = get16(header, 28), extraSize = get16(header, 30), commentSize = get16(header, 32);
  const std::uint64_t recordSize = kCentralSize + nameSize + extraSize + commentSize;
  if (end_ - next_ < recordSize) return damaged("record past the end of the directory");
  const std::string_view nameAndExtra = NIMBET_TRY(source_->readAt(next_ + kCentralSize, nameSize + extraSize));
  std::string stored(nameAndExtra.substr(0, nameSize));
  const std::string_view extra = nameAndExtra.substr(nameSize);

  const char* given = zip_get_name(archive, index, ZIP_FL_ENC_RAW);
  if (given == nullptr) return Error::plain(zip_strerror(archive));
  const std::optional<std::string_view> unicodePath = unicodePathName(extra, stored);
  if (given != asCString(stored) && !(unicodePath && given == asCString(*unicodePath))) {
    return damaged(format("record %d names another entry than the one libzip read", index));
  }
  next_ += recordSize;
  --remaining_;
  return stored;
}

}  // namespace nimbet
