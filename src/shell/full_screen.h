#pragma once
// When a program in front owns the screen: the pet steps aside for a game, a
// full-screen video or a presentation, and only for those.

#include <optional>

#include "platform/desktop.h"

namespace nimbet {

// Whether the pet on the monitor `monitor` (its whole area) should step
// aside: the foreground window covers that whole monitor (a maximised window
// leaves the taskbar and does not), or the shell reports a full-screen
// program, a Direct3D one or presentation mode.
bool fullScreenInFront(const Rect& monitor, const std::optional<Rect>& foreground, UserNotificationState state);

}  // namespace nimbet
