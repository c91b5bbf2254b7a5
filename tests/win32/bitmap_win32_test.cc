// The real desktop's frame bitmaps (DIB sections, under Wine here): the frame
// scaler leaves transparent pixels unwritten and relies on every new bitmap
// starting as transparent black, also where a deleted one's memory was.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/win32/desktop_win32.h"

namespace nimbet {
namespace {

TEST(Win32BitmapTest, NewBitmapsStartAsTransparentBlack) {
  Win32Desktop desktop;
  const struct {
    std::int32_t width, height;
  } sizes[] = {{1, 1}, {435, 435}, {136, 102}, {435, 435}, {1024, 3}};
  for (int round = 0; round < 2; ++round) {
    for (const auto& s : sizes) {
      std::uint8_t* pixels = nullptr;
      const BitmapHandle bitmap = desktop.createBitmap(s.width, s.height, &pixels);
      ASSERT_NE(bitmap, 0u);
      ASSERT_NE(pixels, nullptr);
      const std::size_t bytes = static_cast<std::size_t>(s.width) * static_cast<std::size_t>(s.height) * 4;
      EXPECT_TRUE(std::all_of(pixels, pixels + bytes, [](std::uint8_t b) { return b == 0; }))
          << s.width << "x" << s.height << " round " << round;
      // Dirty it before it goes, so that a bitmap made from its memory
      // next would show.
      std::memset(pixels, 0xA5, bytes);
      desktop.deleteBitmap(bitmap);
    }
  }
}

}  // namespace
}  // namespace nimbet
