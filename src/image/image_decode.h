#pragma once
// Decoding of frame images. The format is recognised by content (PNG or
// WebP), never by the file name. The header is read first so that the size
// can be checked before any pixel is decoded.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace nimbet {

enum class ImageFormat { png, webp };

struct ImageHeader {
  ImageFormat format = ImageFormat::png;
  std::int64_t width = 0;
  std::int64_t height = 0;
};

// A decoded image as 16-bit, alpha-premultiplied red, green, blue, alpha
// (0 to 65535; an 8-bit value v is v * 257, straight alpha premultiplied as
// c * a / 65535 with integer division).
struct DecodedImage {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<std::uint16_t> rgba;  // 4 per pixel, rows top to bottom

  const std::uint16_t* pixel(std::int32_t x, std::int32_t y) const {
    return rgba.data() + 4 * (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x));
  }
};

// Reads only the header of the encoded bytes. Unknown formats and damaged
// headers are errors. A header is accepted only when the decoder accepted it:
// a PNG needs its signature and an IHDR chunk that libpng checked (sides,
// bit depth, colour type, methods, CRC); a WebP needs its chunks up to and
// including the frame header of the image data (an alpha chunk before it
// whole), which libwebp checked against the canvas. Bytes that stop before
// that are an error, not a guess. The sides are not bounded here: that is
// the caller's check.
Result<ImageHeader> readImageHeader(std::string_view bytes);

// How many bytes from the start of a file readImageHeader needs, as far as
// `prefix` (the first bytes of the file) tells. While the answer is larger
// than prefix.size(), more of the file may complete the header; once it is
// not, readImageHeader has all it will ever need. For a WebP the answer
// grows as the chunk sizes ahead of the image data come into view.
std::uint64_t imageHeaderLength(std::string_view prefix);

// Decodes the whole image. `maxSide` bounds the decoder itself as a second
// line of defence. Threads may decode at the same time; each keeps the
// memory of its last straight pixels (at most 4 MiB) for its next decode.
Result<DecodedImage> decodeImage(std::string_view bytes, std::int32_t maxSide);

// Straight 8-bit RGBA to the premultiplied 16-bit form.
void premultiplyRgba8(const std::uint8_t* straight, std::size_t pixels, std::uint16_t* out);

}  // namespace nimbet
