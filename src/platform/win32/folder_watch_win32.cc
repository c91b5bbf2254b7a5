// Watching a folder for changes: ReadDirectoryChangesW on a thread of the
// watch's own, which posts wm::folderChanged to the pet window. What changed
// is not read: the one reader (the preview) checks the whole folder again,
// so a change only has to be noticed, and an overflowing buffer counts as a
// change like any other.
//
// Windows reports a whole tree to one watch; Wine reports only the folder
// itself. So every folder of the tree is watched on its own as well (the
// duplicate reports on Windows cost nothing, the reader waits for quiet),
// and the set is read again after each change, which may have added or
// removed a folder.

#include <windows.h>

#include <array>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "base/diag.h"
#include "base/format.h"
#include "base/path.h"
#include "platform/win32/desktop_win32.h"
#include "platform/win32/win32_support.h"

namespace nimbet {

namespace {

constexpr DWORD kChanges = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME |
                           FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_CREATION;
// One wait takes at most 64 handles, one of them the stop event. A pet
// folder has a handful of folders; a deeper tree is still watched whole on
// Windows through the first.
constexpr std::size_t kMaxFolders = MAXIMUM_WAIT_OBJECTS - 1;

// Every sharing mode: the author's editor must be free to save, rename and
// delete while the preview watches.
UniqueHandle openFolder(const std::filesystem::path& folder) {
  return ownFileHandle(CreateFileW(folder.c_str(), FILE_LIST_DIRECTORY,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr));
}

// One folder's pending read.
struct WatchedFolder {
  UniqueHandle folder;
  UniqueHandle ready;
  OVERLAPPED overlapped{};
  bool reading = false;
  // DWORD-aligned, as the call requires; the changes are never read.
  alignas(DWORD) std::array<std::byte, 1024> buffer{};

  bool read(bool subtree) {
    overlapped = OVERLAPPED{};
    overlapped.hEvent = ready.get();
    ResetEvent(ready.get());
    reading = ReadDirectoryChangesW(folder.get(), buffer.data(), static_cast<DWORD>(buffer.size()), subtree,
                                    kChanges, nullptr, &overlapped, nullptr) != 0;
    return reading;
  }
  // The read must end before its buffer and OVERLAPPED go.
  void cancel() {
    if (!reading) return;
    CancelIoEx(folder.get(), &overlapped);
    DWORD ignored = 0;
    GetOverlappedResult(folder.get(), &overlapped, &ignored, TRUE);
    reading = false;
  }
  ~WatchedFolder() { cancel(); }
};

class Win32FolderWatch final : public FolderWatch {
 public:
  Win32FolderWatch(std::filesystem::path root, UniqueHandle stop, HWND window)
      : root_(std::move(root)), stop_(std::move(stop)), window_(window) {
    thread_ = std::thread([this] { watch(); });
  }
  ~Win32FolderWatch() override {
    SetEvent(stop_.get());
    thread_.join();
  }
  Win32FolderWatch(const Win32FolderWatch&) = delete;
  Win32FolderWatch& operator=(const Win32FolderWatch&) = delete;

 private:
  // The root (its whole tree, where the system can) and each folder below.
  std::vector<std::unique_ptr<WatchedFolder>> watchFolders() {
    std::vector<std::unique_ptr<WatchedFolder>> watched;
    auto add = [&](const std::filesystem::path& folder, bool subtree) {
      auto w = std::make_unique<WatchedFolder>();
      w->folder = openFolder(folder);
      w->ready.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
      if (w->folder && w->ready && w->read(subtree)) watched.push_back(std::move(w));
    };
    add(root_, true);
    if (watched.empty()) return watched;
    std::error_code ec;
    // Links are not followed: what they point at is not the pet's folder.
    for (std::filesystem::recursive_directory_iterator it(root_, ec), end; !ec && it != end; it.increment(ec)) {
      if (watched.size() >= kMaxFolders) break;
      std::error_code kind;
      if (it->is_directory(kind) && !it->is_symlink(kind)) add(it->path(), false);
    }
    return watched;
  }

  void watch() {
    for (;;) {
      std::vector<std::unique_ptr<WatchedFolder>> watched = watchFolders();
      if (watched.empty()) {
        diagnostic(format("无法继续监视文件夹变化（错误 %d）", GetLastError()));
        return;
      }
      std::vector<HANDLE> events{stop_.get()};
      for (const auto& w : watched) events.push_back(w->ready.get());
      const DWORD woke = WaitForMultipleObjects(static_cast<DWORD>(events.size()), events.data(), FALSE, INFINITE);
      if (woke == WAIT_OBJECT_0 || woke >= WAIT_OBJECT_0 + events.size()) return;  // stopping, or the wait failed
      PostMessageW(window_, wm::folderChanged, 0, 0);
      // The folders are read again (the change may have made or removed
      // one); the reads end as `watched` goes.
    }
  }

  const std::filesystem::path root_;
  UniqueHandle stop_;
  HWND window_;
  std::thread thread_;
};

}  // namespace

std::unique_ptr<FolderWatch> Win32Desktop::watchFolder(std::string_view folder) {
  const std::filesystem::path root = pathFromUtf8(folder);
  // Checked here, so that a folder that cannot be watched says so at once.
  if (!openFolder(root)) {
    diagnostic(format("无法监视文件夹 %s（错误 %d）", folder, GetLastError()));
    return nullptr;
  }
  UniqueHandle stop{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  if (!stop) return nullptr;
  return std::make_unique<Win32FolderWatch>(root, std::move(stop), static_cast<HWND>(window_));
}

}  // namespace nimbet
