// Files dropped on the pet window: the shell's drop handle read into paths.

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "base/text.h"
#include "platform/win32/desktop_win32.h"

namespace nimbet {

namespace {

// The receiver of WM_DROPFILES owns the drop and frees it with DragFinish.
struct DropFinisher {
  void operator()(HDROP drop) const noexcept { DragFinish(drop); }
};
using UniqueDrop = std::unique_ptr<std::remove_pointer_t<HDROP>, DropFinisher>;

constexpr UINT kFileCount = 0xFFFFFFFF;

}  // namespace

void Win32Desktop::acceptDroppedFiles() { DragAcceptFiles(static_cast<HWND>(window_), TRUE); }

std::vector<std::string> Win32Desktop::takeDroppedFiles(std::uintptr_t drop) {
  if (drop == 0) return {};
  const UniqueDrop owned(reinterpret_cast<HDROP>(drop));
  std::vector<std::string> paths;
  const UINT count = DragQueryFileW(owned.get(), kFileCount, nullptr, 0);
  for (UINT i = 0; i < count; ++i) {
    // The length without the terminating NUL; the path is not limited to MAX_PATH.
    const UINT length = DragQueryFileW(owned.get(), i, nullptr, 0);
    if (length == 0) continue;
    std::u16string path(length + 1, u'\0');
    const UINT copied = DragQueryFileW(owned.get(), i, reinterpret_cast<wchar_t*>(path.data()), length + 1);
    if (copied == 0) continue;
    path.resize(copied);
    paths.push_back(utf8FromUtf16(path));
  }
  return paths;
}

}  // namespace nimbet
