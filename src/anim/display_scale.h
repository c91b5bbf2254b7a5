#pragma once
// The fixed table of display scales and the snapping of any stored or
// requested scale to it; the scale frames are made at.

#include <array>

namespace nimbet {

inline constexpr std::array<double, 4> displayScales{0.7, 0.85, 1.0, 1.2};

// x <= 0 means the default 0.85; otherwise the nearest table scale, a tie
// keeping the smaller one.
double normalizeDisplayScale(double x);

// The scale frames are made at: the display scale the user chose, snapped
// to the table, times the DPI factor of the pet's monitor (its DPI over 96).
// A plain display scale is one at 96 DPI.
struct FrameScale {
  FrameScale(double displayScale, double dpi = 1.0)
      : display(displayScale), dpiFactor(dpi) {}  // NOLINT(runtime/explicit)
  double display;
  double dpiFactor;
  // Exactly the table's scale at 96 DPI; a factor that is not a positive
  // number counts as 1.
  double pixels() const {
    const double s = normalizeDisplayScale(display);
    return dpiFactor > 0 && dpiFactor != 1.0 ? s * dpiFactor : s;
  }
};

}  // namespace nimbet
