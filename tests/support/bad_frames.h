#pragma once
// Frame files made byte by byte for the header checks: PNGs with chosen IHDR
// fields, WebPs with damaged or displaced headers, and sparse files that
// claim gigabytes while taking no disk.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace nimbet::fixture {

struct IhdrFields {
  std::uint32_t width = 5;
  std::uint32_t height = 3;
  std::uint8_t bitDepth = 8;
  std::uint8_t colourType = 6;  // RGBA
  std::uint8_t compression = 0;
  std::uint8_t filter = 0;
  std::uint8_t interlace = 0;
};

// The signature, an IHDR chunk holding `fields` under a correct CRC, and
// IEND: a header that stands or falls by its fields alone.
std::string pngWithIhdr(const IhdrFields& fields);

struct BadFrame {
  std::string what;
  std::string bytes;
};

// Files that begin as a PNG or WebP whose header the decoder refuses: invalid
// IHDR fields, a cut or corrupted IHDR, damaged VP8, VP8L and VP8X headers,
// and a VP8X chunk with no image data behind it.
std::vector<BadFrame> framesWithRefusedHeaders();

// A decodable w x h WebP of one colour with alpha `alpha` (lossy, so the
// alpha plane is an ALPH chunk ahead of the image data), its alpha plane
// stored uncompressed: w x h + 1 bytes before the image data begins, so its
// header ends that far into the file.
std::string webpWithRawAlpha(int w, int h, std::uint8_t alpha);

// Writes `head` to `path`, then extends the file to `size` bytes without
// writing them (a sparse file: nothing is stored for the rest, which reads
// as zeros). False when the file could not be made.
bool writeSparseFile(const std::string& path, std::string_view head, std::uint64_t size);

}  // namespace nimbet::fixture
