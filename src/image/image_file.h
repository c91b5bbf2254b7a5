#pragma once
// Reading frame images from files with bounds, so that a damaged or hostile
// file costs little: the header first, from as few bytes as it needs, and
// then, for decoding, the whole file once, refused from its size alone when
// no honest frame could be that large. The pet folder check and the frame
// loader read frames through these, so a pack that passes the check is one
// the loader will read.
//
// The functions keep no state and may run on any thread.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "base/error.h"
#include "image/image_decode.h"

namespace nimbet {

// How far into a file the header may reach. A PNG's lies in its first 33
// bytes; a WebP's ends after the chunks before its image data, an alpha
// plane among them, which for a frame of at most 1024 x 1024 pixels is at
// most about a megabyte. The bound is far above that.
inline constexpr std::size_t kMaxImageHeaderBytes = 32 * 1024 * 1024;

// The largest frame file that is read whole. A frame has at most 1024 x 1024
// pixels; even stored without compression at 16 bits per channel (8 MiB of
// samples, plus a filter byte a row and the deflate and chunk framing) a PNG
// of it stays under 9 MiB, and a WebP is smaller still. The bound leaves room
// for generous metadata and sits far below what a load can afford to hold.
inline constexpr std::uint64_t kMaxImageFileBytes = 64 * 1024 * 1024;

struct ImageFileHeader {
  // The header, or why there is none: the file's read error when
  // `readFailed`, otherwise readImageHeader's answer on the bytes read (or
  // the refusal of a header that would reach beyond the bound).
  Result<ImageHeader> header = Error::plain("image: unknown format");
  bool readFailed = false;
  std::size_t bytesRead = 0;  // how much of the file was read for it
};

// Reads the header of the open `file` from its current position (its start),
// reading only as much as imageHeaderLength asks for and never more than
// `bound` bytes: a header that would reach further is refused before the
// bytes are read. `path` names the file in error texts. The file stays open.
ImageFileHeader readImageFileHeader(std::FILE* file, const std::filesystem::path& path,
                                    std::size_t bound = kMaxImageHeaderBytes);

// Fails when the file is larger than `maxBytes` ("image: file of N bytes, a
// frame has at most M") or its size cannot be read (that error).
Error checkImageFileSize(const std::filesystem::path& path, std::uint64_t maxBytes = kMaxImageFileBytes);

struct ImageFileBytes {
  // The whole file; or why not: the file could not be opened or read, or
  // (`tooLarge`) it holds more than the bound, or (`outOfMemory`) the
  // process could not find the memory to hold it.
  Result<std::string> bytes = std::string();
  bool tooLarge = false;
  bool outOfMemory = false;
};

// Opens `path` and reads it whole for decoding. A file larger than
// `maxBytes` is refused from its size before anything is read, and one that
// grows past the bound while it is read is refused too, so at most
// `maxBytes` + 1 bytes are ever held.
ImageFileBytes readImageFile(const std::filesystem::path& path, std::uint64_t maxBytes = kMaxImageFileBytes);

// A frame file read for both its header check and its decoding.
struct ImageFileRead {
  Error openError;          // it could not be opened: nothing else is set
  ImageFileHeader header;   // as readImageFileHeader gives it
  ImageFileBytes contents;  // as readImageFile gives it
};

// Opens `path` once and gives what readImageFileHeader on the fresh stream
// and then readImageFile would give for a file that does not change in
// between. A file within `maxBytes` is read once, whole, and its header
// taken from those bytes, so the header checked is the header of the bytes
// decoded. A larger file, or one whose size or bytes cannot be read, has its
// header read from the stream alone, as readImageFileHeader does.
ImageFileRead readImageFileOnce(const std::filesystem::path& path, std::uint64_t maxBytes = kMaxImageFileBytes,
                                std::size_t headerBound = kMaxImageHeaderBytes);

}  // namespace nimbet
