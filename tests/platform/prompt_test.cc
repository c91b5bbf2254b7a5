#include "platform/prompt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>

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

// A font of 8 units per byte and lines 16 units high, that wraps anywhere.
TextSize measureAtEight(std::string_view text, int wrapWidth) {
  const int width = static_cast<int>(text.size()) * 8;
  if (wrapWidth <= 0) return {width, 16};
  const int lines = std::max(1, (width + wrapWidth - 1) / wrapWidth);
  return {std::min(width, wrapWidth), lines * 16};
}

// The shape of the account prompts: a label, a field, a hint, then two
// buttons flush right, 12 apart, 20 from the edges.
Prompt twoButtonPrompt(std::string hint, std::string ok, std::string cancel) {
  Prompt p{"title", 460, 190, {}};
  p.controls.push_back({ControlKind::label, "Code:", prompt_style::none, prompt_id::label, 20, 16, 420, 22, {}});
  p.controls.push_back({ControlKind::edit, "", prompt_style::border, prompt_id::field, 20, 44, 420, 28, {}});
  p.controls.push_back({ControlKind::label, std::move(hint), prompt_style::none, prompt_id::label, 20, 80, 420, 22, {}});
  p.controls.push_back({ControlKind::button, std::move(ok), prompt_style::defaultButton, prompt_id::ok, 228, 126, 100, 34, {}});
  p.controls.push_back({ControlKind::button, std::move(cancel), prompt_style::none, prompt_id::cancel, 340, 126, 100, 34, {}});
  return p;
}

struct Box {
  int x, y, width, height;
  bool operator==(const Box&) const = default;
};
Box boxOf(const PromptControl& c) { return {c.x, c.y, c.width, c.height}; }

TEST(FitPrompt, APromptWhoseTextsFitComesBackAsItWas) {
  const Prompt p = twoButtonPrompt("Short hint", "Link", "Cancel");
  EXPECT_EQ(fitPrompt(p, measureAtEight), p);
  Prompt empty{"t", 200, 100, {}};
  EXPECT_EQ(fitPrompt(empty, measureAtEight), empty);
}

TEST(FitPrompt, ButtonsWidenToTheirTextAndStayFlushRightWithTheirGap) {
  // "Cancel" needs 6 * 8 + 24 = 72: it fits. "Install the pet" needs 144.
  const Prompt fitted = fitPrompt(twoButtonPrompt("h", "Install the pet", "Cancel"), measureAtEight);
  EXPECT_EQ(fitted.width, 460);
  EXPECT_EQ(boxOf(fitted.controls[4]), (Box{340, 126, 100, 34}));
  EXPECT_EQ(boxOf(fitted.controls[3]), (Box{184, 126, 144, 34}));
}

TEST(FitPrompt, ARowPastTheLeftMarginWidensTheDialogAndWhatSpansIt) {
  // 45 bytes: 384 + 12 + 100 = 496 where 420 fit, so 76 more.
  const Prompt fitted = fitPrompt(twoButtonPrompt("h", std::string(45, 'w'), "Cancel"), measureAtEight);
  EXPECT_EQ(fitted.width, 536);
  EXPECT_EQ(boxOf(fitted.controls[0]), (Box{20, 16, 496, 22}));
  EXPECT_EQ(boxOf(fitted.controls[1]), (Box{20, 44, 496, 28}));
  EXPECT_EQ(boxOf(fitted.controls[3]), (Box{20, 126, 384, 34}));
  EXPECT_EQ(boxOf(fitted.controls[4]), (Box{416, 126, 100, 34}));
}

TEST(FitPrompt, ALabelThatWrapsGrowsAndMovesDownWhatIsBelow) {
  // 60 bytes are 480 units: two lines of 16 at 420, 10 more than the 22 given.
  const Prompt fitted = fitPrompt(twoButtonPrompt(std::string(60, 'h'), "Link", "Cancel"), measureAtEight);
  EXPECT_EQ(fitted.height, 200);
  EXPECT_EQ(boxOf(fitted.controls[0]), (Box{20, 16, 420, 22})) << "above: untouched";
  EXPECT_EQ(boxOf(fitted.controls[2]), (Box{20, 80, 420, 32}));
  EXPECT_EQ(boxOf(fitted.controls[3]), (Box{228, 136, 100, 34}));
  EXPECT_EQ(boxOf(fitted.controls[4]), (Box{340, 136, 100, 34}));
}

}  // namespace
}  // namespace nimbet
