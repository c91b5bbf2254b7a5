#include "anim/frame_bitmap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "platform/sim/sim_desktop.h"

namespace nimbet {
namespace {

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
  std::vector<std::uint8_t> out(static_cast<std::size_t>(w) * h * 4);
  for (int i = 0; i < h; ++i) {
    double sy = std::clamp((i + 0.5) / s - 0.5, 0.0, src.height - 1.0);
    int y0 = static_cast<int>(std::floor(sy));
    double fy = sy - y0;
    int y1 = std::min(y0 + 1, src.height - 1);
    for (int j = 0; j < w; ++j) {
      double sx = std::clamp((j + 0.5) / s - 0.5, 0.0, src.width - 1.0);
      if (mirror) sx = (src.width - 1) - sx;
      int x0 = static_cast<int>(std::floor(sx));
      double fx = sx - x0;
      int x1 = std::min(x0 + 1, src.width - 1);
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

TEST(FrameBitmap, MirrorAtFullScaleIsTheExactMirror) {
  std::mt19937 gen(11);
  DecodedImage img;
  img.width = 9;
  img.height = 4;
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
  premultiplyRgba8(straight, 2, img.rgba.data());
  SimDesktop sim;
  const std::optional<FrameBitmap> frame = createFrameBitmap(sim, img, false, 1.0);
  ASSERT_TRUE(frame);
  const auto& px = sim.bitmaps.at(frame->bitmap.get()).pixels;
  EXPECT_EQ(std::vector<std::uint8_t>(px.begin(), px.begin() + 4), (std::vector<std::uint8_t>{0, 0, 128, 128}));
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
  sim.failBitmaps(1);
  EXPECT_FALSE(createFrameBitmap(sim, solid(2, 2, 0, 0, 0, 0), false, 1.0));
  EXPECT_TRUE(sim.bitmaps.empty());
}

}  // namespace
}  // namespace nimbet
