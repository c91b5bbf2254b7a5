#pragma once
// The session seam: the services of the user's logon that the player needs
// besides its own window: the single-instance lock, the current user's
// registry, the shell's association notice, the default browser, message
// boxes and modal prompts. win32/ implements it for real; sim/ implements it
// for tests, answering boxes and prompts through callbacks that run while
// the box or prompt is open.
//
// Thread-safety: every member is called on the window thread, or on the main
// thread before the pet window exists. Boxes and prompts are modal: they run
// a message loop of their own, so the pet's timers and posted messages are
// handled (on the same thread) before they return.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/text.h"
#include "platform/data_protection.h"
#include "platform/desktop.h"  // Owner
#include "platform/progress_window.h"
#include "platform/text_list_window.h"
#include "platform/prompt.h"

namespace nimbet {

// A held single-instance lock; destroying it releases this process's hold.
// The lock's name stays taken while any holder keeps its lock.
class InstanceLock {
 public:
  virtual ~InstanceLock() = default;
};

struct SingleInstance {
  // This process's hold on the name. Set in both cases below: a second start
  // drops it at once, after handing over its work to the running player.
  std::unique_ptr<InstanceLock> lock;
  // Another holder of the name existed already: another player runs.
  bool alreadyRunning = false;
};

class Session {
 public:
  virtual ~Session() = default;

  // Takes the named lock of this desktop logon (a Win32 mutex, so names are
  // case-sensitive and "Local\\" keeps them to the logon). Fails only when
  // the lock cannot be made at all, with the system's text.
  virtual Result<SingleInstance> acquireSingleInstance(std::string_view name) = 0;

  // Writes one text value (REG_SZ) under HKEY_CURRENT_USER, creating the key
  // when missing. An empty name writes the key's default value. The data is
  // stored as given (UTF-16, not sanitised, with its terminating NUL).
  // Failures: "RegCreateKeyExW(<key>): <status>" or
  // "RegSetValueExW(<key>): <status>", the status being the system's code.
  virtual Error writeRegistryValue(std::string_view key, std::string_view name, std::string_view data) = 0;

  // The text of one REG_SZ value under HKEY_CURRENT_USER (an empty name
  // reads the key's default value), without its terminating NUL. None when
  // the key or value is missing, is not REG_SZ, or cannot be read.
  virtual std::optional<std::string> readRegistryValue(std::string_view key, std::string_view name) = 0;

  // Tells the shell that file and URL associations changed, so that a scheme
  // registered just now is used at once.
  virtual void notifyAssociationsChanged() = 0;

  // Opens a web page in the default browser. Whether a browser came up is
  // not reported: there is nothing the player would do about it.
  virtual void openUrl(Owner owner, std::string_view url) = 0;

  // Shows a message box and returns the pressed button's id (mb::idOk, ...).
  // Flags and ids have their Win32 values (see mb:: in platform/desktop.h).
  int messageBox(Owner owner, std::string_view title, std::string_view text, unsigned flags) {
    const ModalSpan open(*this);
    return showMessageBox(owner, title, text, flags);
  }

  // Shows a modal prompt and returns the answer. While it is open the owner
  // takes no input. Only one prompt is open at a time in the process: one
  // asked for meanwhile (say, by a timer handler) is cancelled at once
  // without showing anything, as is one that cannot be shown.
  PromptAnswer prompt(Owner owner, const Prompt& prompt) {
    const ModalSpan open(*this);
    return showPrompt(owner, prompt);
  }

  // Boxes and prompts open now. Their loops run the pet's messages, so a
  // handler can find one open: it must then neither end the program under
  // it nor open another one beneath it.
  int openModals() const { return openModals_; }
  // Brings the open box or prompt in front of the user (they clicked the
  // tray icon while it was behind other windows).
  virtual void bringModalForward() = 0;
  // Runs each time the last open box or prompt has closed, before the call
  // that showed it returns: work put off while one was open may go on.
  std::function<void()> onModalsClosed;

  // Opens a progress window showing `view`, on the owner's monitor and laid
  // out for its DPI, above the owner (or above every window when there is
  // none), with a taskbar button that shows the same progress. `cancel` runs
  // on this thread when the user presses its cancel button or Escape, or
  // closes it; the window stays until the returned object goes. Null when it
  // cannot be shown: the work goes on without it.
  virtual std::unique_ptr<ProgressWindow> openProgressWindow(Owner owner, const ProgressView& view,
                                                             std::function<void()> cancel) = 0;
  // Opens a window of lines showing `view` beside the owner, laid out for
  // its monitor's DPI, without taking the focus from what the user works
  // in. `closed` runs on this thread when the user closes it; the window
  // stays until the returned object goes. Null when it cannot be shown.
  virtual std::unique_ptr<TextListWindow> openTextListWindow(Owner owner, const TextListView& view,
                                                             std::function<void()> closed) = 0;
  // Before the pet window exists only (the first run): handles this
  // thread's messages (a progress window's, boxes opened meanwhile) until
  // `step` returns true. `step` runs at once and then about every
  // `periodMs` milliseconds; a quit request ends the wait too (and is
  // posted again for the outer loop).
  virtual void runUntil(const std::function<bool()>& step, unsigned periodMs) = 0;

  // Protection of secrets for the user of this logon (DPAPI on Windows).
  // Unlike the rest of the session, it may be used from any thread.
  virtual DataProtection& dataProtection() = 0;

 protected:
  virtual int showMessageBox(Owner owner, std::string_view title, std::string_view text, unsigned flags) = 0;
  virtual PromptAnswer showPrompt(Owner owner, const Prompt& prompt) = 0;

 private:
  class ModalSpan {
   public:
    explicit ModalSpan(Session& session) : session_(session) { ++session_.openModals_; }
    ~ModalSpan() {
      if (--session_.openModals_ == 0 && session_.onModalsClosed) session_.onModalsClosed();
    }
    ModalSpan(const ModalSpan&) = delete;
    ModalSpan& operator=(const ModalSpan&) = delete;

   private:
    Session& session_;
  };

  int openModals_ = 0;
};

// The one message-box function of the program. Whatever outside text the
// title and message quote cannot reorder or hide what the box says.
inline int showMessage(Session& session, Owner owner, std::string_view title, std::string_view text, unsigned flags) {
  return session.messageBox(owner, boxText(title), boxText(text), flags);
}

}  // namespace nimbet
