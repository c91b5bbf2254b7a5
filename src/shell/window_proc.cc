#include "shell/app.h"

namespace nimbet {

std::optional<std::intptr_t> App::windowProc(std::uint32_t message, std::uintptr_t /*wParam*/,
                                             std::intptr_t /*lParam*/) {
  switch (message) {
    case wm::destroy:
      desktop.postQuit();
      return 0;
    case wm::timer:
      return 0;
    default:
      return std::nullopt;
  }
}

}  // namespace nimbet
