#pragma once
// Turning one decoded image into one window-ready bitmap: scaled by bilinear
// sampling on the display scale's own grid, optionally mirrored, stored as
// premultiplied BGRA in a 32-bit top-down bitmap.

#include <cstdint>
#include <mutex>
#include <optional>

#include "anim/display_scale.h"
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

// Scales `image` into `out` (w * h * 4 bytes, BGRA premultiplied). Every byte
// is exactly the sampling formula's: per channel, top and bottom lerped in
// doubles along x, then along y, divided by 257, halves rounded away from
// zero, clamped to 0..255.
void scaleFrame(const DecodedImage& image, bool mirror, double scale, std::int32_t w, std::int32_t h,
                std::uint8_t* out);

// Creates the bitmap through the store and fills it; none when the store
// cannot make the bitmap. `allocation`, when given, is held while the store is
// asked, so that loads on several threads ask one at a time.
std::optional<FrameBitmap> createFrameBitmap(BitmapStore& store, const DecodedImage& image, bool mirror,
                                             FrameScale scale, std::mutex* allocation = nullptr);

}  // namespace nimbet
