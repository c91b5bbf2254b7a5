#pragma once
// The real session: a named mutex, the current user's registry, the shell,
// message boxes, the prompt dialogs and the progress windows, on Win32.

#include "platform/session.h"
#include "platform/win32/data_protection_win32.h"
#include "platform/win32/desktop_win32.h"

namespace nimbet {

// The style a message box is shown with: one without an owner window (the
// first run, before the pet window exists) comes to the front and stays
// above the browser that started the player for a link.
unsigned messageBoxStyle(bool hasOwner, unsigned flags);

class Win32Session final : public Session {
 public:
  // Owner::petWindow means the desktop's pet window; before it exists, boxes
  // and prompts asked for on its behalf have no owner.
  explicit Win32Session(Win32Desktop& desktop) : desktop_(desktop) {}

  Result<SingleInstance> acquireSingleInstance(std::string_view name) override;
  Error writeRegistryValue(std::string_view key, std::string_view name, std::string_view data) override;
  std::optional<std::string> readRegistryValue(std::string_view key, std::string_view name) override;
  void notifyAssociationsChanged() override;
  void openUrl(Owner owner, std::string_view url) override;
  void bringModalForward() override;
  std::unique_ptr<ProgressWindow> openProgressWindow(Owner owner, const ProgressView& view,
                                                     std::function<void()> cancel) override;  // progress_win32.cc
  void runUntil(const std::function<bool()>& step, unsigned periodMs) override;             // progress_win32.cc
  std::unique_ptr<TextListWindow> openTextListWindow(Owner owner, const TextListView& view,
                                                     std::function<void()> closed) override;  // text_list_win32.cc

  DataProtection& dataProtection() override { return dpapi_; }

 protected:
  int showMessageBox(Owner owner, std::string_view title, std::string_view text, unsigned flags) override;
  PromptAnswer showPrompt(Owner owner, const Prompt& prompt) override;  // prompt_win32.cc

 private:
  void* ownerWindow(Owner owner) const;  // HWND

  Win32Desktop& desktop_;
  DpapiProtection dpapi_;
};

}  // namespace nimbet
