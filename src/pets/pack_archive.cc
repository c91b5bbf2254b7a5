#include "pets/pack_archive.h"

#include <algorithm>

#include "base/path.h"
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
  pack.archive = openPackArchive(pathFromUtf8(archivePath), openError);
  if (!pack.archive) return Error::plain("宠物包无法打开或已经损坏");
  const zip_int64_t count = zip_get_num_entries(pack.archive.get(), 0);
  if (count < 0) return Error::plain("宠物包无法打开或已经损坏");
  if (static_cast<std::uint64_t>(count) > kMaxPackFiles) return Error::plain("宠物包内文件过多");
  pack.entries = static_cast<zip_uint64_t>(count);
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

}  // namespace nimbet
