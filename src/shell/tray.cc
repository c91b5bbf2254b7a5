// The notification-area icon (player mode): added at start and when the
// taskbar is re-created, removed when the window is destroyed.

#include "shell/app.h"

namespace nimbet {

void App::updateTrayIcon(TrayOperation operation) { desktop.updateTrayIcon(operation); }

}  // namespace nimbet
