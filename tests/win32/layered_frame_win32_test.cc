// What the pet window gives UpdateLayeredWindow for each frame. Wine draws
// a layered window alike with and without per-pixel alpha, so a screenshot
// cannot tell; on Windows a frame without it is an opaque box.

#include <gtest/gtest.h>

#include "platform/win32/desktop_win32.h"

namespace nimbet {
namespace {

TEST(Win32LayeredFrame, BlendsByThePixelsOwnPremultipliedAlpha) {
  const struct {
    std::int32_t width, height;
  } sizes[] = {{1, 1}, {435, 300}};
  for (const auto& s : sizes) {
    const LayeredFrameArguments a = layeredFrameArguments(s.width, s.height);
    EXPECT_EQ(a.flags, static_cast<DWORD>(ULW_ALPHA));
    EXPECT_EQ(a.blend.BlendOp, AC_SRC_OVER);
    EXPECT_EQ(a.blend.BlendFlags, 0);
    EXPECT_EQ(a.blend.SourceConstantAlpha, 255);  // the frame at full strength
    EXPECT_EQ(a.blend.AlphaFormat, AC_SRC_ALPHA);
    // The whole frame, from its bitmap's top-left.
    EXPECT_EQ(a.size.cx, s.width);
    EXPECT_EQ(a.size.cy, s.height);
    EXPECT_EQ(a.source.x, 0);
    EXPECT_EQ(a.source.y, 0);
  }
}

}  // namespace
}  // namespace nimbet
