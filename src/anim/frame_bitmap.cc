#include "anim/frame_bitmap.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "anim/display_scale.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
  float ff;  // f as a float, for the single-precision blend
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
    out[static_cast<std::size_t>(k)] = {i0, std::min(i0 + 1, source - 1), c - fl, static_cast<float>(c - fl)};
  }
  return out;
}

// The columns [lo, hi) of a source row from its first to its last pixel that
// is not transparent black (premultiplied, so all four channels are 0).
struct Span {
  std::int32_t lo = 0;
  std::int32_t hi = 0;  // lo == hi: nothing

  Span join(Span other) const {
    if (other.lo == other.hi) return *this;
    if (lo == hi) return other;
    return {std::min(lo, other.lo), std::max(hi, other.hi)};
  }
};

Span occupiedSpan(const std::uint16_t* row, std::int32_t width) {
  // Whether the n pixels from x are all empty: eight at a time for speed
  // over wide margins, then one at a time.
  auto empty = [row](std::int32_t x, std::int32_t n) {
    std::uint64_t any = 0;
    for (std::int32_t k = 0; k < n; ++k) {
      std::uint64_t q;
      std::memcpy(&q, row + 4 * static_cast<std::size_t>(x + k), 8);
      any |= q;
    }
    return any == 0;
  };
  constexpr std::int32_t kBlock = 8;
  Span span{0, width};
  while (span.hi - span.lo >= kBlock && empty(span.lo, kBlock)) span.lo += kBlock;
  while (span.lo < span.hi && empty(span.lo, 1)) ++span.lo;
  while (span.hi - span.lo >= kBlock && empty(span.hi - kBlock, kBlock)) span.hi -= kBlock;
  while (span.hi > span.lo && empty(span.hi - 1, 1)) --span.hi;
  if (span.lo == span.hi) span = {};
  return span;
}

// The destination columns [first, last) whose neighbourhood reaches the
// source columns of `used`. The table's source columns never decrease from
// left to right (never increase when mirrored), so the columns that reach
// form one run, found by halving.
std::pair<std::int32_t, std::int32_t> reachingColumns(const std::vector<Sample>& xs, bool mirror, Span used) {
  auto before = [&](const Sample& x) { return mirror ? x.i0 >= used.hi : x.i1 < used.lo; };
  auto within = [&](const Sample& x) { return mirror ? x.i1 >= used.lo : x.i0 < used.hi; };
  const auto first = std::partition_point(xs.begin(), xs.end(), before);
  const auto last = std::partition_point(first, xs.end(), within);
  return {static_cast<std::int32_t>(first - xs.begin()), static_cast<std::int32_t>(last - xs.begin())};
}

// A BGRA pixel as it is stored: blue in the lowest byte on a little-endian
// machine, which both builds are.
inline std::uint32_t bgra(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a) {
  return b | g << 8 | r << 16 | a << 24;
}

// One colour under the whole neighbourhood: every lerp gives each channel c
// back exactly, and c / 257 lies at least 1/257 from a half (257 is odd),
// so rounding it half away is the integer floor((c + 128) / 257).
std::uint32_t flatPixel(std::uint64_t rgba) {
  auto channel = [rgba](int k) { return (static_cast<std::uint32_t>(rgba >> (16 * k) & 0xFFFF) + 128) / 257; };
  return bgra(channel(0), channel(1), channel(2), channel(3));
}

// The formula, one channel after the other in doubles.
std::uint32_t blendPixelExact(const std::uint16_t* p00, const std::uint16_t* p10, const std::uint16_t* p01,
                              const std::uint16_t* p11, double fx, double fy) {
  std::uint32_t v[4];
  for (int c = 0; c < 4; ++c) {
    const double c00 = p00[c], c10 = p10[c], c01 = p01[c], c11 = p11[c];
    const double top = c00 + (c10 - c00) * fx;
    const double bottom = c01 + (c11 - c01) * fx;
    v[c] = toByte(top + (bottom - top) * fy);
  }
  return bgra(v[0], v[1], v[2], v[3]);
}

#if defined(__SSE2__)
// The formula in single precision, the four channels in one instruction,
// rounded only where that cannot differ from rounding the doubles' result.
// With every value below 2^16, each float operation is off by at most half
// a unit in the last place, 2^-9, and the sampling fractions by 2^-25 each;
// taken through the three lerps, the float value lies within 0.026 of the
// doubles' value, and its quotient by 257 (times the float nearest 1/257)
// within 1.3e-4 of theirs. The rounding is taken as the truncations of
// quotient + 0.5 - kSlack and quotient + 0.5 + kSlack, kSlack being more than
// three times that bound: when the two agree, no half lies near either
// quotient, so both round alike and the truncation is that rounding (never
// above 255, never below 0). When they differ (a quotient next to a half,
// as where a fraction of the grid is one half and two neighbours differ by
// an odd value) the pixel is computed in doubles, exactly as the formula
// says.
constexpr float kSlack = 1.0f / (1 << 11);

inline __m128 channels(__m128i widened) { return _mm_cvtepi32_ps(widened); }

inline __m128 lerp(__m128 from, __m128 to, __m128 f) { return _mm_add_ps(from, _mm_mul_ps(_mm_sub_ps(to, from), f)); }

// A neighbourhood whose float result lies next to a half: the formula in
// doubles. Rare, and kept out of the loop.
[[gnu::noinline]] std::uint32_t blendNearHalf(__m128i upper, __m128i lower, double fx, double fy) {
  alignas(16) std::uint16_t p[2][8];
  _mm_store_si128(reinterpret_cast<__m128i*>(p[0]), upper);
  _mm_store_si128(reinterpret_cast<__m128i*>(p[1]), lower);
  return blendPixelExact(p[0], p[0] + 4, p[1], p[1] + 4, fx, fy);
}

// The neighbourhood of two horizontally adjacent pixels from each row, as
// loaded: upper holds p00 then p10, lower p01 then p11. The fractions come
// both as the doubles of the formula and as floats in every lane.
inline std::uint32_t blendAdjacent(__m128i upper, __m128i lower, double fx, double fy, __m128 vfx, __m128 vfy) {
  const __m128i zero = _mm_setzero_si128();
  const __m128 top = lerp(channels(_mm_unpacklo_epi16(upper, zero)), channels(_mm_unpackhi_epi16(upper, zero)), vfx);
  const __m128 bottom = lerp(channels(_mm_unpacklo_epi16(lower, zero)), channels(_mm_unpackhi_epi16(lower, zero)), vfx);
  const __m128 q = _mm_mul_ps(lerp(top, bottom, vfy), _mm_set1_ps(1.0f / 257.0f));
  const __m128i low = _mm_cvttps_epi32(_mm_add_ps(q, _mm_set1_ps(0.5f - kSlack)));
  const __m128i high = _mm_cvttps_epi32(_mm_add_ps(q, _mm_set1_ps(0.5f + kSlack)));
  if (_mm_movemask_epi8(_mm_cmpeq_epi32(low, high)) != 0xFFFF) return blendNearHalf(upper, lower, fx, fy);
  // R, G, B, A in 32-bit lanes to the bytes B, G, R, A (all within 0 to 255).
  const __m128i bgraLanes = _mm_shuffle_epi32(low, _MM_SHUFFLE(3, 0, 1, 2));
  const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(bgraLanes, bgraLanes), zero);
  return static_cast<std::uint32_t>(_mm_cvtsi128_si32(bytes));
}

std::uint32_t blendPixel(const std::uint16_t* p00, const std::uint16_t* p10, const std::uint16_t* p01,
                         const std::uint16_t* p11, double fx, double fy) {
  const __m128i upper = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p00)),
                                           _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p10)));
  const __m128i lower = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p01)),
                                           _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p11)));
  return blendAdjacent(upper, lower, fx, fy, _mm_set1_ps(static_cast<float>(fx)), _mm_set1_ps(static_cast<float>(fy)));
}
#else
std::uint32_t blendPixel(const std::uint16_t* p00, const std::uint16_t* p10, const std::uint16_t* p01,
                         const std::uint16_t* p11, double fx, double fy) {
  return blendPixelExact(p00, p10, p01, p11, fx, fy);
}
#endif

// One destination row from its two source rows (their occupied spans
// given): row0 above, row1 below, at vertical fraction fy.
void scaleRow(const std::uint16_t* row0, Span span0, const std::uint16_t* row1, Span span1,
              const std::vector<Sample>& xs, bool mirror, double fy, std::int32_t w, std::uint8_t* dst,
              Destination destination) {
  // Sprites are mostly empty: a destination pixel whose neighbourhood lies
  // outside what both source rows hold samples four transparent pixels,
  // which gives transparent black. Only the columns between the first and
  // the last that reach the rows' contents are computed.
  const auto [first, last] = reachingColumns(xs, mirror, span0.join(span1));
  // In a zeroed destination transparent black is already there: not writing
  // it leaves the pages of empty rows and margins untouched, which for a
  // fresh bitmap saves their page faults.
  const bool zeroed = destination == Destination::zeroed;
  if (!zeroed) {
    std::memset(dst, 0, 4 * static_cast<std::size_t>(first));
    std::memset(dst + 4 * static_cast<std::size_t>(last), 0, 4 * static_cast<std::size_t>(w - last));
  }
  // Inside, a neighbourhood of one colour (transparent ones included)
  // takes the integer shortcut, and a run of them converts the colour once.
  std::uint64_t flat = 0;
  std::uint32_t flatBgra = 0;
  auto flatColour = [&](std::uint64_t rgba) {
    if (rgba != flat) {
      flat = rgba;
      flatBgra = flatPixel(rgba);
    }
    return flatBgra;
  };
#if defined(__SSE2__)
  const __m128 vfy = _mm_set1_ps(static_cast<float>(fy));
#endif
  for (std::int32_t j = first; j < last; ++j) {
    const Sample& x = xs[static_cast<std::size_t>(j)];
#if defined(__SSE2__)
    // Every column but the image's last samples two adjacent pixels: both
    // of a row in one load, and all four compared at once.
    if (x.i1 == x.i0 + 1) {
      const __m128i upper = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row0 + 4 * x.i0));
      const __m128i lower = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row1 + 4 * x.i0));
      const __m128i same = _mm_and_si128(_mm_cmpeq_epi32(upper, lower),
                                         _mm_cmpeq_epi32(upper, _mm_shuffle_epi32(upper, _MM_SHUFFLE(1, 0, 3, 2))));
      std::uint32_t pixel;
      if (_mm_movemask_epi8(same) == 0xFFFF) {
        std::uint64_t rgba;
        _mm_storel_epi64(reinterpret_cast<__m128i*>(&rgba), upper);
        pixel = flatColour(rgba);
      } else {
        pixel = blendAdjacent(upper, lower, x.f, fy, _mm_set1_ps(x.ff), vfy);
      }
      if (pixel != 0 || !zeroed) std::memcpy(dst + 4 * static_cast<std::size_t>(j), &pixel, 4);
      continue;
    }
#endif
    const std::uint16_t* p00 = row0 + 4 * x.i0;
    const std::uint16_t* p10 = row0 + 4 * x.i1;
    const std::uint16_t* p01 = row1 + 4 * x.i0;
    const std::uint16_t* p11 = row1 + 4 * x.i1;
    std::uint64_t q00, q10, q01, q11;
    std::memcpy(&q00, p00, 8);
    std::memcpy(&q10, p10, 8);
    std::memcpy(&q01, p01, 8);
    std::memcpy(&q11, p11, 8);
    std::uint32_t pixel;
    if (q00 == q10 && q00 == q01 && q00 == q11) {
      pixel = flatColour(q00);
    } else {
      pixel = blendPixel(p00, p10, p01, p11, x.f, fy);
    }
    if (pixel != 0 || !zeroed) std::memcpy(dst + 4 * static_cast<std::size_t>(j), &pixel, 4);
  }
}

// A bitmap of w x h from the store; none when the store cannot make it.
std::optional<FrameBitmap> allocateFrameBitmap(BitmapStore& store, std::int32_t w, std::int32_t h,
                                               std::mutex* allocation, std::uint8_t*& pixels) {
  FrameBitmap fb;
  fb.width = w;
  fb.height = h;
  pixels = nullptr;
  {
    std::unique_lock<std::mutex> lock;
    if (allocation != nullptr) lock = std::unique_lock(*allocation);
    fb.bitmap = OwnedBitmap(store, store.createBitmap(w, h, &pixels));
    if (pixels == nullptr) fb.bitmap.reset();  // still one call at a time
  }
  if (!fb.bitmap) return std::nullopt;
  return fb;
}

// The sink of decodeFrameBitmaps: source rows go into a ring of two, and each
// destination row is made as soon as the lower of its two source rows is in.
// The rows a destination row samples are one apart (or the same row at the
// bottom edge), and they never go up from one destination row to the next,
// so two slots hold all that is ever needed: row y lives in slot y % 2.
class FrameRows final : public ImageRowSink {
 public:
  FrameRows(BitmapStore& store, const FrameRequest& request, std::mutex* allocation)
      : store_(store), request_(request), allocation_(allocation) {}

  DecodedFrame frame;

  void begin(std::int32_t width, std::int32_t height) override {
    frame.width = width;
    frame.height = height;
    if (request_.bitmaps == FrameBitmaps::none || width != request_.width || height != request_.height) return;
    const double s = request_.scale.pixels();
    const std::int32_t w = scaledSide(width, s), h = scaledSide(height, s);
    frame.normal = allocateFrameBitmap(store_, w, h, allocation_, normalPixels_);
    if (frame.normal && request_.bitmaps == FrameBitmaps::normalAndMirrored) {
      frame.mirrored = allocateFrameBitmap(store_, w, h, allocation_, mirroredPixels_);
    }
    if (!frame.normal || (request_.bitmaps == FrameBitmaps::normalAndMirrored && !frame.mirrored)) {
      frame.bitmapFailed = true;
      frame.normal.reset();
      frame.mirrored.reset();
      return;  // decoded all the same: a decode failure comes first
    }
    width_ = width;
    w_ = w;
    h_ = h;
    xs_ = axisSamples(w, width, s, false);
    if (frame.mirrored) mirroredXs_ = axisSamples(w, width, s, true);
    ys_ = axisSamples(h, height, s, false);
    needed_.assign(static_cast<std::size_t>(height), false);
    for (const Sample& y : ys_) {
      needed_[static_cast<std::size_t>(y.i0)] = true;
      needed_[static_cast<std::size_t>(y.i1)] = true;
    }
    ring_.resize(2 * 4 * static_cast<std::size_t>(width));
    making_ = true;
  }

  std::uint16_t* rowBuffer(std::int32_t y) override {
    if (!making_ || !needed_[static_cast<std::size_t>(y)]) return nullptr;
    return slot(y);
  }

  void rowDone(std::int32_t y, std::int32_t first, std::int32_t last) override {
    spans_[y & 1] = first == last ? Span{} : Span{first, last};
    for (; next_ < h_ && ys_[static_cast<std::size_t>(next_)].i1 == y; ++next_) {
      const Sample& sy = ys_[static_cast<std::size_t>(next_)];
      const std::size_t offset = static_cast<std::size_t>(next_) * static_cast<std::size_t>(w_) * 4;
      scaleRow(slot(sy.i0), spans_[sy.i0 & 1], slot(sy.i1), spans_[sy.i1 & 1], xs_, false, sy.f, w_,
               normalPixels_ + offset, Destination::zeroed);
      if (frame.mirrored) {
        scaleRow(slot(sy.i0), spans_[sy.i0 & 1], slot(sy.i1), spans_[sy.i1 & 1], mirroredXs_, true, sy.f, w_,
                 mirroredPixels_ + offset, Destination::zeroed);
      }
    }
  }

 private:
  std::uint16_t* slot(std::int32_t y) { return ring_.data() + static_cast<std::size_t>(y & 1) * 4 * static_cast<std::size_t>(width_); }

  BitmapStore& store_;
  FrameRequest request_;
  std::mutex* allocation_;
  bool making_ = false;
  std::int32_t width_ = 0;  // of the source
  std::int32_t w_ = 0;      // of the bitmaps
  std::int32_t h_ = 0;
  std::vector<Sample> xs_;
  std::vector<Sample> mirroredXs_;
  std::vector<Sample> ys_;
  std::vector<bool> needed_;  // the source rows some destination row samples
  std::vector<std::uint16_t> ring_;
  Span spans_[2];
  std::int32_t next_ = 0;  // the next destination row
  std::uint8_t* normalPixels_ = nullptr;
  std::uint8_t* mirroredPixels_ = nullptr;
};

}  // namespace

std::int32_t scaledSide(std::int32_t source, double s) {
  const double v = roundHalfAway(static_cast<double>(source) * s);
  return std::max<std::int32_t>(1, static_cast<std::int32_t>(v));
}

void scaleFrame(const DecodedImage& image, bool mirror, double scale, std::int32_t w, std::int32_t h,
                std::uint8_t* out, Destination destination) {
  // Mirroring is only another column table: the pixel loop reads the
  // source columns it is given.
  const std::vector<Sample> xs = axisSamples(w, image.width, scale, mirror);
  const std::vector<Sample> ys = axisSamples(h, image.height, scale, false);
  const std::size_t stride = static_cast<std::size_t>(image.width);
  auto sourceRow = [&](std::int32_t y) { return image.rgba.data() + 4 * static_cast<std::size_t>(y) * stride; };
  std::vector<std::optional<Span>> spans(static_cast<std::size_t>(image.height));
  auto spanOf = [&](std::int32_t y) {
    std::optional<Span>& span = spans[static_cast<std::size_t>(y)];
    if (!span) span = occupiedSpan(sourceRow(y), image.width);
    return *span;
  };
  for (std::int32_t i = 0; i < h; ++i) {
    const Sample& y = ys[static_cast<std::size_t>(i)];
    scaleRow(sourceRow(y.i0), spanOf(y.i0), sourceRow(y.i1), spanOf(y.i1), xs, mirror, y.f, w,
             out + static_cast<std::size_t>(i) * static_cast<std::size_t>(w) * 4, destination);
  }
}

std::optional<FrameBitmap> createFrameBitmap(BitmapStore& store, const DecodedImage& image, bool mirror,
                                             FrameScale scale, std::mutex* allocation) {
  const double s = scale.pixels();
  std::uint8_t* pixels = nullptr;
  std::optional<FrameBitmap> fb =
      allocateFrameBitmap(store, scaledSide(image.width, s), scaledSide(image.height, s), allocation, pixels);
  if (fb) scaleFrame(image, mirror, s, fb->width, fb->height, pixels, Destination::zeroed);  // the store's are
  return fb;
}

Result<DecodedFrame> decodeFrameBitmaps(BitmapStore& store, std::string_view bytes, std::int32_t maxSide,
                                        const FrameRequest& request, std::mutex* allocation) {
  FrameRows rows(store, request, allocation);
  if (Error e = decodeImageRows(bytes, maxSide, rows)) {
    // What was made goes now, one store call at a time like its making:
    // other frames of the pet are being made on other threads.
    std::unique_lock<std::mutex> lock;
    if (allocation != nullptr) lock = std::unique_lock<std::mutex>(*allocation);
    rows.frame = DecodedFrame{};
    return e;
  }
  return std::move(rows.frame);
}

}  // namespace nimbet
