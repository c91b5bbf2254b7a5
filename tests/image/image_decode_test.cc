#include "image/image_decode.h"

#include <gtest/gtest.h>

#include "support/bad_frames.h"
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

TEST(ImageHeader, AcceptedOnlyWhenTheDecoderAcceptedIt) {
  // libpng stores the IHDR fields before it checks them and libwebp reports
  // a VP8X canvas before it has seen the image: neither counts as a header.
  for (const fixture::BadFrame& f : fixture::framesWithRefusedHeaders()) {
    Result<ImageHeader> h = readImageHeader(f.bytes);
    EXPECT_FALSE(h.ok()) << f.what << ": " << h->width << "x" << h->height;
  }
  // The same files undamaged are accepted; the sides are the caller's to
  // bound, up to the format's own limit.
  const std::string rawAlpha = fixture::webpWithRawAlpha(64, 48, 128);
  struct Case {
    const char* what;
    std::string bytes;
    ImageFormat format;
    std::int64_t w, h;
  };
  const Case accepted[] = {
      {"PNG", fixture::pngWithIhdr({}), ImageFormat::png, 5, 3},
      {"PNG of 16-bit grey", fixture::pngWithIhdr({.bitDepth = 16, .colourType = 0}), ImageFormat::png, 5, 3},
      {"PNG, interlaced", fixture::pngWithIhdr({.interlace = 1}), ImageFormat::png, 5, 3},
      {"PNG wider than libpng's default limit", fixture::pngWithIhdr({.width = 2'000'000}), ImageFormat::png,
       2'000'000, 3},
      {"PNG as wide as the format allows", fixture::pngWithIhdr({.width = 0x7fffffffu}), ImageFormat::png,
       0x7fffffff, 3},
      {"WebP with an alpha chunk before the image", rawAlpha, ImageFormat::webp, 64, 48},
      {"WebP lossy", imagekit::encodeWebpLossy(solidImage(16, 16, 9, 9, 9), 80), ImageFormat::webp, 16, 16},
  };
  for (const Case& c : accepted) {
    Result<ImageHeader> h = readImageHeader(c.bytes);
    ASSERT_TRUE(h.ok()) << c.what << ": " << h.error().text();
    EXPECT_EQ(h->format, c.format) << c.what;
    EXPECT_EQ(h->width, c.w) << c.what;
    EXPECT_EQ(h->height, c.h) << c.what;
  }
  // Cut inside the alpha chunk, the WebP's header is not there yet.
  EXPECT_FALSE(readImageHeader(std::string_view(rawAlpha).substr(0, 1000)).ok());
}

TEST(ImageDecode, StraightAlphaBecomesSixteenBitPremultiplied) {
  Result<DecodedImage> img = decodeImage(imagekit::encodePng(solidImage(2, 1, 255, 128, 0, 128)), 1024);
  ASSERT_TRUE(img.ok());
  // 255 * 257 * (128 * 257) / 65535 = 32896; 128 * 257 * 32896 / 65535 = 16512.
  EXPECT_EQ(std::vector<std::uint16_t>(img->rgba.begin(), img->rgba.begin() + 4),
            (std::vector<std::uint16_t>{32896, 16512, 0, 32896}));
  EXPECT_FALSE(decodeImage(imagekit::encodePng(solidImage(20, 2, 0, 0, 0)), 16).ok());  // beyond the side bound
}

TEST(ImageDecode, RefusesWhatTheHeaderRefuses) {
  // libpng skips an unknown ancillary chunk (even with a bad CRC) ahead of
  // IHDR and would decode the image behind it; no such frame may pass the
  // decoder while its header is refused.
  const std::string png = imagekit::encodePng(solidImage(3, 2, 1, 2, 3));
  const std::string junk = std::string("\0\0\0\x01ruSt") + "x" + "\xde\xad\xbe\xef";
  const std::string junkFirst = png.substr(0, 8) + junk + png.substr(8);
  ASSERT_TRUE(decodeImage(png, 16).ok());
  Result<ImageHeader> header = readImageHeader(junkFirst);
  Result<DecodedImage> image = decodeImage(junkFirst, 16);
  EXPECT_FALSE(header.ok());
  ASSERT_FALSE(image.ok());
  EXPECT_EQ(image.error().text(), "png: IHDR is not the first chunk");
}

}  // namespace
}  // namespace nimbet
