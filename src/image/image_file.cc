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

// The walk to the end of a header: a first read of one page, then on as far
// as imageHeaderLength asks, never beyond `bound`. `bytes()` is what has
// arrived so far, `extend(n)` fetches up to n more and says whether all of
// them came, and `failure()`, once the walk stops, the read's error if any.
// A file and the same bytes in memory give the same answer.
template <class Bytes, class Extend, class Failure>
ImageFileHeader walkHeader(std::size_t bound, Bytes bytes, Extend extend, Failure failure) {
  ImageFileHeader out;
  bool more = extend(std::min(bound, kFirstRead));
  for (;;) {
    const std::uint64_t need = imageHeaderLength(bytes());
    if (!more || need <= bytes().size()) break;
    if (need > bound) {
      out.bytesRead = bytes().size();
      out.header = Error::plain(format("image: header reaches beyond the first %d bytes", bound));
      return out;
    }
    // Reading at least as much again keeps the walks over the chunks seen
    // so far few, however many small chunks a file strings together.
    const std::size_t target = std::min<std::uint64_t>(bound, std::max<std::uint64_t>(need, 2 * bytes().size()));
    more = extend(target - bytes().size());
  }
  out.bytesRead = bytes().size();
  if (Error e = failure()) {
    out.readFailed = true;
    out.header = std::move(e);
    return out;
  }
  out.header = readImageHeader(bytes());
  return out;
}

// The header of a file whose bytes are all in memory.
ImageFileHeader headerOfBytes(std::string_view all, std::size_t bound) {
  try {
    std::size_t have = 0;
    return walkHeader(
        bound, [&] { return all.substr(0, have); },
        [&](std::size_t want) {
          const std::size_t asked = have + want;
          have = std::min(all.size(), asked);
          return have == asked;
        },
        [] { return Error(); });
  } catch (const std::bad_alloc&) {
    ImageFileHeader out;
    out.header = Error::plain("image: out of memory");
    return out;
  }
}

// Reads the rest of an open file of `size` bytes (as its size was taken)
// whole, within `maxBytes`: one read into a buffer of the file's size, and
// one byte more to notice a file that grew since its size was taken; such a
// file is read on, in doubling steps, only up to the bound.
ImageFileBytes readWhole(std::FILE* file, const std::filesystem::path& path, std::uint64_t size,
                         std::uint64_t maxBytes) {
  ImageFileBytes out;
  std::string bytes;
  bool more = readMore(file, bytes, static_cast<std::size_t>(size) + 1);
  while (more && bytes.size() <= maxBytes) {
    const std::uint64_t target = std::min<std::uint64_t>(maxBytes + 1, 2 * bytes.size());
    more = readMore(file, bytes, static_cast<std::size_t>(target - bytes.size()));
  }
  if (std::ferror(file)) {
    out.bytes = readError(path);
  } else if (bytes.size() > maxBytes) {
    out.bytes = tooLargeError(bytes.size(), maxBytes);
    out.tooLarge = true;
  } else {
    out.bytes = std::move(bytes);
  }
  return out;
}

}  // namespace

ImageFileHeader readImageFileHeader(std::FILE* file, const std::filesystem::path& path, std::size_t bound) {
  ImageFileHeader out;
  // The buffer is at most `bound` bytes, but that may still be more than the
  // process can get; the header is then not read, like any other failure.
  try {
    std::string bytes;
    out = walkHeader(
        bound, [&] { return std::string_view(bytes); },
        [&](std::size_t want) { return readMore(file, bytes, want); },
        [&] { return std::ferror(file) ? readError(path) : Error(); });
  } catch (const std::bad_alloc&) {
    out = ImageFileHeader{};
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
  return readWhole(file.get(), path, size.value(), maxBytes);
}

ImageFileRead readImageFileOnce(const std::filesystem::path& path, std::uint64_t maxBytes, std::size_t headerBound) {
  ImageFileRead out;
  Result<FilePtr> opened = openFile(path, "rb");
  if (!opened.ok()) {
    out.openError = opened.error();
    return out;
  }
  const FilePtr file = std::move(opened).value();
  // The file goes in large reads straight into the caller's buffer: a
  // stream buffer would only cost an allocation, a query of the file and a
  // copy of every byte.
  std::setvbuf(file.get(), nullptr, _IONBF, 0);
  // Whenever the file cannot be read whole, its header comes from the
  // stream's start as if nothing had been read, so that a file the header
  // check would refuse is refused as such.
  auto headerFromStream = [&] {
    std::rewind(file.get());
    out.header = readImageFileHeader(file.get(), path, headerBound);
  };
  Result<std::uint64_t> size = sizeOf(path);
  if (!size.ok()) {
    out.contents.bytes = size.error();
    headerFromStream();
    return out;
  }
  if (size.value() > maxBytes) {
    out.contents.bytes = tooLargeError(size.value(), maxBytes);
    out.contents.tooLarge = true;
    headerFromStream();
    return out;
  }
  try {
    out.contents = readWhole(file.get(), path, size.value(), maxBytes);
  } catch (const std::bad_alloc&) {
    out.contents = ImageFileBytes{};
    out.contents.bytes = Error::plain("image: out of memory");
    out.contents.outOfMemory = true;
  }
  if (out.contents.bytes.ok()) {
    out.header = headerOfBytes(out.contents.bytes.value(), headerBound);
  } else {
    headerFromStream();
  }
  return out;
}

}  // namespace nimbet
