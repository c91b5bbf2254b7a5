#include "image/image_decode.h"

#include <gtest/gtest.h>

#include "support/pet_fixture.h"

namespace nimbet {
namespace {

TEST(ImageHeader, RecognisedByContentFromTheFirstBytes) {
  const std::string png = imagekit::encodePng(solidImage(37, 21, 1, 2, 3));
  const std::string webp = imagekit::encodeWebpLossless(solidImage(19, 7, 1, 2, 3, 128));
  struct Case {
    std::string bytes;
    bool ok;
    ImageFormat format;
    int w, h;
  };
  const Case cases[] = {
      {png, true, ImageFormat::png, 37, 21},
      {png.substr(0, 33), true, ImageFormat::png, 37, 21},  // signature and IHDR are enough
      {png.substr(0, 20), false, ImageFormat::png, 0, 0},
      {webp, true, ImageFormat::webp, 19, 7},
      {"GIF89a\x01\x00\x01\x00", false, ImageFormat::png, 0, 0},
      {"", false, ImageFormat::png, 0, 0},
  };
  for (const Case& c : cases) {
    Result<ImageHeader> h = readImageHeader(c.bytes);
    ASSERT_EQ(h.ok(), c.ok) << c.bytes.size();
    if (!c.ok) continue;
    EXPECT_EQ(h->format, c.format);
    EXPECT_EQ(h->width, c.w);
    EXPECT_EQ(h->height, c.h);
  }
}

TEST(ImageDecode, StraightAlphaBecomesSixteenBitPremultiplied) {
  Result<DecodedImage> img = decodeImage(imagekit::encodePng(solidImage(2, 1, 255, 128, 0, 128)), 1024);
  ASSERT_TRUE(img.ok());
  // 255 * 257 * (128 * 257) / 65535 = 32896; 128 * 257 * 32896 / 65535 = 16512.
  EXPECT_EQ(std::vector<std::uint16_t>(img->rgba.begin(), img->rgba.begin() + 4),
            (std::vector<std::uint16_t>{32896, 16512, 0, 32896}));
  EXPECT_FALSE(decodeImage(imagekit::encodePng(solidImage(20, 2, 0, 0, 0)), 16).ok());  // beyond the side bound
}

}  // namespace
}  // namespace nimbet
