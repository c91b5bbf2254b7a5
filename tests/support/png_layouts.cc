#include "support/png_layouts.h"

#include <gtest/gtest.h>
#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <map>
#include <vector>

namespace nimbet {

std::string encodePngAs(const imagekit::Rgba8& img, PngKind kind) {
  const bool wide = kind == PngKind::rgba16 || kind == PngKind::interlaced16;
  const bool palette = kind == PngKind::palette;
  const bool interlaced = kind == PngKind::interlaced8 || kind == PngKind::interlaced16;
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  std::vector<std::vector<png_byte>> rows(static_cast<std::size_t>(img.height));
  std::vector<png_bytep> rowPointers;
  std::vector<png_color> plte;
  std::vector<png_byte> trns;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    ADD_FAILURE() << "png encode failed";
    return {};
  }
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, png_size_t n) {
        static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<const char*>(data), n);
      },
      nullptr);
  std::map<std::uint32_t, png_byte> index;
  for (int y = 0; y < img.height; ++y) {
    std::vector<png_byte>& row = rows[static_cast<std::size_t>(y)];
    for (int x = 0; x < img.width; ++x) {
      const std::uint8_t* p = img.px.data() + 4 * (static_cast<std::size_t>(y) * img.width + x);
      if (palette) {
        const std::uint32_t key = p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
        auto [it, added] = index.try_emplace(key, static_cast<png_byte>(plte.size()));
        if (added) {
          plte.push_back({p[0], p[1], p[2]});
          trns.push_back(p[3]);
        }
        row.push_back(it->second);
      } else if (wide) {
        for (int c = 0; c < 4; ++c) {
          const int low = p[c] == 0 || p[c] == 255 ? p[c] : (x * 37 + y * 11 + c * 5) % 256;
          row.push_back(p[c]);  // big-endian
          row.push_back(static_cast<png_byte>(low));
        }
      } else {
        row.insert(row.end(), p, p + 4);
      }
    }
  }
  png_set_IHDR(png, info, static_cast<png_uint_32>(img.width), static_cast<png_uint_32>(img.height), wide ? 16 : 8,
               palette ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGBA,
               interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (palette) {
    png_set_PLTE(png, info, plte.data(), static_cast<int>(plte.size()));
    png_set_tRNS(png, info, trns.data(), static_cast<int>(trns.size()), nullptr);
  }
  png_write_info(png, info);
  for (auto& row : rows) rowPointers.push_back(row.data());
  png_write_image(png, rowPointers.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

}  // namespace nimbet
