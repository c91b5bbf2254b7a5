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
// whole; image data right after "WEBP", without a chunk header, counts as
// libwebp reads it), which libwebp checked against the canvas. Bytes that
// stop before that are an error, not a guess. The sides are not bounded
// here: that is the caller's check.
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

// Takes an image's rows while decodeImageRows decodes it: its sides first,
// then rows 0 to height - 1 in order, each premultiplied exactly as in
// DecodedImage. A row it does not ask for is still decoded (the formats need
// every row to reach the next one) but not premultiplied. Called on the
// decoding thread; a method may throw std::bad_alloc, which leaves the decode.
class ImageRowSink {
 public:
  // Once, before any row, with sides within the decode's bound.
  virtual void begin(std::int32_t width, std::int32_t height) = 0;
  // Where row y goes (4 * width values), or null when it is not wanted.
  virtual std::uint16_t* rowBuffer(std::int32_t y) = 0;
  // Row y is in the place rowBuffer gave for it. Its pixels before `first`
  // and from `last` on are transparent black (all four values 0); when
  // first == last, all of them are.
  virtual void rowDone(std::int32_t y, std::int32_t first, std::int32_t last) = 0;

 protected:
  ~ImageRowSink() = default;
};

// Decodes as decodeImage does, with the same checks and the same errors, but
// hands the rows to `sink` instead of keeping the image. A PNG without
// interlacing is read a row at a time; an interlaced PNG (complete only after
// its last pass) and a WebP are decoded whole into the thread's straight
// 8-bit memory first. On success every row was handed out. On failure, rows
// already handed out are not taken back: the caller drops what it made of
// them.
Error decodeImageRows(std::string_view bytes, std::int32_t maxSide, ImageRowSink& sink);

// Straight 8-bit RGBA to the premultiplied 16-bit form.
void premultiplyRgba8(const std::uint8_t* straight, std::size_t pixels, std::uint16_t* out);

}  // namespace nimbet
