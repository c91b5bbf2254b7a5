#include "image/image_decode.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "support/bad_frames.h"
#include "support/pet_fixture.h"
#include "support/png_layouts.h"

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

// The same image with its data straight after "WEBP": the "VP8L" or "VP8 "
// chunk header of an encoder's simple layout taken away, the RIFF size
// mended.
std::string withBareBitstream(const std::string& webp) {
  std::string out = webp.substr(0, 12) + webp.substr(20);
  const std::uint32_t riff = static_cast<std::uint32_t>(out.size() - 8);
  for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<char>((riff >> (8 * i)) & 0xFF);
  return out;
}

TEST(ImageHeader, AcceptsWhatTheDecoderDecodes) {
  // libwebp decodes a RIFF container whose image data follows "WEBP"
  // without a chunk header; a frame it shows must not be refused by the
  // header check ("not enough data").
  const std::string lossless = imagekit::encodeWebpLossless(solidImage(6, 4, 10, 20, 30, 200));
  const std::string lossy = imagekit::encodeWebpLossy(solidImage(16, 16, 9, 9, 9), 80);
  ASSERT_EQ(lossless.compare(12, 4, "VP8L"), 0);
  ASSERT_EQ(lossy.compare(12, 4, "VP8 "), 0);
  struct Case {
    const char* what;
    std::string bytes;
    std::int64_t w, h;
  };
  const Case cases[] = {
      {"bare lossless bitstream", withBareBitstream(lossless), 6, 4},
      {"bare lossy bitstream", withBareBitstream(lossy), 16, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Result<DecodedImage> image = decodeImage(c.bytes, 1024);
    ASSERT_TRUE(image.ok()) << image.error().text();
    Result<ImageHeader> h = readImageHeader(c.bytes);
    ASSERT_TRUE(h.ok()) << h.error().text();
    EXPECT_EQ(h->format, ImageFormat::webp);
    EXPECT_EQ(h->width, c.w);
    EXPECT_EQ(h->height, c.h);
    EXPECT_EQ(image->width, c.w);
    EXPECT_EQ(image->height, c.h);
    EXPECT_LE(imageHeaderLength(c.bytes), c.bytes.size());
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

// The premultiplied form the header promises: an 8-bit v is v * 257, and
// straight alpha premultiplies as c * a / 65535 with integer division.
std::vector<std::uint16_t> premultipliedByTheFormula(const std::vector<std::uint8_t>& straight) {
  std::vector<std::uint16_t> out;
  for (std::size_t i = 0; i < straight.size(); i += 4) {
    const std::uint32_t a = straight[i + 3] * 257u;
    for (int c = 0; c < 3; ++c) out.push_back(static_cast<std::uint16_t>(straight[i + c] * 257u * a / 65535));
    out.push_back(static_cast<std::uint16_t>(a));
  }
  return out;
}

TEST(ImageDecode, PremultiplyingFollowsTheFormulaForEveryColourAndAlpha) {
  // Every pair of colour and alpha, first with runs of one alpha (whole
  // groups of fully transparent or fully opaque pixels), then with the
  // alphas shuffled among neighbours; an odd count leaves a tail.
  std::vector<std::uint8_t> straight;
  for (int a = 0; a < 256; ++a) {
    for (int v = 0; v < 256; ++v) {
      straight.insert(straight.end(), {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(255 - v),
                                       static_cast<std::uint8_t>(v * 7), static_cast<std::uint8_t>(a)});
    }
  }
  for (int i = 0; i < 65536 + 3; ++i) {
    straight.insert(straight.end(), {static_cast<std::uint8_t>(i / 256), static_cast<std::uint8_t>(i),
                                     static_cast<std::uint8_t>(i * 3), static_cast<std::uint8_t>(i * 37 % 256)});
  }
  std::vector<std::uint16_t> out(straight.size());
  premultiplyRgba8(straight.data(), straight.size() / 4, out.data());
  EXPECT_EQ(out, premultipliedByTheFormula(straight));
}

// A PNG with Adam7 interlacing, which the project's encoders never write.
std::string encodeInterlacedPng(const imagekit::Rgba8& image) { return encodePngAs(image, PngKind::interlaced8); }

TEST(ImageDecode, FramesOfEveryKindDecodeExactlyOneAfterAnother) {
  // One thread decodes them all in turn, large after small and small after
  // large, so whatever a decode keeps for the next must never show in it.
  // Alphas are 0, 255 or anything, with colour under transparent pixels.
  std::mt19937 gen(5);
  auto straightPixels = [&gen](int w, int h) {
    imagekit::Rgba8 image(w, h);
    for (std::size_t i = 0; i < image.px.size(); i += 4) {
      for (int c = 0; c < 3; ++c) image.px[i + c] = static_cast<std::uint8_t>(gen());
      const unsigned kind = gen() % 3;
      image.px[i + 3] = kind == 0 ? 0 : kind == 1 ? 255 : static_cast<std::uint8_t>(gen());
    }
    return image;
  };
  struct Case {
    const char* what;
    int w, h;
    std::function<std::string(const imagekit::Rgba8&)> encode;
  };
  const Case cases[] = {
      {"WebP, large", 300, 200, imagekit::encodeWebpLossless},
      {"PNG, small", 3, 2, imagekit::encodePng},
      {"PNG, interlaced", 33, 17, encodeInterlacedPng},
      {"WebP, one pixel", 1, 1, imagekit::encodeWebpLossless},
      {"PNG, one long row", 1500, 1, imagekit::encodePng},
      {"WebP, tall", 2, 700, imagekit::encodeWebpLossless},
      {"PNG, interlaced, large", 160, 160, encodeInterlacedPng},
      {"PNG, odd", 37, 23, imagekit::encodePng},
  };
  for (const Case& c : cases) {
    const imagekit::Rgba8 straight = straightPixels(c.w, c.h);
    Result<DecodedImage> img = decodeImage(c.encode(straight), 2048);
    ASSERT_TRUE(img.ok()) << c.what << ": " << img.error().text();
    EXPECT_EQ(img->width, c.w) << c.what;
    EXPECT_EQ(img->height, c.h) << c.what;
    EXPECT_EQ(img->rgba, premultipliedByTheFormula(straight.px)) << c.what;
  }
  // 16-bit samples premultiply as c * a / 65535 of the samples themselves
  // (rows longer than a thousand pixels, decoded a piece at a time).
  std::vector<std::uint16_t> wide;
  for (int i = 0; i < 1100 * 2; ++i) {
    const auto a = static_cast<std::uint16_t>(i % 3 == 0 ? 65535 : gen());
    wide.insert(wide.end(), {static_cast<std::uint16_t>(gen()), static_cast<std::uint16_t>(gen()),
                             static_cast<std::uint16_t>(gen()), a});
  }
  Result<DecodedImage> img = decodeImage(imagekit::encodePng16(1100, 2, wide), 2048);
  ASSERT_TRUE(img.ok()) << img.error().text();
  std::vector<std::uint16_t> expected;
  for (std::size_t i = 0; i < wide.size(); i += 4) {
    for (int c = 0; c < 3; ++c)
      expected.push_back(static_cast<std::uint16_t>(std::uint32_t{wide[i + c]} * wide[i + 3] / 65535));
    expected.push_back(wide[i + 3]);
  }
  EXPECT_EQ(img->rgba, expected);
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
