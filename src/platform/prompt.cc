#include "platform/prompt.h"

#include <cmath>

namespace nimbet {

int dialogPixels(int units, double scale) {
  // std::lround rounds halves away from zero, unlike the current rounding
  // mode's even-digit rule that std::nearbyint would follow.
  return static_cast<int>(std::lround(static_cast<double>(units) * scale));
}

}  // namespace nimbet
