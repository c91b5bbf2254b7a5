// Frames decoded straight into their bitmaps (what a pet load does) against
// frames made from the whole decoded image (what the frame cache does when it
// makes a frame again): the same file must give the same bytes either way.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "anim/frame_bitmap.h"
#include "imagekit/image_write.h"
#include "platform/sim/sim_desktop.h"
#include "support/png_layouts.h"

namespace nimbet {
namespace {

// A sprite of few colours: transparent margins and fully transparent rows
// above and below, opaque areas of one colour, partly transparent pixels
// here and there, so that every path of the scaler is taken. It uses fewer
// than 256 colours, so it also fits a palette.
imagekit::Rgba8 spriteImage(int w, int h) {
  static const std::uint8_t colours[][4] = {
      {0, 0, 0, 0},       {250, 200, 180, 255}, {90, 60, 40, 255},  {255, 255, 255, 255},
      {200, 30, 60, 128}, {10, 200, 90, 1},     {30, 30, 200, 254}, {255, 128, 0, 77},
  };
  imagekit::Rgba8 img(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const double dx = (x + 0.5 - w * 0.5) / (w * 0.4), dy = (y + 0.5 - h * 0.5) / (h * 0.35);
      const double d = std::sqrt(dx * dx + dy * dy);
      int c = 0;
      if (d <= 1) c = d > 0.85 ? 4 + (x * 7 + y * 3) % 4 : d < 0.3 ? 3 : 1 + (x / 4 + y / 5) % 2;
      std::copy(colours[c], colours[c] + 4, img.at(x, y));
    }
  }
  return img;
}

struct EncodedFrame {
  std::string what;
  std::string bytes;
};

std::vector<EncodedFrame> framesOfEveryKind(int w, int h) {
  const imagekit::Rgba8 img = spriteImage(w, h);
  const std::string size = " " + std::to_string(w) + "x" + std::to_string(h);
  return {
      {"PNG 8-bit" + size, encodePngAs(img, PngKind::rgba8)},
      {"PNG 16-bit" + size, encodePngAs(img, PngKind::rgba16)},
      {"PNG interlaced" + size, encodePngAs(img, PngKind::interlaced8)},
      {"PNG interlaced 16-bit" + size, encodePngAs(img, PngKind::interlaced16)},
      {"PNG palette" + size, encodePngAs(img, PngKind::palette)},
      {"WebP lossless" + size, imagekit::encodeWebpLossless(img)},
      {"WebP lossy" + size, imagekit::encodeWebpLossy(img, 80)},
  };
}

TEST(FrameStream, DecodedStraightIntoBitmapsGivesTheSameBytesAsFromTheWholeImage) {
  const std::pair<int, int> sizes[] = {{61, 47}, {1, 1}, {1, 9}, {9, 1}, {2, 3}, {160, 120}};
  SimDesktop sim;
  for (const auto& [w, h] : sizes) {
    for (const EncodedFrame& f : framesOfEveryKind(w, h)) {
      Result<DecodedImage> image = decodeImage(f.bytes, 2048);
      ASSERT_TRUE(image.ok()) << f.what << ": " << image.error().text();
      for (double scale : {0.7, 0.85, 1.0, 1.2}) {
        for (bool mirror : {false, true}) {
          const std::string what = f.what + " at " + std::to_string(scale) + (mirror ? " mirrored" : "");
          Result<DecodedFrame> frame = decodeFrameBitmaps(
              sim, f.bytes, 2048, {scale, mirror ? FrameBitmaps::normalAndMirrored : FrameBitmaps::normal, w, h});
          ASSERT_TRUE(frame.ok()) << what << ": " << frame.error().text();
          EXPECT_EQ(frame->width, w) << what;
          EXPECT_EQ(frame->height, h) << what;
          ASSERT_TRUE(frame->normal) << what;
          ASSERT_EQ(frame->mirrored.has_value(), mirror) << what;
          const std::optional<FrameBitmap> normal = createFrameBitmap(sim, image.value(), false, scale);
          ASSERT_TRUE(normal) << what;
          EXPECT_EQ(frame->normal->width, normal->width) << what;
          EXPECT_EQ(frame->normal->height, normal->height) << what;
          EXPECT_EQ(sim.bitmaps.at(frame->normal->bitmap.get()).pixels, sim.bitmaps.at(normal->bitmap.get()).pixels)
              << what;
          if (mirror) {
            const std::optional<FrameBitmap> mirrored = createFrameBitmap(sim, image.value(), true, scale);
            ASSERT_TRUE(mirrored) << what;
            EXPECT_EQ(sim.bitmaps.at(frame->mirrored->bitmap.get()).pixels,
                      sim.bitmaps.at(mirrored->bitmap.get()).pixels)
                << what;
          }
        }
      }
    }
  }
  EXPECT_TRUE(sim.bitmaps.empty());
  EXPECT_TRUE(sim.badDeletes.empty());
}

TEST(FrameStream, DecodeFailuresAndOtherSidesLeaveNoBitmap) {
  const imagekit::Rgba8 img = spriteImage(40, 30);
  const std::string png = imagekit::encodePng(img);
  const std::string webp = imagekit::encodeWebpLossless(img);
  // Cut inside the image data: the header reads, the rows do not all come.
  const struct {
    const char* what;
    std::string bytes;
  } broken[] = {
      {"PNG cut short", png.substr(0, png.size() - 40)},
      {"WebP cut short", webp.substr(0, webp.size() - 40)},
      {"not an image", "hello, world"},
  };
  SimDesktop sim;
  for (const auto& b : broken) {
    Result<DecodedImage> whole = decodeImage(b.bytes, 2048);
    ASSERT_FALSE(whole.ok()) << b.what;
    Result<DecodedFrame> frame = decodeFrameBitmaps(sim, b.bytes, 2048, {1.0, FrameBitmaps::normalAndMirrored, 40, 30});
    ASSERT_FALSE(frame.ok()) << b.what;
    EXPECT_EQ(frame.error().text(), whole.error().text()) << b.what;
    EXPECT_TRUE(sim.bitmaps.empty()) << b.what;
  }
  // Sides other than the header's, or none asked for: decoded, no bitmap.
  const struct {
    const char* what;
    FrameRequest request;
  } unmade[] = {
      {"other width", {1.0, FrameBitmaps::normal, 41, 30}},
      {"other height", {1.0, FrameBitmaps::normalAndMirrored, 40, 29}},
      {"none asked for", {1.0, FrameBitmaps::none, 40, 30}},
  };
  for (const auto& u : unmade) {
    Result<DecodedFrame> frame = decodeFrameBitmaps(sim, png, 2048, u.request);
    ASSERT_TRUE(frame.ok()) << u.what;
    EXPECT_EQ(frame->width, 40) << u.what;
    EXPECT_EQ(frame->height, 30) << u.what;
    EXPECT_FALSE(frame->normal || frame->mirrored || frame->bitmapFailed) << u.what;
    EXPECT_TRUE(sim.bitmaps.empty()) << u.what;
  }
}

TEST(FrameStream, AStoreFailureKeepsNoBitmapButADamagedFileIsReportedFirst) {
  const std::string png = imagekit::encodePng(spriteImage(40, 30));
  SimDesktop sim;
  for (int failures : {1, 2}) {  // the normal bitmap, or both
    sim.failBitmaps(failures);
    Result<DecodedFrame> frame = decodeFrameBitmaps(sim, png, 2048, {1.0, FrameBitmaps::normalAndMirrored, 40, 30});
    ASSERT_TRUE(frame.ok());
    EXPECT_TRUE(frame->bitmapFailed);
    EXPECT_FALSE(frame->normal || frame->mirrored);
    EXPECT_TRUE(sim.bitmaps.empty());
  }
  // The mirrored one fails after the normal one was made: neither is kept.
  sim.failBitmaps(0);
  {
    Result<DecodedFrame> first = decodeFrameBitmaps(sim, png, 2048, {1.0, FrameBitmaps::normal, 40, 30});
    ASSERT_TRUE(first.ok() && first->normal);
  }
  EXPECT_TRUE(sim.bitmaps.empty());
  sim.failBitmaps(1);
  Result<DecodedFrame> damaged =
      decodeFrameBitmaps(sim, png.substr(0, png.size() - 40), 2048, {1.0, FrameBitmaps::normal, 40, 30});
  EXPECT_FALSE(damaged.ok());
  EXPECT_TRUE(sim.bitmaps.empty());
}

TEST(FrameBitmapDestination, AnyMemoryIsOverwrittenUnlessSaidToBeZeroed) {
  // Transparent margins, empty rows and transparent pixels inside: all must
  // be written as zeros over memory that holds something else.
  Result<DecodedImage> image = decodeImage(imagekit::encodePng(spriteImage(33, 21)), 2048);
  ASSERT_TRUE(image.ok());
  SimDesktop sim;
  for (double scale : {0.7, 1.0, 1.2}) {
    for (bool mirror : {false, true}) {
      const std::optional<FrameBitmap> made = createFrameBitmap(sim, image.value(), mirror, scale);
      ASSERT_TRUE(made);
      const std::vector<std::uint8_t>& expected = sim.bitmaps.at(made->bitmap.get()).pixels;
      std::vector<std::uint8_t> dirty(expected.size(), 0xA5);
      scaleFrame(image.value(), mirror, scale, made->width, made->height, dirty.data());
      EXPECT_EQ(dirty, expected) << scale << (mirror ? " mirrored" : "");
      std::vector<std::uint8_t> zeroed(expected.size(), 0);
      scaleFrame(image.value(), mirror, scale, made->width, made->height, zeroed.data(), Destination::zeroed);
      EXPECT_EQ(zeroed, expected) << scale << (mirror ? " mirrored" : "");
    }
  }
}

}  // namespace
}  // namespace nimbet
