/*
 * Tests createFrameBitmap, which scales a premultiplied 16-bit RGBA image, optionally mirrored,
 * into an 8-bit BGRA bitmap on the simulated desktop. The output is checked byte for byte against
 * reference, a plain double-precision version of the same bilinear sampling. Generator functions
 * build frames in the shapes a faster code path might special-case, and one test runs each of them
 * through every size, scale and mirror setting. Further tests pin destination sizes, the rounding
 * of every 16-bit value, exact mirroring at scale 1, the BGRA byte layout, and that a FrameBitmap
 * deletes its bitmap when destroyed while a failed creation leaves none.
 */
#include "anim/frame_bitmap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <utility>
#include <vector>

#include "platform/sim/sim_desktop.h"

namespace nimbet {
namespace {

// Every pixel gets the same four 16-bit channels, stored in RGBA order.
DecodedImage solid(std::int32_t w, std::int32_t h, std::uint16_t r, std::uint16_t g, std::uint16_t b,
                   std::uint16_t a) {
  DecodedImage img;
  img.width = w;
  img.height = h;
  img.rgba.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
  for (std::size_t i = 0; i < img.rgba.size(); i += 4) {
    img.rgba[i] = r;
    img.rgba[i + 1] = g;
    img.rgba[i + 2] = b;
    img.rgba[i + 3] = a;
  }
  return img;
}

// The sampling formula written as plainly as possible, to hold any faster
// implementation to the exact same bytes.
std::vector<std::uint8_t> reference(const DecodedImage& src, bool mirror, double s, int w, int h) {
  // The output holds w * h pixels of four bytes each, row by row.
  std::vector<std::uint8_t> out(static_cast<std::size_t>(w) * h * 4);
  for (int i = 0; i < h; ++i) {
    // The centre of output row i maps back to source position (i + 0.5) / s - 0.5, clamped to the
    // image. At s = 0.85, row 0 maps to 0.088. At s = 1.2 it maps to -0.083, which is clamped to
    // 0.
    double sy = std::clamp((i + 0.5) / s - 0.5, 0.0, src.height - 1.0);
    int y0 = static_cast<int>(std::floor(sy));
    double fy = sy - y0;
    // On the last row, or in a one-row image, y1 equals y0, so the same row is blended with
    // itself.
    int y1 = std::min(y0 + 1, src.height - 1);
    for (int j = 0; j < w; ++j) {
      double sx = std::clamp((j + 0.5) / s - 0.5, 0.0, src.width - 1.0);
      // Mirroring reflects the source coordinate, not the output column. At scale 1, sx equals j,
      // so mirrored column j reads source column width - 1 - j.
      if (mirror) sx = (src.width - 1) - sx;
      int x0 = static_cast<int>(std::floor(sx));
      double fx = sx - x0;
      int x1 = std::min(x0 + 1, src.width - 1);
      // Output byte k takes source channel order[k], which turns RGBA into BGRA.
      const int order[4] = {2, 1, 0, 3};
      for (int k = 0; k < 4; ++k) {
        int c = order[k];
        double c00 = src.pixel(x0, y0)[c], c10 = src.pixel(x1, y0)[c];
        double c01 = src.pixel(x0, y1)[c], c11 = src.pixel(x1, y1)[c];
        double top = c00 + (c10 - c00) * fx;
        double bottom = c01 + (c11 - c01) * fx;
        double value = top + (bottom - top) * fy;
        out[4 * (static_cast<std::size_t>(i) * w + j) + k] =
            static_cast<std::uint8_t>(std::clamp(std::round(value / 257), 0.0, 255.0));
      }
    }
  }
  return out;
}

TEST(FrameBitmap, DestinationSizes) {
  struct Case {
    int w, h;
    double scale;
    int ow, oh;
  };
  // Sizes round to the nearest whole pixel and are at least 1. For example, 160 x 0.85 = 136, 3 x
  // 0.85 = 2.55 becomes 3, 1 x 0.7 becomes 1, and 5 x 0.7 = 3.5 becomes 4.
  const Case cases[] = {
      {100, 100, 0.7, 70, 70}, {3, 3, 0.85, 3, 3}, {1, 1, 0.7, 1, 1}, {160, 120, 0.85, 136, 102},
      {10, 10, 1.2, 12, 12},   {5, 7, 0.3, 4, 5},  // 0.3 snaps to 0.7
  };
  SimDesktop sim;
  for (const Case& c : cases) {
    std::optional<FrameBitmap> fb = createFrameBitmap(sim, solid(c.w, c.h, 0, 0, 0, 65535), false, c.scale);
    ASSERT_TRUE(fb);
    EXPECT_EQ(fb->width, c.ow) << c.w << "@" << c.scale;
    EXPECT_EQ(fb->height, c.oh) << c.h << "@" << c.scale;
    // The width is also checked on the bitmap the desktop actually holds, not only on the
    // FrameBitmap fields.
    EXPECT_EQ(sim.bitmaps.at(fb->bitmap.get()).width, c.ow);
  }
}

TEST(FrameBitmap, MatchesTheSamplingFormulaExactly) {
  std::mt19937 gen(7);
  DecodedImage img;
  img.width = 37;
  img.height = 23;
  for (int i = 0; i < img.width * img.height; ++i) {
    std::uint16_t a = static_cast<std::uint16_t>(gen() % 65536);
    // Each colour is drawn below alpha + 1, so no channel exceeds alpha, which keeps the pixel
    // premultiplied.
    for (int c = 0; c < 3; ++c) img.rgba.push_back(static_cast<std::uint16_t>(gen() % (a + 1u)));
    img.rgba.push_back(a);
  }
  SimDesktop sim;
  for (double scale : {0.7, 0.85, 1.0, 1.2}) {
    for (bool mirror : {false, true}) {
      std::optional<FrameBitmap> fb = createFrameBitmap(sim, img, mirror, scale);
      ASSERT_TRUE(fb);
      EXPECT_EQ(sim.bitmaps.at(fb->bitmap.get()).pixels, reference(img, mirror, scale, fb->width, fb->height))
          << scale << (mirror ? " mirrored" : "");
    }
  }
}

// Frames of the kinds a fast path could treat differently from the formula.
// Pixels are premultiplied: no colour channel above alpha.
using Maker = DecodedImage (*)(int w, int h, std::uint32_t seed);

DecodedImage blank(int w, int h) {
  DecodedImage img;
  img.width = w;
  img.height = h;
  img.rgba.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4, 0);
  return img;
}

void put(DecodedImage& img, int x, int y, std::array<std::uint16_t, 4> rgba) {
  // y is cast before the multiply so the offset is computed as std::ptrdiff_t instead of int.
  std::copy(rgba.begin(), rgba.end(), img.rgba.begin() + 4 * (static_cast<std::ptrdiff_t>(y) * img.width + x));
}

std::array<std::uint16_t, 4> randomPixel(std::mt19937& gen) {
  // Alpha is drawn first, because it bounds the three colour channels drawn after it.
  const auto a = static_cast<std::uint16_t>(gen() % 65536);
  std::array<std::uint16_t, 4> p{};
  for (int c = 0; c < 3; ++c) p[static_cast<std::size_t>(c)] = static_cast<std::uint16_t>(gen() % (a + 1u));
  p[3] = a;
  return p;
}

// Every neighbourhood different: nothing but the full formula.
DecodedImage noise(int w, int h, std::uint32_t seed) {
  std::mt19937 gen(seed);
  DecodedImage img = blank(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) put(img, x, y, randomPixel(gen));
  }
  return img;
}

// A sprite: transparent margins, flat opaque colours inside, partly
// transparent pixels along the edge.
DecodedImage sprite(int w, int h, std::uint32_t seed) {
  std::mt19937 gen(seed);
  DecodedImage img = blank(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // These coordinates describe an ellipse centred a little below the middle, with radii of 0.4
      // of each side. Points with d > 1 stay transparent, the rim from 0.85 to 1 gets random
      // pixels, and the inside gets two flat colours.
      const double dx = (x + 0.5 - w * 0.5) / (w * 0.4), dy = (y + 0.5 - h * 0.55) / (h * 0.4);
      const double d = std::sqrt(dx * dx + dy * dy);
      if (d > 1) continue;
      if (d > 0.85) {
        put(img, x, y, randomPixel(gen));
      } else {
        put(img, x, y, d < 0.3 ? std::array<std::uint16_t, 4>{60395, 40606, 45232, 65535}
                               : std::array<std::uint16_t, 4>{65535, 56540, 46517, 65535});
      }
    }
  }
  return img;
}

// Blocks of one colour each, some of them transparent.
DecodedImage blocks(int w, int h, std::uint32_t seed) {
  std::mt19937 gen(seed);
  std::vector<std::array<std::uint16_t, 4>> colours(16);
  // About one colour in three is left all zero, which makes it a transparent block.
  for (auto& c : colours) c = gen() % 3 == 0 ? std::array<std::uint16_t, 4>{} : randomPixel(gen);
  DecodedImage img = blank(w, h);
  for (int y = 0; y < h; ++y) {
    // The blocks are 3 x 3 pixels. Each block row shifts the colour index by 5, so blocks stacked
    // vertically differ as well as blocks side by side.
    for (int x = 0; x < w; ++x) put(img, x, y, colours[static_cast<std::size_t>((x / 3 + 5 * (y / 3)) % 16)]);
  }
  return img;
}

// Content only in the first and the last column, and every fourth row
// empty: what a row holds reaches the very edges, and some rows hold nothing.
DecodedImage edges(int w, int h, std::uint32_t seed) {
  std::mt19937 gen(seed);
  DecodedImage img = blank(w, h);
  for (int y = 0; y < h; ++y) {
    // Rows with y % 4 == 3 are left empty.
    if (y % 4 == 3) continue;
    put(img, 0, y, randomPixel(gen));
    put(img, w - 1, y, {0, 0, 65535, 65535});
  }
  return img;
}

// Two islands with nothing between them.
DecodedImage islands(int w, int h, std::uint32_t seed) {
  std::mt19937 gen(seed);
  DecodedImage img = blank(w, h);
  // Only the middle half of the rows holds content. On each of those rows there is one flat band
  // and one random band, with transparent columns between them.
  for (int y = h / 4; y < h - h / 4; ++y) {
    for (int x = 0; x < w; ++x) {
      if (x > w / 5 && x < w / 3) put(img, x, y, {10000, 20000, 30000, 40000});
      if (x > 2 * w / 3 && x < w - 2) put(img, x, y, randomPixel(gen));
    }
  }
  return img;
}

// A checkerboard of two pixels whose channels sum to an odd multiple of 257:
// wherever the grid samples halfway between them the value divided by 257
// lies on (or within rounding of) a half, where rounding is decided.
DecodedImage halves(int w, int h, std::uint32_t) {
  DecodedImage img = blank(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // The channel sums are 257, 257, 25957 and 130813, which are 1, 1, 101 and 509 times 257. At
      // a midpoint these give 0.5, 0.5, 50.5 and 254.5 after dividing by 257.
      put(img, x, y, (x + y) % 2 != 0 ? std::array<std::uint16_t, 4>{0, 128, 12850, 65278}
                                      : std::array<std::uint16_t, 4>{257, 129, 13107, 65535});
    }
  }
  return img;
}

DecodedImage transparent(int w, int h, std::uint32_t) { return blank(w, h); }

DecodedImage opaque(int w, int h, std::uint32_t) { return solid(w, h, 514, 0, 65535, 65535); }

// Every kind of frame is run through every size, both mirror settings and four scales, including
// 1.2, which enlarges.
TEST(FrameBitmap, MatchesTheFormulaOnEveryKindOfFrame) {
  const struct {
    const char* what;
    Maker make;
  } kinds[] = {
      {"noise", noise},   {"sprite", sprite},   {"blocks", blocks},           {"edges", edges},
      {"islands", islands}, {"halves", halves}, {"transparent", transparent}, {"opaque", opaque},
  };
  // Single pixels, single rows and columns, odd sizes, and sizes where a
  // scaled row reuses or skips source rows.
  const std::pair<int, int> sizes[] = {{1, 1}, {1, 9}, {9, 1}, {2, 2}, {3, 5}, {7, 3}, {16, 16}, {37, 23}, {61, 47}};
  SimDesktop sim;
  std::uint32_t seed = 1;
  for (const auto& kind : kinds) {
    for (const auto& [w, h] : sizes) {
      // The seed goes up each time, so each kind and size gets different random content.
      const DecodedImage img = kind.make(w, h, seed++);
      for (double scale : {0.7, 0.85, 1.0, 1.2}) {
        for (bool mirror : {false, true}) {
          std::optional<FrameBitmap> fb = createFrameBitmap(sim, img, mirror, scale);
          ASSERT_TRUE(fb);
          EXPECT_EQ(sim.bitmaps.at(fb->bitmap.get()).pixels, reference(img, mirror, scale, fb->width, fb->height))
              << kind.what << " " << w << "x" << h << " at " << scale << (mirror ? " mirrored" : "");
        }
      }
    }
  }
}

TEST(FrameBitmap, EveryColourOfAFlatNeighbourhoodRoundsAsTheFormula) {
  // 2x2 blocks of each 16-bit value in every channel: at full scale the
  // pixels at even coordinates sample a block of one colour.
  DecodedImage img = blank(512, 512);
  // A 512 x 512 image holds 256 x 256 blocks of 2 x 2, which is exactly the 65536 values. For
  // example, v = 300 goes to the block at x = 88, y = 2.
  for (int v = 0; v < 65536; ++v) {
    const auto c = static_cast<std::uint16_t>(v);
    const int x = 2 * (v % 256), y = 2 * (v / 256);
    for (int k = 0; k < 4; ++k) put(img, x + k % 2, y + k / 2, {c, c, c, c});
  }
  SimDesktop sim;
  for (bool mirror : {false, true}) {
    // At scale 1 every sample falls exactly on a source pixel with no fractional part, so each
    // 16-bit value goes through the / 257 rounding unblended.
    std::optional<FrameBitmap> fb = createFrameBitmap(sim, img, mirror, 1.0);
    ASSERT_TRUE(fb);
    EXPECT_EQ(sim.bitmaps.at(fb->bitmap.get()).pixels, reference(img, mirror, 1.0, 512, 512))
        << (mirror ? "mirrored" : "");
  }
}

// At scale 1 the mirrored coordinate is a whole number, so the mirrored bitmap must be exactly the
// normal one reversed column by column, with no blending.
TEST(FrameBitmap, MirrorAtFullScaleIsTheExactMirror) {
  std::mt19937 gen(11);
  DecodedImage img;
  img.width = 9;
  img.height = 4;
  // The red values are multiples of 257, so every channel converts to a byte exactly.
  for (int i = 0; i < 36; ++i) img.rgba.insert(img.rgba.end(), {static_cast<std::uint16_t>((gen() % 256) * 257), 0, 257, 65535});
  SimDesktop sim;
  const std::optional<FrameBitmap> normalFrame = createFrameBitmap(sim, img, false, 1.0);
  const std::optional<FrameBitmap> mirroredFrame = createFrameBitmap(sim, img, true, 1.0);
  ASSERT_TRUE(normalFrame && mirroredFrame);
  const auto& normal = sim.bitmaps.at(normalFrame->bitmap.get()).pixels;
  const auto& mirrored = sim.bitmaps.at(mirroredFrame->bitmap.get()).pixels;
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 9; ++x) {
      for (int k = 0; k < 4; ++k) EXPECT_EQ(normal[4 * (y * 9 + x) + k], mirrored[4 * (y * 9 + (8 - x)) + k]);
    }
  }
}

TEST(FrameBitmap, PremultipliedBgraAndTransparentPixels) {
  std::uint8_t straight[8] = {255, 0, 0, 128, 200, 100, 50, 0};
  DecodedImage img;
  img.width = 2;
  img.height = 1;
  img.rgba.resize(8);
  // The two straight-alpha 8-bit pixels are converted into the premultiplied 16-bit form that
  // createFrameBitmap expects.
  premultiplyRgba8(straight, 2, img.rgba.data());
  SimDesktop sim;
  const std::optional<FrameBitmap> frame = createFrameBitmap(sim, img, false, 1.0);
  ASSERT_TRUE(frame);
  const auto& px = sim.bitmaps.at(frame->bitmap.get()).pixels;
  // Red 255 at alpha 128 premultiplies to 128 and lands in byte 2, the R position of BGRA.
  EXPECT_EQ(std::vector<std::uint8_t>(px.begin(), px.begin() + 4), (std::vector<std::uint8_t>{0, 0, 128, 128}));
  // A pixel with alpha 0 becomes all zero, even though its straight colour was 200, 100, 50.
  EXPECT_EQ(std::vector<std::uint8_t>(px.begin() + 4, px.end()), (std::vector<std::uint8_t>{0, 0, 0, 0}));
}

TEST(FrameBitmap, TheBitmapGoesWithItsOwnerAndAFailureGivesNone) {
  SimDesktop sim;
  {
    std::optional<FrameBitmap> fb = createFrameBitmap(sim, solid(2, 2, 0, 0, 0, 0), false, 1.0);
    ASSERT_TRUE(fb);
    EXPECT_EQ(sim.bitmaps.size(), 1u);
  }
  EXPECT_TRUE(sim.bitmaps.empty());
  EXPECT_TRUE(sim.badDeletes.empty());
  // The next bitmap creation is refused, so createFrameBitmap gives back an empty optional and no
  // bitmap is left on the desktop.
  sim.failBitmaps(1);
  EXPECT_FALSE(createFrameBitmap(sim, solid(2, 2, 0, 0, 0, 0), false, 1.0));
  EXPECT_TRUE(sim.bitmaps.empty());
}

}  // namespace
}  // namespace nimbet
