#include "image/image_file.h"

#include <algorithm>
#include <new>
#include <system_error>

#include "base/format.h"
#include "platform/files.h"
#include "platform/fs.h"

namespace nimbet {

namespace {

// The first read: one page, enough for any PNG header and nearly every WebP.
constexpr std::size_t kFirstRead = 4096;

// Reads up to `want` bytes at the end of `bytes`, keeping what arrived.
// False when the file ended or failed before `want` bytes came.
bool readMore(std::FILE* file, std::string& bytes, std::size_t want) {
  const std::size_t old = bytes.size();
  bytes.resize(old + want);
  const std::size_t got = std::fread(bytes.data() + old, 1, want, file);
  bytes.resize(old + got);
  return got == want;
}

// A failed read has the same text on both systems, whatever the C library
// left in errno.
Error readError(const std::filesystem::path& path) {
  return systemError("read", path, std::make_error_code(std::errc::io_error));
}

Result<std::uint64_t> sizeOf(const std::filesystem::path& path) {
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec) return systemError("stat", path, ec);
  return static_cast<std::uint64_t>(size);
}

Error tooLargeError(std::uint64_t size, std::uint64_t maxBytes) {
  return Error::plain(format("image: file of %d bytes, a frame has at most %d", size, maxBytes));
}

}  // namespace

ImageFileHeader readImageFileHeader(std::FILE* file, const std::filesystem::path& path, std::size_t bound) {
  ImageFileHeader out;
  // The buffer is at most `bound` bytes, but that may still be more than the
  // process can get; the header is then not read, like any other failure.
  try {
    std::string bytes;
    bool more = readMore(file, bytes, std::min(bound, kFirstRead));
    for (;;) {
      const std::uint64_t need = imageHeaderLength(bytes);
      if (!more || need <= bytes.size()) break;
      if (need > bound) {
        out.bytesRead = bytes.size();
        out.header = Error::plain(format("image: header reaches beyond the first %d bytes", bound));
        return out;
      }
      // Reading at least as much again keeps the walks over the chunks seen
      // so far few, however many small chunks a file strings together.
      const std::size_t target = std::min<std::uint64_t>(bound, std::max<std::uint64_t>(need, 2 * bytes.size()));
      more = readMore(file, bytes, target - bytes.size());
    }
    out.bytesRead = bytes.size();
    if (std::ferror(file)) {
      out.readFailed = true;
      out.header = readError(path);
      return out;
    }
    out.header = readImageHeader(bytes);
  } catch (const std::bad_alloc&) {
    out.header = Error::plain("image: out of memory");
  }
  return out;
}

Error checkImageFileSize(const std::filesystem::path& path, std::uint64_t maxBytes) {
  const std::uint64_t size = NIMBET_TRY(sizeOf(path));
  return size > maxBytes ? tooLargeError(size, maxBytes) : Error();
}

ImageFileBytes readImageFile(const std::filesystem::path& path, std::uint64_t maxBytes) {
  ImageFileBytes out;
  Result<FilePtr> opened = openFile(path, "rb");
  if (!opened.ok()) {
    out.bytes = opened.error();
    return out;
  }
  const FilePtr file = std::move(opened).value();
  Result<std::uint64_t> size = sizeOf(path);
  if (!size.ok()) {
    out.bytes = size.error();
    return out;
  }
  if (size.value() > maxBytes) {
    out.bytes = tooLargeError(size.value(), maxBytes);
    out.tooLarge = true;
    return out;
  }
  // One read into a buffer of the file's size, and one byte more to notice a
  // file that grew since its size was taken; such a file is read on, in
  // doubling steps, only up to the bound.
  std::string bytes;
  bool more = readMore(file.get(), bytes, static_cast<std::size_t>(size.value()) + 1);
  while (more && bytes.size() <= maxBytes) {
    const std::uint64_t target = std::min<std::uint64_t>(maxBytes + 1, 2 * bytes.size());
    more = readMore(file.get(), bytes, static_cast<std::size_t>(target - bytes.size()));
  }
  if (std::ferror(file.get())) {
    out.bytes = readError(path);
  } else if (bytes.size() > maxBytes) {
    out.bytes = tooLargeError(bytes.size(), maxBytes);
    out.tooLarge = true;
  } else {
    out.bytes = std::move(bytes);
  }
  return out;
}

}  // namespace nimbet
