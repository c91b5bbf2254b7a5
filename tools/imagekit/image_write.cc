#include "image_write.h"

#include <png.h>
#include <webp/encode.h>

#include <cstdio>
#include <stdexcept>

#include "base/path.h"
#include "platform/fs.h"

namespace nimbet::imagekit {

namespace {

void appendBytes(png_structp png, png_bytep data, png_size_t n) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), n);
}

std::string encodePngRows(int width, int height, int depth, std::vector<png_bytep>& rows) {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    throw std::runtime_error("png encode failed");
  }
  png_set_write_fn(png, &out, appendBytes, nullptr);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), depth,
               PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  if (depth == 16) png_set_swap(png);
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

}  // namespace

std::string encodePng(const Rgba8& image) {
  std::vector<png_bytep> rows(static_cast<std::size_t>(image.height));
  for (int y = 0; y < image.height; ++y) {
    rows[y] = const_cast<png_bytep>(image.px.data() + static_cast<std::size_t>(y) * image.width * 4);
  }
  return encodePngRows(image.width, image.height, 8, rows);
}

std::string encodePng16(int width, int height, const std::vector<std::uint16_t>& rgba) {
  std::vector<png_bytep> rows(static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) {
    rows[y] = reinterpret_cast<png_bytep>(const_cast<std::uint16_t*>(rgba.data() + static_cast<std::size_t>(y) * width * 4));
  }
  return encodePngRows(width, height, 16, rows);
}

std::string encodeWebpLossless(const Rgba8& image) {
  WebPConfig config;
  WebPPicture pic;
  if (!WebPConfigInit(&config) || !WebPPictureInit(&pic)) throw std::runtime_error("webp init");
  config.lossless = 1;
  config.exact = 1;  // keep the colour under fully transparent pixels
  config.quality = 75;
  pic.use_argb = 1;
  pic.width = image.width;
  pic.height = image.height;
  WebPMemoryWriter writer;
  WebPMemoryWriterInit(&writer);
  pic.writer = WebPMemoryWrite;
  pic.custom_ptr = &writer;
  bool ok = WebPPictureImportRGBA(&pic, image.px.data(), image.width * 4) && WebPEncode(&config, &pic);
  WebPPictureFree(&pic);
  std::string out(reinterpret_cast<const char*>(writer.mem), writer.size);
  WebPMemoryWriterClear(&writer);
  if (!ok) throw std::runtime_error("webp lossless encode failed");
  return out;
}

std::string encodeWebpLossy(const Rgba8& image, float quality) {
  std::uint8_t* data = nullptr;
  std::size_t n = WebPEncodeRGBA(image.px.data(), image.width, image.height, image.width * 4, quality, &data);
  if (n == 0) throw std::runtime_error("webp lossy encode failed");
  std::string out(reinterpret_cast<const char*>(data), n);
  WebPFree(data);
  return out;
}

std::string encodeIco(const std::vector<Rgba8>& images) {
  auto le16 = [](std::string& s, unsigned v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>((v >> 8) & 0xFF);
  };
  auto le32 = [&](std::string& s, unsigned v) {
    le16(s, v & 0xFFFF);
    le16(s, v >> 16);
  };
  std::vector<std::string> pngs;
  for (const Rgba8& img : images) pngs.push_back(encodePng(img));
  std::string out;
  le16(out, 0);
  le16(out, 1);  // icon
  le16(out, static_cast<unsigned>(images.size()));
  unsigned offset = 6 + 16 * static_cast<unsigned>(images.size());
  for (std::size_t i = 0; i < images.size(); ++i) {
    out += static_cast<char>(images[i].width >= 256 ? 0 : images[i].width);
    out += static_cast<char>(images[i].height >= 256 ? 0 : images[i].height);
    out += '\0';  // no palette
    out += '\0';
    le16(out, 1);   // planes
    le16(out, 32);  // bits per pixel
    le32(out, static_cast<unsigned>(pngs[i].size()));
    le32(out, offset);
    offset += static_cast<unsigned>(pngs[i].size());
  }
  for (const std::string& p : pngs) out += p;
  return out;
}

bool writeFile(const std::string& path, const std::string& bytes) {
  const std::filesystem::path p = pathFromUtf8(path);
  Result<FilePtr> f = openFile(p, "wb");
  if (!f.ok()) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f.value().get()) == bytes.size();
  const bool closed = !closeFile(f.value(), p);
  return closed && written;
}

}  // namespace nimbet::imagekit
