#include "pets/pack_archive.h"

#include <algorithm>
#include <map>

#include "base/format.h"
#include "base/path.h"
#include "base/text.h"
#include "base/texts.h"
#include "pets/pack_limits.h"
#include "pets/pack_paths.h"
#include "platform/zip_file.h"

namespace nimbet {

namespace {

constexpr std::uint32_t kUnixTypeMask = 0170000;
constexpr std::uint32_t kUnixRegular = 0100000;
constexpr std::uint32_t kUnixDirectory = 0040000;
constexpr std::uint32_t kUnixSymlink = 0120000;
constexpr std::uint32_t kMsdosDirectory = 0x10;

Error zipErrorText(int code) {
  zip_error_t e;
  zip_error_init_with_code(&e, code);
  Error err = Error::plain(zip_error_strerror(&e));
  zip_error_fini(&e);
  return err;
}

}  // namespace

ZipArchivePtr openPackArchive(const std::filesystem::path& path, Error& error) {
  return ZipArchivePtr(openZipArchive(path, ZIP_RDONLY, error));
}

Result<OpenedPack> openPackForReading(std::string_view archivePath) {
  Error openError;
  OpenedPack pack;
  const fs::path path = pathFromUtf8(archivePath);
  pack.archive = openPackArchive(path, openError);
  if (!pack.archive) return Error::plain(Text::petsPackUnreadable);
  const zip_int64_t count = zip_get_num_entries(pack.archive.get(), 0);
  if (count < 0) return Error::plain(Text::petsPackUnreadable);
  if (static_cast<std::uint64_t>(count) > kMaxPackFiles) return Error::plain(Text::petsPackTooManyFiles);
  pack.entries = static_cast<zip_uint64_t>(count);
  if (pack.names.open(pack.archive.get(), path, pack.entries)) return Error::plain(Text::petsPackUnreadable);
  return pack;
}

PackEntryKind packEntryKind(zip_t* archive, zip_uint64_t index, std::string_view storedName) {
  PackEntryKind kind;
  kind.directory = !storedName.empty() && storedName.back() == '/';
  zip_uint8_t opsys = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(archive, index, 0, &opsys, &attributes) != 0) return kind;
  switch (opsys) {
    case ZIP_OPSYS_UNIX:
    case ZIP_OPSYS_OS_X: {
      const std::uint32_t type = (attributes >> 16) & kUnixTypeMask;
      // Type 0: the creator recorded permissions only, as for a plain file.
      if (type == 0 || type == kUnixRegular) break;
      if (type == kUnixDirectory) {
        kind.directory = true;
      } else if (type == kUnixSymlink) {
        kind.symlink = true;
      } else {
        kind.special = true;
      }
      break;
    }
    case ZIP_OPSYS_DOS:
    case ZIP_OPSYS_WINDOWS_NTFS:
    case ZIP_OPSYS_VFAT:
      if ((attributes & kMsdosDirectory) != 0) kind.directory = true;
      break;
    default:
      break;
  }
  return kind;
}

std::string cleanEntryName(std::string_view storedName) {
  std::string p(storedName);
  std::replace(p.begin(), p.end(), '\\', '/');
  return cleanSlashPath(p);
}

ZipEntryReader::~ZipEntryReader() {
  if (file_ != nullptr) zip_fclose(file_);
}

Error ZipEntryReader::open(zip_t* archive, zip_uint64_t index) {
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(archive, index, 0, &st) != 0) return Error::plain(zip_strerror(archive));
  declared_ = (st.valid & ZIP_STAT_SIZE) != 0 ? st.size : 0;
  read_ = 0;
  file_ = zip_fopen_index(archive, index, 0);
  if (file_ == nullptr) return Error::plain(zip_strerror(archive));
  return {};
}

Result<std::size_t> ZipEntryReader::read(void* buffer, std::size_t size) {
  zip_int64_t n = zip_fread(file_, buffer, size);
  if (n < 0) return Error::plain(zip_file_strerror(file_));
  read_ += static_cast<std::uint64_t>(n);
  if (read_ > declared_ || (n == 0 && size > 0 && read_ != declared_)) return zipErrorText(ZIP_ER_INCONS);
  return static_cast<std::size_t>(n);
}

Error ZipEntryReader::close() {
  if (file_ == nullptr) return {};
  int code = zip_fclose(file_);
  file_ = nullptr;
  if (code != 0) return zipErrorText(code);
  return {};
}

Result<std::string_view> PackEntryData::next() {
  if (atEnd_) return std::string_view();
  const std::int64_t left = budget_ - read_;
  if (left <= 0) {
    atEnd_ = true;
    return std::string_view();
  }
  const std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(left, kPackCopyBuffer));
  const std::size_t n = NIMBET_TRY(reader_.read(buffer_, want));
  if (n == 0) atEnd_ = true;
  read_ += static_cast<std::int64_t>(n);
  return std::string_view(buffer_, n);
}

namespace {

constexpr std::size_t kMaxEntryDepth = 16;
// The folder-join rule needs a folder; the hash walk unpacks nowhere.
constexpr std::string_view kNoFolder = "pet";

bool escapes(std::string_view p) { return p.starts_with("/") || p == ".." || p.starts_with("../"); }

std::size_t depth(std::string_view p) { return static_cast<std::size_t>(std::count(p.begin(), p.end(), '/')) + 1; }

// A name a Windows folder can hold exactly: NTFS names are UTF-16, so bytes
// that are not UTF-8 have no faithful name there (two such names could even
// become one), Win32 refuses these characters in any name, and it drops the
// trailing dots and spaces of every element ("idle.png." would be written as
// "idle.png").
bool windowsCanHold(std::string_view p) {
  if (!isValidUtf8(p) || p.find_first_of("<>\"|?*") != std::string_view::npos) return false;
  for (std::size_t end = p.find('/');; end = p.find('/', end + 1)) {
    const std::size_t stop = end == std::string_view::npos ? p.size() : end;
    if (stop > 0 && (p[stop - 1] == '.' || p[stop - 1] == ' ')) return false;
    if (end == std::string_view::npos) return true;
  }
}

// The paths a walk has placed, compared as a Windows folder compares names:
// two paths that differ only in the case of ASCII letters name one file
// there, so the second would overwrite or fail on the first. A path also
// never names both a file and a folder.
class PlacedPaths {
 public:
  // False when `p` clashes with an earlier entry or one of its folders.
  bool place(const std::string& p, bool directory) {
    for (std::size_t slash = p.find('/'); slash != std::string::npos; slash = p.find('/', slash + 1)) {
      const std::string folder = p.substr(0, slash);
      auto [it, added] = placed_.try_emplace(lowerAscii(folder), Placed{folder, Kind::folder});
      if (!added && (it->second.spelling != folder || it->second.kind == Kind::file)) return false;
    }
    auto [it, added] = placed_.try_emplace(lowerAscii(p), Placed{p, directory ? Kind::directoryEntry : Kind::file});
    if (added) return true;
    // Only a directory entry for a folder an earlier entry implied, as
    // archivers write them after their contents, is no clash.
    if (!directory || it->second.kind != Kind::folder || it->second.spelling != p) return false;
    it->second.kind = Kind::directoryEntry;
    return true;
  }

 private:
  enum class Kind { folder, directoryEntry, file };
  struct Placed {
    std::string spelling;
    Kind kind;
  };
  std::map<std::string, Placed> placed_;
};

// The pack-path rule, the folder-join rule and the Windows name rule, the
// first failure in the reader's order.
Result<std::string> joinPackPath(PackWalkTexts texts, std::string_view folder, const std::string& p) {
  Result<std::string> joined = safeAssetPath(folder, p);
  Error packPath = validPackPath(p);
  if (texts == PackWalkTexts::hash && packPath) return packPath;
  if (!joined.ok()) return joined.error();
  if (packPath) return packPath;
  if (!windowsCanHold(p)) return Error::plain(format(Text::petsPackBadPath, p));
  return joined;
}

}  // namespace

Error walkPackEntries(OpenedPack& pack, PackWalkTexts texts, std::string_view folder, const PackEntryVisitor& visitor) {
  zip_t* const archive = pack.archive.get();
  const bool unpacking = !folder.empty();
  if (!unpacking) folder = kNoFolder;
  PlacedPaths placed;
  std::int64_t total = 0;
  std::unique_ptr<char[]> buffer(new char[kPackCopyBuffer]);
  for (zip_uint64_t i = 0; i < pack.entries; ++i) {
    Result<std::string> stored = pack.names.next(archive, i);
    if (!stored.ok()) return Error::plain(Text::petsPackUnreadable);
    PackEntry entry;
    entry.storedName = std::move(stored).value();
    const std::string& name = entry.storedName;
    entry.path = cleanEntryName(name);
    const std::string& p = entry.path;
    if (p == ".") continue;
    // The content hash words these two with the pack-path rule, which
    // refuses every such path.
    if (escapes(p)) {
      if (Error e = texts == PackWalkTexts::hash ? validPackPath(p) : Error()) return e;
      return Error::plain(format(Text::petsPackEscapingPath, name));
    }
    if (depth(p) > kMaxEntryDepth) {
      if (Error e = texts == PackWalkTexts::hash ? validPackPath(p) : Error()) return e;
      return Error::plain(format(Text::petsPackTooDeep, name));
    }
    const PackEntryKind kind = packEntryKind(archive, i, name);
    entry.directory = kind.directory;
    if (!placed.place(p, kind.directory)) return Error::plain(format(Text::petsPackDuplicatePath, name));
    std::string dest = NIMBET_TRY(joinPackPath(texts, folder, p));
    if (unpacking) entry.dest = std::move(dest);
    if (kind.symlink || (kind.special && !kind.directory)) {
      return Error::plain(format(Text::petsPackUnsupportedFile, name));
    }
    if (kind.directory) {
      if (visitor.directory) {
        if (Error e = visitor.directory(entry)) return e;
      }
      continue;
    }

    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive, i, 0, &st) != 0) return Error::plain(zip_strerror(archive));
    const std::uint64_t declared = (st.valid & ZIP_STAT_SIZE) != 0 ? st.size : 0;
    if (declared > static_cast<std::uint64_t>(kMaxPackBytes - total)) return Error::plain(Text::petsPackTooLargeUnpacked);

    ZipEntryReader reader;
    if (Error e = reader.open(archive, i)) return e;
    // One byte more than the budget is enough to tell that it was exceeded.
    PackEntryData data(reader, kMaxPackBytes + 1 - total, buffer.get());
    Error visited = visitor.file(entry, data);
    while (!visited && !data.atEnd()) {
      Result<std::string_view> rest = data.next();
      if (!rest.ok()) visited = rest.error();
    }
    // The visitor's failure (its copy, then its own close) before that of
    // closing the entry.
    Error closed = reader.close();
    if (visited) return visited;
    if (closed) return closed;
    total += data.bytesRead();
    if (total > kMaxPackBytes) return Error::plain(Text::petsPackTooLargeUnpacked);
  }
  return {};
}

std::int64_t packDeclaredBytes(const OpenedPack& pack) {
  std::int64_t total = 0;
  for (zip_uint64_t i = 0; i < pack.entries; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(pack.archive.get(), i, 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE) != 0) {
      total += static_cast<std::int64_t>(std::min<zip_uint64_t>(st.size, static_cast<zip_uint64_t>(kMaxPackBytes)));
    }
  }
  return total;
}

}  // namespace nimbet
