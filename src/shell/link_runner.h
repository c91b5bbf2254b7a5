#pragma once
// The link tasks of player mode: everything that talks to the account
// service runs on one background thread at a time, so that the pet keeps
// moving while the network is slow; the result comes back through a small
// channel and a posted wm::linkTaskFinished, and is applied on the window
// thread (installing, swapping updates, activating pets, the follow-up
// question, every message of the account link).
//
// While a task runs or its result is applied (or the pair-code prompt of
// connectAccount is open) the runner is busy: pair codes wait in a queue,
// an automatic update check waits for its turn, and the user's own requests
// are refused with a message. A result that arrives while a box or prompt
// of anyone else is open waits until it has closed, so that no question
// opens beneath another.
//
// Window thread only, except the task bodies, which share nothing mutable
// with it.

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "account/link_tasks.h"
#include "base/channel.h"
#include "base/context.h"
#include "link/wire_formats.h"
#include "shell/player_paths.h"

namespace nimbet {

class App;
class PlayerMode;

class LinkRunner {
 public:
  // Where the tasks' blocking work runs: a thread of its own in the program;
  // inline in the calling thread in tests that want each step in order (the
  // result is still handed over through the channel and the posted message).
  enum class Threads { background, caller };

  LinkRunner(PlayerMode& player, PlayerPaths paths, Threads threads = Threads::background);
  // Cancels a running task's exchanges and waits for it to end, so that
  // nothing of it outlives the program's window.
  ~LinkRunner();
  LinkRunner(const LinkRunner&) = delete;
  LinkRunner& operator=(const LinkRunner&) = delete;

  // --- Requests.
  // Queues pair codes (from the command line or the spool) and pairs when
  // idle. A code already paired by this program, or already waiting, is
  // dropped.
  void enqueuePairCodes(App& app, std::vector<std::string> codes);
  // Codes paired before the window existed (by the first run): the same
  // codes arriving later are dropped like those this runner paired.
  void notePairedCodes(std::vector<std::string> codes) { pairedCodes_.insert(codes.begin(), codes.end()); }
  // Checks the installed account pets for new versions. A manual check
  // reports everything; an automatic one waits when busy and speaks only
  // of updates and of local failures.
  void startLinkSync(App& app, bool manual);
  // Asks for a pair code and pairs with it.
  void connectAccount(App& app);
  // Lists the account's pets to choose one to install (or asks to connect
  // first).
  void addPetFromAccount(App& app);
  // Lists the account's collections to choose the current one.
  void startCollectionsFromMenu(App& app);
  // Tells the user that their request (a dropped pet pack, say) is refused
  // while busy: "正在处理上一个任务，请稍后再试。"
  void showBusy(App& app);

  // --- Messages of the pet window.
  // wm::linkTaskFinished: applies the waiting result, then starts what waits.
  void finishLinkTask(App& app);
  // Timer 5: the later try of an automatic check that found no service.
  void recheckLinkedPets(App& app);
  // The last box or prompt closed: a result held back meanwhile is applied.
  void modalsClosed(App& app);
  // Timer 2: a result whose message could not be posted (the window's queue
  // was full) is applied now rather than leaving the runner busy for good.
  void collectUnannouncedResult(App& app);

  // --- State.
  bool busy() const { return busy_; }
  const std::vector<std::string>& pendingPairCodes() const { return pending_; }
  bool syncPending() const { return syncPending_; }

 private:
  using FollowUp = std::function<void()>;
  using Body = std::function<linkTaskResult(const ContextPtr& within)>;

  // Marks the runner busy and runs the body; a task that cannot start
  // fails through the same hand-over as one that ran.
  void startTask(App& app, linkTaskKind kind, bool manual, Body body);
  void startPairTask(App& app, std::vector<std::string> codes);
  // Pair codes of links (the spool, the command line): asks first when the
  // computer is paired already.
  void startLinkPairTask(App& app, std::vector<std::string> codes);
  void startInstallTask(App& app, std::vector<accountPet> pets);
  void startNextLinkTask(App& app);
  // True when the device is paired; otherwise says `notPairedText` and asks
  // for a pair code.
  bool pairedOrConnect(App& app, std::string_view title, std::string_view notPairedText);

  // The apply steps (link_apply.cc). Those that ask the user a follow-up
  // question give the action to run once the runner is idle again.
  void applyPairResult(App& app, const linkTaskResult& result);
  FollowUp applyPetList(App& app, const linkTaskResult& result);
  void applyInstalledPets(App& app, const linkTaskResult& result);
  void applyStagedUpdates(App& app, const linkTaskResult& result);
  FollowUp applyCollectionList(App& app, const linkTaskResult& result);

  PlayerMode& player_;
  const PlayerPaths paths_;
  const Threads threads_;

  bool busy_ = false;
  std::vector<std::string> pending_;
  bool syncPending_ = false;
  std::optional<accountCollection> pendingCollection_;
  std::set<std::string, std::less<>> pairedCodes_;
  // A result arrived while a box or prompt was open; it is applied when the
  // last one closes.
  bool resultHeldBack_ = false;
  // The one later try of a failed automatic check has been used.
  bool recheckArmed_ = false;

  // Shared with the task: the task sends, the window thread receives.
  std::shared_ptr<BoundedChannel<linkTaskResult>> results_;
  // Set by a task whose message could not be posted.
  std::shared_ptr<std::atomic<bool>> unannounced_;
  ContextPtr cancel_;
  std::thread worker_;
};

}  // namespace nimbet
