#pragma once
// Where the pet stood, kept from one run to the next: its monitor and its
// bottom centre relative to that monitor's work area.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop.h"
#include "shell/settings.h"

namespace nimbet {

// The place of a window at `window` on the monitor `monitorName` whose work
// area is `work`; its bottom centre, pushed inside the work area first.
PetPlace placeOf(const Rect& window, std::string_view monitorName, const Rect& work);

// The top-left of a window of `width` x `height` standing at `place`, kept
// inside its monitor's work area. None when that monitor is not among
// `monitors` any more (or has no work area): the pet then starts where it
// usually does.
std::optional<Point> windowAtPlace(const PetPlace& place, const std::vector<MonitorInfo>& monitors,
                                   std::int32_t width, std::int32_t height);

}  // namespace nimbet
