#pragma once
// The fixed table of display scales and the snapping of any stored or
// requested scale to it.

#include <array>
#include <string_view>

namespace nimbet {

struct DisplayScaleEntry {
  int menuId;
  std::string_view label;
  double scale;
};

inline constexpr std::array<DisplayScaleEntry, 4> displayScales{{
    {20, "小（70%）", 0.7},
    {21, "适中（85%）", 0.85},
    {22, "大（100%）", 1.0},
    {23, "特大（120%）", 1.2},
}};

// x <= 0 means the default 0.85; otherwise the nearest table scale, a tie
// keeping the smaller one.
double normalizeDisplayScale(double x);

}  // namespace nimbet
