#pragma once
// What the tests of the program's dialog windows share: whether a window can
// be made at all, and a user on a thread of their own who acts on a dialog
// while the test's thread runs its modal loop.

#include <windows.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "base/text.h"

namespace nimbet {

inline bool displayAvailable() {
  HWND probe = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, GetModuleHandleW(nullptr),
                               nullptr);
  if (probe == nullptr) return false;
  DestroyWindow(probe);
  return true;
}

inline bool takeQuitRequest() {
  MSG msg;
  return PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) != 0;
}

inline std::string textOf(HWND window) {
  wchar_t buffer[512] = {};
  const int n = GetWindowTextW(window, buffer, 512);
  return utf8FromUtf16(std::u16string_view(reinterpret_cast<const char16_t*>(buffer), n > 0 ? n : 0));
}

// Plays the user on a thread of their own while the test's thread runs a
// modal loop: waits for a visible window of `windowClass` (with `title`,
// when given) to show, then acts on it. When none shows it ends the test
// thread's modal loop with a quit request, so that a broken dialog fails the
// test instead of hanging it.
class User {
 public:
  User(const wchar_t* windowClass, const wchar_t* title, std::function<void(HWND window)> act)
      : testThread_(GetCurrentThreadId()),
        thread_([this, windowClass, title, act = std::move(act)] { play(windowClass, title, act); }) {}
  ~User() {
    if (thread_.joinable()) thread_.join();
  }

  // Waits for the user to finish; whether the window showed.
  bool finish() {
    thread_.join();
    if (!sawWindow_) takeQuitRequest();
    return sawWindow_;
  }

 private:
  void play(const wchar_t* windowClass, const wchar_t* title, const std::function<void(HWND)>& act) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      HWND window = FindWindowW(windowClass, title);
      if (window != nullptr && IsWindowVisible(window)) {
        sawWindow_ = true;
        act(window);
        return;
      }
      Sleep(5);
    }
    PostThreadMessageW(testThread_, WM_QUIT, 0, 0);
  }

  const DWORD testThread_;
  bool sawWindow_ = false;  // read after the join
  std::thread thread_;
};

}  // namespace nimbet
