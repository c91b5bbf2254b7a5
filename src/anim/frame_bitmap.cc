#include "anim/frame_bitmap.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "anim/display_scale.h"

namespace nimbet {

namespace {

// Halves away from zero, exactly, for the non-negative values seen here.
inline double roundHalfAway(double v) {
  double t = std::trunc(v);
  if (std::fabs(v - t) >= 0.5) t += std::copysign(1.0, v);
  return t;
}

// A 16-bit channel value to 8 bits: value / 257, halves away from zero,
// clamped. Values here are never negative.
inline std::uint8_t toByte(double value) {
  const double q = value / 257.0;
  if (!(q > 0)) return 0;
  if (q >= 255) return 255;
  const auto t = static_cast<std::int32_t>(q);
  return static_cast<std::uint8_t>(q - t >= 0.5 ? t + 1 : t);
}

struct Sample {
  std::int32_t i0;
  std::int32_t i1;
  double f;
};

// The sampling grid of one axis: source coordinate (k + 0.5) / s - 0.5,
// clamped into the image, optionally mirrored.
std::vector<Sample> axisSamples(std::int32_t dest, std::int32_t source, double s, bool mirror) {
  std::vector<Sample> out(static_cast<std::size_t>(dest));
  const double maxCoord = static_cast<double>(source - 1);
  for (std::int32_t k = 0; k < dest; ++k) {
    double c = (static_cast<double>(k) + 0.5) / s - 0.5;
    c = std::clamp(c, 0.0, maxCoord);
    if (mirror) c = maxCoord - c;
    const double fl = std::floor(c);
    const auto i0 = static_cast<std::int32_t>(fl);
    out[static_cast<std::size_t>(k)] = {i0, std::min(i0 + 1, source - 1), c - fl};
  }
  return out;
}

}  // namespace

std::int32_t scaledSide(std::int32_t source, double s) {
  const double v = roundHalfAway(static_cast<double>(source) * s);
  return std::max<std::int32_t>(1, static_cast<std::int32_t>(v));
}

void scaleFrame(const DecodedImage& image, bool mirror, double scale, std::int32_t w, std::int32_t h,
                std::uint8_t* out) {
  const std::vector<Sample> xs = axisSamples(w, image.width, scale, mirror);
  const std::vector<Sample> ys = axisSamples(h, image.height, scale, false);
  const std::size_t stride = static_cast<std::size_t>(image.width);
  for (std::int32_t i = 0; i < h; ++i) {
    const Sample& y = ys[static_cast<std::size_t>(i)];
    const std::uint16_t* row0 = image.rgba.data() + 4 * static_cast<std::size_t>(y.i0) * stride;
    const std::uint16_t* row1 = image.rgba.data() + 4 * static_cast<std::size_t>(y.i1) * stride;
    std::uint8_t* dst = out + static_cast<std::size_t>(i) * static_cast<std::size_t>(w) * 4;
    for (std::int32_t j = 0; j < w; ++j, dst += 4) {
      const Sample& x = xs[static_cast<std::size_t>(j)];
      const std::uint16_t* p00 = row0 + 4 * x.i0;
      const std::uint16_t* p10 = row0 + 4 * x.i1;
      const std::uint16_t* p01 = row1 + 4 * x.i0;
      const std::uint16_t* p11 = row1 + 4 * x.i1;
      // Sprites are mostly empty: four fully transparent neighbours give a
      // fully transparent pixel, exactly as the arithmetic below would.
      std::uint64_t q00, q10, q01, q11;
      std::memcpy(&q00, p00, 8);
      std::memcpy(&q10, p10, 8);
      std::memcpy(&q01, p01, 8);
      std::memcpy(&q11, p11, 8);
      if ((q00 | q10 | q01 | q11) == 0) {
        std::memset(dst, 0, 4);
        continue;
      }
      double v[4];
      for (int c = 0; c < 4; ++c) {
        const double c00 = p00[c], c10 = p10[c], c01 = p01[c], c11 = p11[c];
        const double top = c00 + (c10 - c00) * x.f;
        const double bottom = c01 + (c11 - c01) * x.f;
        v[c] = top + (bottom - top) * y.f;
      }
      // RGBA in, BGRA out.
      dst[0] = toByte(v[2]);
      dst[1] = toByte(v[1]);
      dst[2] = toByte(v[0]);
      dst[3] = toByte(v[3]);
    }
  }
}

std::optional<FrameBitmap> createFrameBitmap(BitmapStore& store, const DecodedImage& image, bool mirror,
                                             double displayScale, std::mutex* allocation) {
  const double s = normalizeDisplayScale(displayScale);
  FrameBitmap fb;
  fb.width = scaledSide(image.width, s);
  fb.height = scaledSide(image.height, s);
  std::uint8_t* pixels = nullptr;
  {
    std::unique_lock<std::mutex> lock;
    if (allocation != nullptr) lock = std::unique_lock(*allocation);
    fb.bitmap = OwnedBitmap(store, store.createBitmap(fb.width, fb.height, &pixels));
    if (pixels == nullptr) fb.bitmap.reset();  // still one call at a time
  }
  if (!fb.bitmap) return std::nullopt;
  scaleFrame(image, mirror, s, fb.width, fb.height, pixels);
  return fb;
}

}  // namespace nimbet
