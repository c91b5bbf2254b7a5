/*
 * Snaps a requested display scale to the nearest table entry by a linear scan; non-positive or NaN
 * input becomes 0.85 first.
 */
#include "anim/display_scale.h"

#include <cmath>

namespace nimbet {

double normalizeDisplayScale(double x) {
  if (!(x > 0)) x = 0.85;  // also catches NaN
  double best = displayScales[0];
  double bestDiff = std::fabs(x - best);
  for (const double scale : displayScales) {
    double diff = std::fabs(x - scale);
    // Strict less-than on an ascending table is what lets a tie keep the smaller scale.
    if (diff < bestDiff) {
      best = scale;
      bestDiff = diff;
    }
  }
  return best;
}

}  // namespace nimbet
