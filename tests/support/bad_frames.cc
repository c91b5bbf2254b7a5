#include "support/bad_frames.h"

#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "base/path.h"
#include "imagekit/image_write.h"
#include "support/pet_fixture.h"

namespace nimbet::fixture {

namespace {

void putBe32(std::string& s, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) s += static_cast<char>((v >> shift) & 0xFF);
}

void setLe32(std::string& s, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

std::uint32_t le32(const std::string& s, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(s[at + i]);
  return v;
}

std::string pngChunk(std::string_view type, std::string_view data) {
  std::string out;
  putBe32(out, static_cast<std::uint32_t>(data.size()));
  std::string body(type);
  body += data;
  out += body;
  putBe32(out, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
  return out;
}

std::string ihdrData(const IhdrFields& f) {
  std::string d;
  putBe32(d, f.width);
  putBe32(d, f.height);
  for (std::uint8_t b : {f.bitDepth, f.colourType, f.compression, f.filter, f.interlace}) d += static_cast<char>(b);
  return d;
}

const std::string kPngSignature("\x89PNG\r\n\x1a\n", 8);

// The offset of the first top-level chunk of a WebP with this tag.
std::size_t webpChunk(const std::string& webp, std::string_view tag) {
  for (std::size_t pos = 12; pos + 8 <= webp.size();) {
    if (webp.compare(pos, 4, tag) == 0) return pos;
    const std::uint32_t n = le32(webp, pos + 4);
    pos += 8 + n + (n & 1);
  }
  throw std::runtime_error("webp fixture without chunk " + std::string(tag));
}

// The encoders' layouts the damage below is aimed at.
std::string expectLayout(std::string webp, std::string_view firstChunk) {
  if (webp.compare(12, 4, firstChunk) != 0) throw std::runtime_error("unexpected webp layout");
  return webp;
}

std::string damaged(std::string bytes, std::size_t at, unsigned char xorMask) {
  bytes[at] = static_cast<char>(static_cast<unsigned char>(bytes[at]) ^ xorMask);
  return bytes;
}

}  // namespace

std::string pngWithIhdr(const IhdrFields& fields) {
  return kPngSignature + pngChunk("IHDR", ihdrData(fields)) + pngChunk("IEND", "");
}

std::vector<BadFrame> framesWithRefusedHeaders() {
  const std::string png = pngWithIhdr({});
  std::string longIhdr = png;
  longIhdr[11] = 14;  // the length field of IHDR
  std::string ancillaryFirst = kPngSignature + pngChunk("ruSt", ihdrData({})) + pngChunk("IEND", "");

  // "RIFF" size "WEBP", then "VP8L" size, the signature byte 0x2f, and 4
  // bytes whose top 3 bits are the version.
  const std::string lossless =
      expectLayout(imagekit::encodeWebpLossless(solidImage(6, 4, 10, 20, 30, 200)), "VP8L");
  // "VP8 " size, then a frame tag of 3 bytes, the start code 9d 01 2a, and
  // the 14-bit width and height.
  const std::string opaque = expectLayout(imagekit::encodeWebpLossy(solidImage(16, 16, 9, 9, 9), 80), "VP8 ");
  // "VP8X" of 10 bytes (flags, 3 reserved bytes, canvas width - 1 and height
  // - 1 in 3 bytes each), ALPH, then "VP8 ".
  const std::string extended =
      expectLayout(imagekit::encodeWebpLossy(solidImage(16, 16, 9, 9, 9, 128), 80), "VP8X");
  std::string widerCanvas = extended;
  widerCanvas[24] = static_cast<char>(static_cast<unsigned char>(widerCanvas[24]) + 1);
  std::string shortVp8x = extended;
  setLe32(shortVp8x, 16, 8);
  std::string vp8xOnly = extended.substr(0, 30);
  setLe32(vp8xOnly, 4, 22);
  std::string zeroWidth = opaque;
  zeroWidth[26] = zeroWidth[27] = 0;
  // An animation of one frame: VP8X with the animation flag, ANIM, and an
  // ANMF chunk holding the lossless image above. Its header is valid, but
  // the player shows no animated frames, so it must not pass as one.
  auto le24 = [](std::uint32_t v) { return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16)}; };
  auto chunk = [](std::string_view tag, const std::string& payload) {
    std::string c(tag);
    c.resize(8);
    setLe32(c, 4, static_cast<std::uint32_t>(payload.size()));
    c += payload;
    if (payload.size() & 1) c += '\0';
    return c;
  };
  const std::string vp8lChunk = lossless.substr(12);
  std::string animated = "RIFF0000WEBP" + chunk("VP8X", std::string(1, '\x02') + std::string(3, '\0') + le24(5) + le24(3)) +
                         chunk("ANIM", std::string(6, '\0')) +
                         chunk("ANMF", le24(0) + le24(0) + le24(5) + le24(3) + le24(100) + std::string(1, '\0') + vp8lChunk);
  setLe32(animated, 4, static_cast<std::uint32_t>(animated.size() - 8));

  return {
      {"PNG of bit depth 3", pngWithIhdr({.bitDepth = 3})},
      {"PNG RGB at 4 bits", pngWithIhdr({.bitDepth = 4, .colourType = 2})},
      {"PNG palette at 16 bits", pngWithIhdr({.bitDepth = 16, .colourType = 3})},
      {"PNG colour type 1", pngWithIhdr({.colourType = 1})},
      {"PNG zero width", pngWithIhdr({.width = 0})},
      {"PNG zero height", pngWithIhdr({.height = 0})},
      {"PNG width of 2^31", pngWithIhdr({.width = 0x80000000u})},
      {"PNG compression method 1", pngWithIhdr({.compression = 1})},
      {"PNG filter method 1", pngWithIhdr({.filter = 1})},
      {"PNG interlace method 2", pngWithIhdr({.interlace = 2})},
      {"PNG IHDR cut short", png.substr(0, 30)},
      {"PNG IHDR with a wrong CRC", damaged(png, 32, 0x01)},
      {"PNG IHDR of 14 bytes", longIhdr},
      {"PNG whose first chunk is not IHDR", ancillaryFirst},
      {"WebP VP8L signature", damaged(lossless, 20, 0xFF)},
      {"WebP VP8L version", damaged(lossless, 24, 0xE0)},
      {"WebP VP8 start code", damaged(opaque, 23, 0xFF)},
      {"WebP VP8 inter frame", damaged(opaque, 20, 0x01)},
      {"WebP VP8 zero width", zeroWidth},
      {"WebP VP8X canvas unlike the image", widerCanvas},
      {"WebP VP8X of 8 bytes", shortVp8x},
      {"WebP VP8X without image data", vp8xOnly},
      {"WebP VP8 start code behind VP8X", damaged(extended, webpChunk(extended, "VP8 ") + 8 + 3, 0xFF)},
      {"WebP animation", animated},
  };
}

std::string webpWithRawAlpha(int w, int h, std::uint8_t alpha) {
  const std::string encoded = expectLayout(imagekit::encodeWebpLossy(solidImage(w, h, 200, 50, 50, alpha), 90), "VP8X");
  const std::size_t at = webpChunk(encoded, "ALPH");
  const std::uint32_t oldSize = le32(encoded, at + 4);
  const std::size_t oldEnd = at + 8 + oldSize + (oldSize & 1);
  // The first byte says: no pre-processing, no filter, no compression.
  std::string plane(1, '\0');
  plane.append(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), static_cast<char>(alpha));
  std::string chunk("ALPH");
  chunk.resize(8);
  setLe32(chunk, 4, static_cast<std::uint32_t>(plane.size()));
  chunk += plane;
  if (plane.size() & 1) chunk += '\0';
  std::string out = encoded.substr(0, at) + chunk + encoded.substr(oldEnd);
  setLe32(out, 4, static_cast<std::uint32_t>(out.size() - 8));
  return out;
}

bool writeSparseFile(const std::string& path, std::string_view head, std::uint64_t size) {
  {
    std::ofstream out(pathFromUtf8(path), std::ios::binary | std::ios::trunc);
    out.write(head.data(), static_cast<std::streamsize>(head.size()));
    if (!out.flush()) return false;
  }
  std::error_code ec;
  std::filesystem::resize_file(pathFromUtf8(path), size, ec);
  return !ec;
}

}  // namespace nimbet::fixture
