/*
 * Decides whether the pet steps aside: any notification state but normal, or a foreground window
 * reaching every monitor edge.
 */
#include "shell/full_screen.h"

namespace nimbet {

bool fullScreenInFront(const Rect& monitor, const std::optional<Rect>& foreground, UserNotificationState state) {
  if (state != UserNotificationState::normal) return true;
  if (!foreground) return false;
  const Rect& f = *foreground;
  return f.left <= monitor.left && f.top <= monitor.top && f.right >= monitor.right && f.bottom >= monitor.bottom;
}

}  // namespace nimbet
