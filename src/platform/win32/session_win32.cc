// The session's services besides prompts: the single-instance mutex, the
// registry, the shell and message boxes.

#include "platform/win32/session_win32.h"

#include <shellapi.h>
#include <shlobj.h>
#include <windows.h>

#include <memory>
#include <string>

#include "base/format.h"
#include "base/text.h"
#include "platform/win32/win32_support.h"

namespace nimbet {

namespace {

// The system's own sentence for an error code, as FormatMessageW gives it.
std::string systemErrorText(DWORD code) {
  wchar_t* raw = nullptr;
  const DWORD units =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, code, 0, reinterpret_cast<wchar_t*>(&raw), 0, nullptr);
  const UniqueLocal<wchar_t> buffer(raw);
  std::string text;
  if (units > 0 && buffer) {
    // The system's sentences end in a line break.
    text = std::string(trimSpace(utf8FromUtf16(std::u16string_view(reinterpret_cast<const char16_t*>(raw), units))));
  }
  if (text.empty()) text = format("Windows error %d", static_cast<int>(code));
  return text;
}

class MutexLock final : public InstanceLock {
 public:
  explicit MutexLock(UniqueHandle mutex) : mutex_(std::move(mutex)) {}

 private:
  // Closing the last handle of the name frees the name for the next start.
  UniqueHandle mutex_;
};

}  // namespace

void* Win32Session::ownerWindow(Owner owner) const {
  return owner == Owner::petWindow ? desktop_.windowHandle() : nullptr;
}

Result<SingleInstance> Win32Session::acquireSingleInstance(std::string_view name) {
  const WideText wideName(name);
  // Only ERROR_ALREADY_EXISTS after a successful call tells another holder
  // apart; clear what an earlier call left behind.
  SetLastError(ERROR_SUCCESS);
  UniqueHandle mutex(CreateMutexW(nullptr, FALSE, wideName.get()));
  const DWORD error = GetLastError();
  if (!mutex) return Error::plain(systemErrorText(error));
  SingleInstance result;
  result.alreadyRunning = error == ERROR_ALREADY_EXISTS;
  result.lock = std::make_unique<MutexLock>(std::move(mutex));
  return result;
}

Error Win32Session::writeRegistryValue(std::string_view key, std::string_view name, std::string_view data) {
  const WideText wideKey(key);
  HKEY opened = nullptr;
  const LSTATUS created = RegCreateKeyExW(HKEY_CURRENT_USER, wideKey.get(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                          KEY_SET_VALUE, nullptr, &opened, nullptr);
  if (created != ERROR_SUCCESS) return Error::plain(format("RegCreateKeyExW(%s): %d", key, static_cast<int>(created)));
  const UniqueKey handle(opened);

  const WideText wideName(name);
  // Registry data goes in as the caller wrote it, not sanitised: a NUL
  // stays a NUL.
  const std::u16string text = utf16FromUtf8(data);
  const DWORD bytes = static_cast<DWORD>((text.size() + 1) * sizeof(char16_t));  // with the terminating NUL
  const LSTATUS set = RegSetValueExW(handle.get(), name.empty() ? nullptr : wideName.get(), 0, REG_SZ,
                                     reinterpret_cast<const BYTE*>(text.c_str()), bytes);
  if (set != ERROR_SUCCESS) return Error::plain(format("RegSetValueExW(%s): %d", key, static_cast<int>(set)));
  return {};
}

std::optional<std::string> Win32Session::readRegistryValue(std::string_view key, std::string_view name) {
  const WideText wideKey(key), wideName(name);
  const wchar_t* valueName = name.empty() ? nullptr : wideName.get();
  DWORD bytes = 0;
  LSTATUS status = RegGetValueW(HKEY_CURRENT_USER, wideKey.get(), valueName, RRF_RT_REG_SZ, nullptr, nullptr, &bytes);
  // Another program may change the value between the two calls: a value
  // that grew meanwhile is asked for again.
  for (int attempt = 0; status == ERROR_SUCCESS && attempt < 3; ++attempt) {
    std::u16string text(bytes / sizeof(char16_t) + 1, u'\0');
    DWORD size = static_cast<DWORD>(text.size() * sizeof(char16_t));
    status = RegGetValueW(HKEY_CURRENT_USER, wideKey.get(), valueName, RRF_RT_REG_SZ, nullptr, text.data(), &size);
    if (status == ERROR_MORE_DATA) {
      bytes = size;
      status = ERROR_SUCCESS;
      continue;
    }
    if (status != ERROR_SUCCESS) break;
    // The size counts the terminating NUL that RegGetValueW guarantees.
    text.resize(size / sizeof(char16_t));
    if (!text.empty() && text.back() == u'\0') text.pop_back();
    return utf8FromUtf16(text);
  }
  return std::nullopt;
}

void Win32Session::notifyAssociationsChanged() { SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr); }

void Win32Session::openUrl(Owner owner, std::string_view url) {
  const WideText wideUrl(url);
  ShellExecuteW(static_cast<HWND>(ownerWindow(owner)), L"open", wideUrl.get(), nullptr, nullptr, SW_SHOWNORMAL);
}

unsigned messageBoxStyle(bool hasOwner, unsigned flags) {
  return hasOwner ? flags : flags | MB_SETFOREGROUND | MB_TOPMOST;
}

int Win32Session::showMessageBox(Owner owner, std::string_view title, std::string_view text, unsigned flags) {
  const WideText wideTitle(title), wideText(text);
  const HWND window = static_cast<HWND>(ownerWindow(owner));
  return MessageBoxW(window, wideText.get(), wideTitle.get(), messageBoxStyle(window != nullptr, flags));
}

void Win32Session::bringModalForward() {
  // Boxes and prompts of the running pet are owned by its window; the one
  // the user saw last is its last active popup.
  HWND owner = static_cast<HWND>(ownerWindow(Owner::petWindow));
  if (owner == nullptr) return;
  HWND popup = GetLastActivePopup(owner);
  if (popup != nullptr && popup != owner) SetForegroundWindow(popup);
}

}  // namespace nimbet
