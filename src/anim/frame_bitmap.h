#pragma once
// Turning one decoded image into one window-ready bitmap: scaled by bilinear
// sampling on the display scale's own grid, optionally mirrored, stored as
// premultiplied BGRA in a 32-bit top-down bitmap.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>

#include "anim/display_scale.h"
#include "base/error.h"
#include "image/image_decode.h"
#include "platform/bitmap.h"

namespace nimbet {

struct FrameBitmap {
  OwnedBitmap bitmap;
  std::int32_t width = 0;
  std::int32_t height = 0;
};

// The destination size of a side of `source` pixels at scale s (already
// normalised): at least 1, halves rounded away from zero.
std::int32_t scaledSide(std::int32_t source, double s);

// What a destination holds before it is filled: anything, or zeros (as every
// new bitmap of a BitmapStore), where transparent black need not be written.
enum class Destination { unknown, zeroed };

// Scales `image` into `out` (w * h * 4 bytes, BGRA premultiplied). Every byte
// is exactly the sampling formula's: per channel, top and bottom lerped in
// doubles along x, then along y, divided by 257, halves rounded away from
// zero, clamped to 0..255. Only with Destination::zeroed may `out` be left
// unwritten where the result is transparent black.
void scaleFrame(const DecodedImage& image, bool mirror, double scale, std::int32_t w, std::int32_t h,
                std::uint8_t* out, Destination destination = Destination::unknown);

// Creates the bitmap through the store and fills it; none when the store
// cannot make the bitmap. `allocation`, when given, is held while the store is
// asked, so that loads on several threads ask one at a time.
std::optional<FrameBitmap> createFrameBitmap(BitmapStore& store, const DecodedImage& image, bool mirror,
                                             FrameScale scale, std::mutex* allocation = nullptr);

enum class FrameBitmaps { none, normal, normalAndMirrored };

struct FrameRequest {
  FrameScale scale;
  FrameBitmaps bitmaps = FrameBitmaps::normal;
  // The sides the file's header gave: bitmaps are made only for an image of
  // these sides.
  std::int32_t width = 0;
  std::int32_t height = 0;
};

// A frame file decoded straight into its bitmaps.
struct DecodedFrame {
  std::int32_t width = 0;  // the image's own sides
  std::int32_t height = 0;
  std::optional<FrameBitmap> normal;    // when asked for and made
  std::optional<FrameBitmap> mirrored;  // when asked for and made
  bool bitmapFailed = false;            // the store could not make them: none kept
};

// Decodes `bytes` as decodeImage does and makes the bitmaps asked for, the
// same bytes as createFrameBitmap makes from the decoded image, but as the
// rows come: each bitmap row as soon as the two source rows it samples are
// decoded, so that no whole 16-bit image is written and read back. A file
// whose sides differ from the request's, or a request for none, is only
// decoded. A decode failure is decodeImage's error, and then no bitmap is
// kept; when the store fails the file is still decoded to the end, so that a
// damaged file is reported as such first. `allocation` as for
// createFrameBitmap.
Result<DecodedFrame> decodeFrameBitmaps(BitmapStore& store, std::string_view bytes, std::int32_t maxSide,
                                        const FrameRequest& request, std::mutex* allocation = nullptr);

}  // namespace nimbet
