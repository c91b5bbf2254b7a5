#pragma once
// A deterministic session for tests: scripted answers for message boxes and
// prompts, locks shared by the sessions of one simulated logon, a registry
// that is a map, failures on request, and a record of everything the program
// did (boxes and prompts shown, values written, association notices, pages
// opened).
//
// Boxes and prompts are answered by callbacks that run inside the modal
// call, while the box or prompt counts as open, just as the program's timers
// and posted messages run inside the real modal loops: a callback may advance
// a SimDesktop's clock (firing timers) or deliver posted messages, and what
// those handlers do happens "while the dialog is open". As on Windows, a
// prompt asked for while one is open (from such a handler, or from the
// callback itself) is cancelled at once, shows nothing and is not recorded.
//
// Thread-safety: a SimSession is used on one thread, like the window thread
// it stands for. A SimLogon may be shared by sessions on different threads.

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/session.h"
#include "platform/sim/sim_data_protection.h"

namespace nimbet {

// The single-instance locks of one desktop logon: sessions sharing one
// SimLogon see each other's locks, as two processes of one user would. A
// name stays taken while any lock on it is alive.
class SimLogon {
 public:
  // Whether any session of this logon holds a lock of that name.
  bool held(std::string_view name) const;

 private:
  friend class SimSession;
  friend class SimInstanceLock;
  // Takes one hold on the name; returns whether it was held already.
  bool take(const std::string& name);
  void drop(const std::string& name);

  mutable std::mutex mutex_;
  std::map<std::string, int, std::less<>> holds_;  // name -> live locks
};

class SimSession final : public Session {
 public:
  struct Box {
    Owner owner;
    std::string title;
    std::string text;
    unsigned flags;
  };
  struct ShownPrompt {
    Owner owner;
    Prompt prompt;
  };
  // A progress window the program opened: every view it showed, whether it
  // is still open, and its cancel button.
  struct ProgressRecord {
    Owner owner = Owner::none;
    std::vector<ProgressView> views;
    bool open = true;
    std::function<void()> cancel;
    // Presses the cancel button (once the window is gone, nothing).
    void pressCancel() {
      if (!open || !cancel) return;
      const std::function<void()> press = cancel;  // the call may close the window
      press();
    }
  };
  struct TextListRecord {
    Owner owner = Owner::none;
    std::vector<TextListView> views;
    bool open = true;
    std::function<void()> closed;
    // The user closes the window (once it is gone, nothing).
    void close() {
      if (!open || !closed) return;
      const std::function<void()> press = closed;  // the call may destroy the window
      press();
    }
  };
  struct OpenedUrl {
    Owner owner;
    std::string url;
  };
  using RegistryValue = std::pair<std::string, std::string>;  // key, value name ("" = default value)

  // A session with a logon of its own.
  SimSession();
  // A session on a shared logon, playing one process of that logon.
  explicit SimSession(std::shared_ptr<SimLogon> logon);

  // --- Driving the simulation.
  // Answers the next boxes, in order of precedence: onMessageBox when set,
  // else the front of boxAnswers, else IDOK.
  std::function<int(const Box&)> onMessageBox;
  std::deque<int> boxAnswers;
  // Answers prompts; without it every prompt is cancelled. A cancelled
  // answer comes back empty (no text, selection -1) whatever the callback
  // filled in, since the real dialog captures only on accept.
  std::function<PromptAnswer(const Prompt&)> onPrompt;
  // Makes the next n lock acquisitions fail with the system's text for
  // "access denied".
  void failInstanceLock(int n) { failInstanceLock_ = n; }
  // Makes the next n registry writes fail as RegCreateKeyExW with status 5
  // (access denied); a failed write changes nothing.
  void failRegistryWrites(int n) { failRegistryWrites_ = n; }
  static constexpr const char* kLockFailureText = "拒绝访问。";

  // --- What the program did.
  std::vector<Box> boxes;                         // in the order they were opened
  std::vector<ShownPrompt> prompts;               // prompts shown, in the order they were opened
  std::map<RegistryValue, std::string> registry;  // the data written last
  int registryWrites = 0;                         // writes that succeeded
  int associationNotices = 0;
  std::vector<OpenedUrl> openedUrls;
  bool promptOpen() const { return promptOpen_; }
  int modalsBroughtForward = 0;  // bringModalForward calls
  std::vector<std::shared_ptr<ProgressRecord>> progressWindows;  // in the order they were opened
  std::vector<std::shared_ptr<TextListRecord>> textListWindows;  // in the order they were opened
  // Makes openProgressWindow fail (give no window).
  bool failProgressWindows = false;
  // Runs between the steps of runUntil (with how many steps ran), as the
  // real loop handles messages between them: a test advances a clock,
  // presses a button or lets a worker go on.
  std::function<void(int steps)> onRunUntil;
  SimLogon& logon() const { return *logon_; }

  // --- Session.
  Result<SingleInstance> acquireSingleInstance(std::string_view name) override;
  Error writeRegistryValue(std::string_view key, std::string_view name, std::string_view data) override;
  std::optional<std::string> readRegistryValue(std::string_view key, std::string_view name) override;
  void notifyAssociationsChanged() override { ++associationNotices; }
  void openUrl(Owner owner, std::string_view url) override { openedUrls.push_back({owner, std::string(url)}); }
  void bringModalForward() override { ++modalsBroughtForward; }
  DataProtection& dataProtection() override { return protection; }
  std::unique_ptr<ProgressWindow> openProgressWindow(Owner owner, const ProgressView& view,
                                                     std::function<void()> cancel) override;
  std::unique_ptr<TextListWindow> openTextListWindow(Owner owner, const TextListView& view,
                                                     std::function<void()> closed) override;
  void runUntil(const std::function<bool()>& step, unsigned periodMs) override;

  // The logon user's data protection (a stand-in: tests only).
  SimDataProtection protection;

 protected:
  int showMessageBox(Owner owner, std::string_view title, std::string_view text, unsigned flags) override;
  PromptAnswer showPrompt(Owner owner, const Prompt& prompt) override;

 private:
  std::shared_ptr<SimLogon> logon_;
  int failInstanceLock_ = 0;
  int failRegistryWrites_ = 0;
  bool promptOpen_ = false;
};

}  // namespace nimbet
