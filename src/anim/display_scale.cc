#include "anim/display_scale.h"

#include <cmath>

namespace nimbet {

double normalizeDisplayScale(double x) {
  if (!(x > 0)) x = 0.85;  // also catches NaN
  double best = displayScales[0].scale;
  double bestDiff = std::fabs(x - best);
  for (const DisplayScaleEntry& e : displayScales) {
    double diff = std::fabs(x - e.scale);
    if (diff < bestDiff) {
      best = e.scale;
      bestDiff = diff;
    }
  }
  return best;
}

}  // namespace nimbet
