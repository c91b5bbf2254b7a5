#include "anim/frame_bitmap.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/diag.h"
#include "shell/display_scale.h"

namespace nimbet {

namespace {

// Halves away from zero, exactly, for the non-negative values seen here.
inline double roundHalfAway(double v) {
  double t = std::trunc(v);
  if (std::fabs(v - t) >= 0.5) t += std::copysign(1.0, v);
  return t;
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
  // Output channel order BGRA from source order RGBA.
  static constexpr int kSourceChannel[4] = {2, 1, 0, 3};
  for (std::int32_t i = 0; i < h; ++i) {
    const Sample& y = ys[static_cast<std::size_t>(i)];
    std::uint8_t* row = out + static_cast<std::size_t>(i) * static_cast<std::size_t>(w) * 4;
    for (std::int32_t j = 0; j < w; ++j) {
      const Sample& x = xs[static_cast<std::size_t>(j)];
      const std::uint16_t* p00 = image.pixel(x.i0, y.i0);
      const std::uint16_t* p10 = image.pixel(x.i1, y.i0);
      const std::uint16_t* p01 = image.pixel(x.i0, y.i1);
      const std::uint16_t* p11 = image.pixel(x.i1, y.i1);
      for (int k = 0; k < 4; ++k) {
        const int c = kSourceChannel[k];
        const double c00 = p00[c], c10 = p10[c], c01 = p01[c], c11 = p11[c];
        const double top = c00 + (c10 - c00) * x.f;
        const double bottom = c01 + (c11 - c01) * x.f;
        const double value = top + (bottom - top) * y.f;
        const double v8 = std::clamp(roundHalfAway(value / 257.0), 0.0, 255.0);
        row[4 * j + k] = static_cast<std::uint8_t>(v8);
      }
    }
  }
}

FrameBitmap createFrameBitmap(Desktop& desktop, const DecodedImage& image, bool mirror, double displayScale) {
  const double s = normalizeDisplayScale(displayScale);
  FrameBitmap fb;
  fb.width = scaledSide(image.width, s);
  fb.height = scaledSide(image.height, s);
  std::uint8_t* pixels = nullptr;
  fb.handle = desktop.createBitmap(fb.width, fb.height, &pixels);
  if (fb.handle == 0 || pixels == nullptr) fatal("CreateDIBSection 失败");
  scaleFrame(image, mirror, s, fb.width, fb.height, pixels);
  return fb;
}

}  // namespace nimbet
