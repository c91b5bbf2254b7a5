#include "platform/prompt.h"

#include <gtest/gtest.h>

namespace nimbet {
namespace {

TEST(DialogPixels, RoundsToTheNearestPixelWithHalvesAwayFromZero) {
  struct Case {
    int units;
    double scale;
    int pixels;
  };
  const Case cases[] = {
      {460, 1.0, 460},    // 96 DPI: dialog units are pixels
      {190, 1.25, 238},   // 237.5
      {22, 1.25, 28},     // 27.5
      {34, 1.25, 43},     // 42.5: away from zero, where the even-digit rule gives 42
      {5, 0.5, 3},        // 2.5, likewise (even rule: 2)
      {460, 1.5, 690},    // 144 DPI: the pair prompt's client area is 690 x 285
      {190, 1.5, 285},
      {12, 1.5, 18},      // and its font is 18 pixels high
      {12, 1.75, 21},
      {190, 1.1, 209},    // 209.00000000000003 stays 209
      {7, 1.3, 9},        // 9.1 down
      {7, 1.4, 10},       // 9.8 up
      {0, 2.0, 0},
      {-22, 1.25, -28},   // symmetric around zero
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dialogPixels(c.units, c.scale), c.pixels) << c.units << " at " << c.scale;
  }
}

}  // namespace
}  // namespace nimbet
