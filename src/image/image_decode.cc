#include "image/image_decode.h"

#include <png.h>
#include <webp/decode.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <memory>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace nimbet {

namespace {

// Straight pixels on their way to the premultiplied image, kept by each
// thread from one decode to the next: the first write to fresh memory costs
// a page fault per 4 KiB, which for a frame of megabytes costs more than
// decoding it. It holds at most one frame of the largest size a pack allows
// (4 MiB), and goes with its thread.
std::vector<std::uint8_t>& straightScratch(std::size_t bytes) {
  thread_local std::vector<std::uint8_t> scratch;
  if (scratch.size() < bytes) scratch.resize(bytes);  // grows only: no zero-filling once warm
  return scratch;
}

constexpr std::size_t kScratchKept = 4u << 20;

void releaseLargeScratch() {
  std::vector<std::uint8_t>& scratch = straightScratch(0);
  if (scratch.capacity() > kScratchKept) std::vector<std::uint8_t>().swap(scratch);
}

// The formula itself, one pixel after the other.
void premultiplyPixels(const std::uint8_t* straight, std::size_t pixels, std::uint16_t* out) {
  for (std::size_t i = 0; i < pixels; ++i) {
    const std::uint32_t a = straight[4 * i + 3] * 257u;
    for (int c = 0; c < 3; ++c) out[4 * i + c] = static_cast<std::uint16_t>(straight[4 * i + c] * 257u * a / 0xFFFF);
    out[4 * i + 3] = static_cast<std::uint16_t>(a);
  }
}

// 16-bit straight RGBA (native-endian samples) to the premultiplied form.
void premultiplyRgba16(const std::uint8_t* straight, std::size_t pixels, std::uint16_t* out) {
  for (std::size_t i = 0; i < pixels; ++i) {
    std::uint16_t s[4];
    std::memcpy(s, straight + i * 8, 8);
    const std::uint32_t a = s[3];
    for (int c = 0; c < 3; ++c) out[i * 4 + c] = static_cast<std::uint16_t>(s[c] * a / 0xFFFF);
    out[i * 4 + 3] = static_cast<std::uint16_t>(a);
  }
}

// Whether a straight pixel (8 or, when `wide`, 16 bits a sample) has an
// alpha other than 0.
inline bool visible(const std::uint8_t* straight, std::size_t x, bool wide) {
  return wide ? (straight[8 * x + 6] | straight[8 * x + 7]) != 0 : straight[4 * x + 3] != 0;
}

// The pixels [first, last) of a straight row from its first to its last with
// an alpha other than 0; first == last when there is none. Sprites are
// mostly margins: an 8-bit row is looked at four pixels at a time.
std::pair<std::size_t, std::size_t> visibleExtent(const std::uint8_t* straight, std::size_t width, bool wide) {
  std::size_t first = 0, last = width;
#if defined(__SSE2__)
  if (!wide) {
    const __m128i alphaBytes = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    auto clear = [&](std::size_t x) {
      const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(straight + 4 * x));
      return _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(px, alphaBytes), _mm_setzero_si128())) == 0xFFFF;
    };
    while (last - first >= 4 && clear(first)) first += 4;
    while (last - first >= 4 && clear(last - 4)) last -= 4;
  }
#endif
  while (first < last && !visible(straight, first, wide)) ++first;
  while (last > first && !visible(straight, last - 1, wide)) --last;
  if (first == last) return {0, 0};
  return {first, last};
}

// Hands one straight row (8 or, when `wide`, 16 bits a sample) to the sink,
// premultiplied, when the sink wants it. A pixel of alpha 0 premultiplies
// to zeros, so only those from the first to the last visible one are
// computed.
void handRow(ImageRowSink& sink, std::int32_t y, const std::uint8_t* straight, std::size_t width, bool wide) {
  std::uint16_t* out = sink.rowBuffer(y);
  if (out == nullptr) return;
  const auto [first, last] = visibleExtent(straight, width, wide);
  std::fill(out, out + 4 * first, std::uint16_t{0});
  std::fill(out + 4 * last, out + 4 * width, std::uint16_t{0});
  if (wide) {
    premultiplyRgba16(straight + 8 * first, last - first, out + 4 * first);
  } else {
    premultiplyRgba8(straight + 4 * first, last - first, out + 4 * first);
  }
  sink.rowDone(y, static_cast<std::int32_t>(first), static_cast<std::int32_t>(last));
}

// The sink behind decodeImage: every row, appended to the whole image.
class WholeImage final : public ImageRowSink {
 public:
  DecodedImage image;

  void begin(std::int32_t width, std::int32_t height) override {
    image.width = width;
    image.height = height;
    // Reserved, not resized: resizing would write zeros over the whole
    // image first, a second pass over megabytes.
    image.rgba.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    row_.resize(static_cast<std::size_t>(width) * 4);
  }
  std::uint16_t* rowBuffer(std::int32_t) override { return row_.data(); }
  void rowDone(std::int32_t, std::int32_t, std::int32_t) override {
    image.rgba.insert(image.rgba.end(), row_.begin(), row_.end());
  }

 private:
  std::vector<std::uint16_t> row_;  // one row, in the cache while it is appended
};

constexpr unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

ImageFormat sniff(std::string_view bytes, bool& known) {
  known = true;
  if (bytes.size() >= 8 && std::memcmp(bytes.data(), kPngSignature, 8) == 0) return ImageFormat::png;
  if (bytes.size() >= 12 && std::memcmp(bytes.data(), "RIFF", 4) == 0 && std::memcmp(bytes.data() + 8, "WEBP", 4) == 0) {
    return ImageFormat::webp;
  }
  known = false;
  return ImageFormat::png;
}

// libpng reports errors by longjmp; the message is kept for the error value.
struct PngReader {
  std::string_view bytes;
  std::size_t offset = 0;
  // When set, the first request for a byte at or beyond this offset ends the
  // read, and `reachedEnd` records that libpng got that far.
  std::size_t stopAt = 0;
  bool reachedEnd = false;
  std::string message;
  png_structp png = nullptr;
  png_infop info = nullptr;

  PngReader(std::string_view b, std::int32_t maxSide) : bytes(b) {
    png = png_create_read_struct(PNG_LIBPNG_VER_STRING, this, &PngReader::onError, &PngReader::onWarning);
    if (png != nullptr) info = png_create_info_struct(png);
    if (png != nullptr) {
      png_set_read_fn(png, this, &PngReader::onRead);
      if (maxSide > 0) png_set_user_limits(png, static_cast<png_uint_32>(maxSide), static_cast<png_uint_32>(maxSide));
    }
  }
  ~PngReader() { png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr); }
  PngReader(const PngReader&) = delete;
  PngReader& operator=(const PngReader&) = delete;

  static void onRead(png_structp p, png_bytep out, png_size_t n) {
    auto* self = static_cast<PngReader*>(png_get_io_ptr(p));
    if (self->stopAt != 0 && self->offset >= self->stopAt) {
      self->reachedEnd = true;
      png_error(p, "header read");
    }
    if (self->bytes.size() - self->offset < n) png_error(p, "unexpected EOF");
    std::memcpy(out, self->bytes.data() + self->offset, n);
    self->offset += n;
  }
  static void onError(png_structp p, png_const_charp msg) {
    auto* self = static_cast<PngReader*>(png_get_error_ptr(p));
    self->message = msg != nullptr ? msg : "png error";
    png_longjmp(p, 1);
  }
  static void onWarning(png_structp, png_const_charp) {}
};

Error pngError(const PngReader& r) {
  return Error::plain("png: " + (r.message.empty() ? std::string("invalid format") : r.message));
}

// The signature, then IHDR: its length, its type, 13 bytes of data, its CRC.
constexpr std::size_t kPngHeaderLength = 33;

// libpng skips an unknown ancillary chunk before IHDR (with a bad CRC, too),
// where the format wants IHDR first; the header and the decode both insist,
// so that no image decodes whose header does not read.
bool ihdrFirst(std::string_view bytes) { return bytes.size() < 16 || bytes.substr(12, 4) == "IHDR"; }

Error notIhdrFirst() { return Error::plain("png: IHDR is not the first chunk"); }

Result<ImageHeader> pngHeader(std::string_view bytes) {
  PngReader r(bytes, 0);
  if (r.png == nullptr || r.info == nullptr) return Error::plain("png: out of memory");
  // libpng stores the IHDR fields before it checks them, so a stored size
  // proves nothing. It asks for the next chunk only after IHDR passed every
  // check (length, sides, bit depth with colour type, methods, CRC): that
  // request is the proof, and the read stops there, since the chunks that
  // follow are the full decode's business.
  r.stopAt = kPngHeaderLength;
  // The sides are the caller's to judge, not libpng's default limit of a
  // million: a header is valid up to the format's own 2^31 - 1.
  png_set_user_limits(r.png, 0x7fffffffU, 0x7fffffffU);
  if (setjmp(png_jmpbuf(r.png))) {
    if (!r.reachedEnd) return pngError(r);
    if (!ihdrFirst(bytes)) return notIhdrFirst();
    return ImageHeader{ImageFormat::png, static_cast<std::int64_t>(png_get_image_width(r.png, r.info)),
                       static_cast<std::int64_t>(png_get_image_height(r.png, r.info))};
  }
  png_read_info(r.png, r.info);
  return Error::plain("png: header not read");  // png_read_info always reads past IHDR
}

Error decodePng(std::string_view bytes, std::int32_t maxSide, ImageRowSink& sink) {
  if (!ihdrFirst(bytes)) return notIhdrFirst();
  PngReader r(bytes, maxSide);
  if (r.png == nullptr || r.info == nullptr) return Error::plain("png: out of memory");
  std::vector<png_bytep> rows;
  if (setjmp(png_jmpbuf(r.png))) return pngError(r);
  png_read_info(r.png, r.info);
  png_uint_32 w = 0, h = 0;
  int depth = 0, colorType = 0;
  png_get_IHDR(r.png, r.info, &w, &h, &depth, &colorType, nullptr, nullptr, nullptr);
  png_set_expand(r.png);  // palette and low-depth grey to 8 bits, tRNS to alpha
  if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(r.png);
  const bool wide = depth == 16;
  if (!(colorType & PNG_COLOR_MASK_ALPHA) && !png_get_valid(r.png, r.info, PNG_INFO_tRNS)) {
    png_set_add_alpha(r.png, wide ? 0xFFFF : 0xFF, PNG_FILLER_AFTER);
  }
  if (wide) png_set_swap(r.png);  // native little-endian 16-bit samples
  const int passes = png_set_interlace_handling(r.png);
  png_read_update_info(r.png, r.info);
  const std::size_t rowBytes = png_get_rowbytes(r.png, r.info);
  const std::size_t expected = static_cast<std::size_t>(w) * (wide ? 8 : 4);
  if (rowBytes != expected) png_error(r.png, "unexpected row layout");

  sink.begin(static_cast<std::int32_t>(w), static_cast<std::int32_t>(h));
  if (passes == 1) {
    // Row by row: each row is premultiplied while it is still in the cache.
    std::uint8_t* row = straightScratch(rowBytes).data();
    for (png_uint_32 y = 0; y < h; ++y) {
      png_read_row(r.png, row, nullptr);
      handRow(sink, static_cast<std::int32_t>(y), row, w, wide);
    }
  } else {
    // An interlaced image is complete only after its last pass.
    std::uint8_t* raw = straightScratch(rowBytes * h).data();
    rows.resize(h);
    for (png_uint_32 y = 0; y < h; ++y) rows[y] = raw + y * rowBytes;
    png_read_image(r.png, rows.data());
    for (png_uint_32 y = 0; y < h; ++y) handRow(sink, static_cast<std::int32_t>(y), rows[y], w, wide);
  }
  png_read_end(r.png, nullptr);
  return Error();
}

const char* webpStatusText(VP8StatusCode s) {
  switch (s) {
    case VP8_STATUS_OUT_OF_MEMORY: return "out of memory";
    case VP8_STATUS_INVALID_PARAM: return "invalid parameter";
    case VP8_STATUS_BITSTREAM_ERROR: return "bitstream error";
    case VP8_STATUS_UNSUPPORTED_FEATURE: return "unsupported feature";
    case VP8_STATUS_SUSPENDED: return "suspended";
    case VP8_STATUS_USER_ABORT: return "aborted";
    case VP8_STATUS_NOT_ENOUGH_DATA: return "not enough data";
    default: return "error";
  }
}

std::uint32_t readLe32(const char* p) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  return static_cast<std::uint32_t>(u[0]) | static_cast<std::uint32_t>(u[1]) << 8 |
         static_cast<std::uint32_t>(u[2]) << 16 | static_cast<std::uint32_t>(u[3]) << 24;
}

// The end of a WebP's header: its chunks are walked the way libwebp skips
// them (header, payload, a pad byte after an odd payload) up to the frame
// header of the image data, 10 bytes for "VP8 " and 5 for "VP8L". An
// animation has no such frame header at the top level: its VP8X chunk is
// all the header there is. Without a VP8X chunk libwebp skips no chunk at
// all: unless "VP8 " or "VP8L" follows "WEBP", the bytes there are the
// image data itself, a bare bitstream, and libwebp decodes it as such (it
// wants 8 bytes of it in any case). Only the lengths are read here; whether
// the chunks are valid is libwebp's call.
std::uint64_t webpHeaderLength(std::string_view b) {
  constexpr std::uint64_t kChunkHeader = 8, kVp8xPayload = 10, kAnimationFlag = 0x02;
  constexpr std::uint64_t kVp8FrameHeader = 10, kVp8lFrameHeader = 5;
  std::uint64_t pos = 12;  // after "RIFF", the size and "WEBP"
  for (;;) {
    if (b.size() < pos + kChunkHeader) return pos + kChunkHeader;
    const std::string_view tag = b.substr(pos, 4);
    if (tag == "VP8 ") return pos + kChunkHeader + kVp8FrameHeader;
    if (tag == "VP8L") return pos + kChunkHeader + kVp8lFrameHeader;
    if (pos == 12 && tag != "VP8X") {
      // libwebp's test for a lossless bitstream: its signature byte, and
      // version 0 in the top bits of its fifth byte.
      const bool lossless = b[pos] == '\x2f' && (static_cast<unsigned char>(b[pos + 4]) >> 5) == 0;
      return pos + std::max(kChunkHeader, lossless ? kVp8lFrameHeader : kVp8FrameHeader);
    }
    if (pos == 12) {
      const std::uint64_t end = pos + kChunkHeader + kVp8xPayload;
      if (b.size() < end || (static_cast<unsigned char>(b[pos + kChunkHeader]) & kAnimationFlag) != 0) return end;
    }
    const std::uint64_t payload = readLe32(b.data() + pos + 4);
    pos += kChunkHeader + payload + (payload & 1);
  }
}

Result<ImageHeader> webpHeader(std::string_view bytes) {
  WebPBitstreamFeatures f;
  VP8StatusCode s = WebPGetFeatures(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &f);
  // Given a VP8X chunk, libwebp answers with the canvas size even when the
  // bytes stop before the image data it would check that size against; such
  // an answer is not an accepted header.
  if (s == VP8_STATUS_OK && webpHeaderLength(bytes) > bytes.size()) s = VP8_STATUS_NOT_ENOUGH_DATA;
  // Decoding refuses animations (a frame is one still image); the header
  // check must not let through what can never be shown.
  if (s == VP8_STATUS_OK && f.has_animation) s = VP8_STATUS_UNSUPPORTED_FEATURE;
  if (s != VP8_STATUS_OK) return Error::plain(std::string("webp: ") + webpStatusText(s));
  return ImageHeader{ImageFormat::webp, f.width, f.height};
}

Error decodeWebp(std::string_view bytes, std::int32_t maxSide, ImageRowSink& sink) {
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) return Error::plain("webp: version mismatch");
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  VP8StatusCode s = WebPGetFeatures(data, bytes.size(), &config.input);
  if (s == VP8_STATUS_OK && (config.input.width > maxSide || config.input.height > maxSide)) {
    return Error::plain("webp: image too large");
  }
  if (s == VP8_STATUS_OK && config.input.has_animation) s = VP8_STATUS_UNSUPPORTED_FEATURE;
  std::size_t width = 0;
  std::uint8_t* straight = nullptr;
  if (s == VP8_STATUS_OK) {
    width = static_cast<std::size_t>(config.input.width);
    const std::size_t pixels = width * static_cast<std::size_t>(config.input.height);
    straight = straightScratch(pixels * 4).data();
    config.output.colorspace = MODE_RGBA;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = straight;
    config.output.u.RGBA.stride = config.input.width * 4;
    config.output.u.RGBA.size = pixels * 4;
    s = WebPDecode(data, bytes.size(), &config);
    WebPFreeDecBuffer(&config.output);
  }
  if (s != VP8_STATUS_OK) return Error::plain(std::string("webp: ") + webpStatusText(s));
  sink.begin(config.input.width, config.input.height);
  for (std::int32_t y = 0; y < config.input.height; ++y) handRow(sink, y, straight + 4 * width * static_cast<std::size_t>(y), width, false);
  return Error();
}

}  // namespace

#if defined(__SSE2__)
// The formula for two pixels in 16-bit lanes (straight values 0 to 255), in
// integers: v * 257 * a * 257 / 65535 = x + floor(2x / 255) with x = v * a,
// since 257 * 257 = 65535 + 2 * 257 and 65535 = 255 * 257. With x at most
// 65025, floor(x / 255) is (x + 1 + (x >> 8)) >> 8 within 16 bits, and the
// remainder r says whether 2x / 255 reaches one more (2r >= 255). Alpha is
// a * 257.
inline __m128i premultiplyTwo(__m128i straight) {
  const __m128i alpha = _mm_shufflehi_epi16(_mm_shufflelo_epi16(straight, 0xFF), 0xFF);
  const __m128i x = _mm_mullo_epi16(straight, alpha);
  const __m128i q = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(x, _mm_set1_epi16(1)), _mm_srli_epi16(x, 8)), 8);
  const __m128i r = _mm_add_epi16(_mm_sub_epi16(x, _mm_slli_epi16(q, 8)), q);
  const __m128i colour = _mm_add_epi16(x, _mm_sub_epi16(_mm_slli_epi16(q, 1), _mm_cmpgt_epi16(r, _mm_set1_epi16(127))));
  const __m128i alphaLanes = _mm_set_epi16(-1, 0, 0, 0, -1, 0, 0, 0);
  const __m128i alpha16 = _mm_or_si128(_mm_slli_epi16(alpha, 8), alpha);
  return _mm_or_si128(_mm_and_si128(alphaLanes, alpha16), _mm_andnot_si128(alphaLanes, colour));
}
#endif

void premultiplyRgba8(const std::uint8_t* straight, std::size_t pixels, std::uint16_t* out) {
  std::size_t i = 0;
#if defined(__SSE2__)
  // Sprites are mostly fully transparent or fully opaque, and there the
  // formula needs no arithmetic: alpha 0 gives 0, alpha 255 gives v * 257,
  // which is the byte repeated in both halves of the 16-bit value. Four
  // pixels at a time take that shortcut when all four allow it.
  const __m128i alphaBytes = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  for (; i + 4 <= pixels; i += 4) {
    const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(straight + 4 * i));
    const __m128i alpha = _mm_and_si128(px, alphaBytes);
    auto* dst = reinterpret_cast<__m128i*>(out + 4 * i);
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(alpha, alphaBytes)) == 0xFFFF) {
      _mm_storeu_si128(dst, _mm_unpacklo_epi8(px, px));
      _mm_storeu_si128(dst + 1, _mm_unpackhi_epi8(px, px));
    } else if (_mm_movemask_epi8(_mm_cmpeq_epi32(alpha, _mm_setzero_si128())) == 0xFFFF) {
      _mm_storeu_si128(dst, _mm_setzero_si128());
      _mm_storeu_si128(dst + 1, _mm_setzero_si128());
    } else {
      _mm_storeu_si128(dst, premultiplyTwo(_mm_unpacklo_epi8(px, _mm_setzero_si128())));
      _mm_storeu_si128(dst + 1, premultiplyTwo(_mm_unpackhi_epi8(px, _mm_setzero_si128())));
    }
  }
#endif
  premultiplyPixels(straight + 4 * i, pixels - i, out + 4 * i);
}

Result<ImageHeader> readImageHeader(std::string_view bytes) {
  bool known = false;
  ImageFormat f = sniff(bytes, known);
  if (!known) return Error::plain("image: unknown format");
  return f == ImageFormat::png ? pngHeader(bytes) : webpHeader(bytes);
}

std::uint64_t imageHeaderLength(std::string_view prefix) {
  constexpr std::uint64_t kSniffLength = 12;
  bool known = false;
  const ImageFormat f = sniff(prefix, known);
  if (!known) return kSniffLength;  // too short to tell, or not an image at all
  return f == ImageFormat::png ? kPngHeaderLength : webpHeaderLength(prefix);
}

Result<DecodedImage> decodeImage(std::string_view bytes, std::int32_t maxSide) {
  WholeImage whole;
  if (Error e = decodeImageRows(bytes, maxSide, whole)) return e;
  return std::move(whole.image);
}

Error decodeImageRows(std::string_view bytes, std::int32_t maxSide, ImageRowSink& sink) {
  bool known = false;
  ImageFormat f = sniff(bytes, known);
  if (!known) return Error::plain("image: unknown format");
  Error e = f == ImageFormat::png ? decodePng(bytes, maxSide, sink) : decodeWebp(bytes, maxSide, sink);
  releaseLargeScratch();
  return e;
}

}  // namespace nimbet
