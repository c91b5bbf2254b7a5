#pragma once
// Encoders for test fixtures, the sample pet and benchmarks (the player
// itself only decodes).

#include <cstdint>
#include <string>
#include <vector>

namespace nimbet::imagekit {

// Straight-alpha RGBA, 8 bits per channel, rows top to bottom.
struct Rgba8 {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> px;
  Rgba8() = default;
  Rgba8(int w, int h) : width(w), height(h), px(static_cast<std::size_t>(w) * h * 4, 0) {}
  std::uint8_t* at(int x, int y) { return px.data() + 4 * (static_cast<std::size_t>(y) * width + x); }
};

std::string encodePng(const Rgba8& image);
// 16 bits per channel, straight alpha, native-endian values.
std::string encodePng16(int width, int height, const std::vector<std::uint16_t>& rgba);
std::string encodeWebpLossless(const Rgba8& image);
// Lossy colour with a lossless alpha plane.
std::string encodeWebpLossy(const Rgba8& image, float quality);

// A Windows icon file holding PNG images.
std::string encodeIco(const std::vector<Rgba8>& images);

bool writeFile(const std::string& path, const std::string& bytes);

}  // namespace nimbet::imagekit
