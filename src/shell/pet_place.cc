/*
 * Converts between a window's screen rectangle and a place relative to a named monitor. placeOf
 * records the bottom centre as fractions from 0 to 1 of the work area. windowAtPlace finds the
 * monitor by name and turns those fractions back into a top-left corner clamped to the work area.
 */
#include "shell/pet_place.h"

#include <algorithm>
#include <cmath>

namespace nimbet {

namespace {

// For example, at 1500, from 1000 and length 1000 gives 0.5. A point outside the range clamps to 0
// or 1, and a length of zero or less gives 0.
double fractionWithin(std::int64_t at, std::int32_t from, std::int32_t length) {
  if (length <= 0) return 0;
  return std::clamp(static_cast<double>(at - from) / length, 0.0, 1.0);
}

}  // namespace

PetPlace placeOf(const Rect& window, std::string_view monitorName, const Rect& work) {
  const std::int64_t centre = (std::int64_t{window.left} + window.right) / 2;
  return {std::string(monitorName), fractionWithin(centre, work.left, work.width()),
          fractionWithin(window.bottom, work.top, work.height())};
}

std::optional<Point> windowAtPlace(const PetPlace& place, const std::vector<MonitorInfo>& monitors,
                                   std::int32_t width, std::int32_t height) {
  const auto monitor = std::find_if(monitors.begin(), monitors.end(),
                                    [&](const MonitorInfo& m) { return m.name == place.Monitor; });
  if (monitor == monitors.end()) return std::nullopt;
  const Rect& work = monitor->work;
  if (work.width() <= 0 || work.height() <= 0) return std::nullopt;
  // For example, X 0.5 on a work area with left 0 and width 1920 gives a centre of 960. A window
  // 200 wide then gets x 860.
  const std::int64_t centre = work.left + std::llround(place.X * work.width());
  const std::int64_t bottom = work.top + std::llround(place.Y * work.height());
  // Inside the work area; its left and top edges win for a window larger
  // than it.
  std::int64_t x = centre - width / 2, y = bottom - height;
  // The max is applied after the min, so the left and top edges win when the window is larger than
  // the work area.
  x = std::max<std::int64_t>(work.left, std::min<std::int64_t>(x, std::int64_t{work.right} - width));
  y = std::max<std::int64_t>(work.top, std::min<std::int64_t>(y, std::int64_t{work.bottom} - height));
  return Point{static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)};
}

}  // namespace nimbet
