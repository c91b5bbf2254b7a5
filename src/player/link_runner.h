#pragma once
// The link tasks of player mode: everything that talks to the account
// service, and the import of pet packs the user opened, runs on one
// background thread at a time, so that the pet keeps moving while the
// network is slow or a large pack unpacks; the result comes back with a
// posted wm::linkTaskFinished and is applied on the window thread
// (installing, swapping updates, activating pets, the follow-up question,
// every message of the account link). An import asks its questions on the
// window thread and waits for the answers.
//
// While a task runs or its result is applied (or the pair-code prompt of
// connectAccount is open) the runner is busy: pair codes wait in a queue,
// an automatic update check waits for its turn, and the user's own requests
// are refused with a message. A result that arrives while a box or prompt
// of anyone else is open waits until it has closed, so that no question
// opens beneath another; one that arrives while a pet loads waits for the
// load, since it may swap or replace the very folder being read.
//
// Window thread only, except the task bodies, which share nothing mutable
// with it.

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "account/link_tasks.h"
#include "account/task_progress.h"
#include "base/context.h"
#include "base/format.h"
#include "base/texts.h"
#include "link/wire_formats.h"
#include "platform/desktop.h"
#include "platform/session.h"
#include "player/player_paths.h"
#include "shell/background_work.h"
#include "shell/pet_host.h"

namespace nimbet {

class PlayerMode;

class LinkRunner {
 public:
  // Where the tasks' blocking work runs: a thread of its own in the program;
  // inline in the calling thread in tests that want each step in order (the
  // result is still handed over through the posted message).
  using Threads = WorkThreads;

  LinkRunner(PlayerMode& player, Desktop& desktop, Session& session, PlayerPaths paths,
             Threads threads = Threads::background);
  LinkRunner(const LinkRunner&) = delete;
  LinkRunner& operator=(const LinkRunner&) = delete;

  // --- Requests.
  // Queues pair codes (from the command line or the spool) and pairs when
  // idle. A code already paired by this program, or already waiting, is
  // dropped.
  void enqueuePairCodes(PetHost& host, std::vector<std::string> codes);
  // Codes paired before the window existed (by the first run): the same
  // codes arriving later are dropped like those this runner paired.
  void notePairedCodes(std::vector<std::string> codes) { pairedCodes_.insert(codes.begin(), codes.end()); }
  // Checks the installed account pets for new versions. A manual check
  // reports everything; an automatic one waits when busy and speaks only
  // of updates and of local failures.
  void startLinkSync(PetHost& host, bool manual);
  // Asks for a pair code and pairs with it.
  void connectAccount(PetHost& host);
  // Lists the account's pets to choose one to install (or asks to connect
  // first).
  void addPetFromAccount(PetHost& host);
  // Lists the account's collections to choose the current one.
  void startCollectionsFromMenu(PetHost& host);
  // Imports pet packs the user opened (importOpenedPacks), asking before a
  // pack replaces a pet installed by hand; PlayerMode::packsImported gets
  // the outcome. The caller has checked busy().
  void importPacks(PetHost& host, std::vector<std::string> archives);
  // Tells the user that their request (a dropped pet pack, say) is refused
  // while busy: "正在处理上一个任务，请稍后再试。"
  void showBusy(PetHost& host);

  // --- Messages of the pet window.
  // wm::linkTaskFinished: applies the waiting result (or the task's
  // question), then starts what waits.
  void finishLinkTask() { work_.finish(); }
  // Timer 5: the later try of an automatic check that found no service.
  void recheckLinkedPets(PetHost& host);
  // The last box or prompt closed, or no pet loads any more: a result held
  // back meanwhile is applied.
  void resume() { work_.resume(); }
  // Timer 7: the running task's progress is shown afresh.
  void lookAtProgress();
  // The pet window closes (the player quits): a running task is cancelled
  // (it takes back what it did; the player waits for it before it ends),
  // and its progress goes.
  void closing(PetHost& host);
  // Timer 2: a result whose message could not be posted (the window's queue
  // was full) is applied now rather than leaving the runner busy for good.
  void collectUnannouncedResult() { work_.collectUnannounced(); }

  // --- State.
  bool busy() const { return asking_ || work_.busy(); }
  const std::vector<std::string>& pendingPairCodes() const { return pending_; }
  bool syncPending() const { return syncPending_; }

 private:
  using FollowUp = std::function<void()>;
  template <class T>
  using Apply = void (LinkRunner::*)(PetHost& host, const T& result);
  template <class T>
  using Body = std::function<T(const ContextPtr& within, Progress* progress)>;
  // Runs the body on the worker and applies its result with `apply`, the
  // one function for that kind of task; a task that cannot start fails
  // through the same hand-over as one that ran (`failed` with its text).
  // The body reports its progress, shown as `shown` says until the result
  // is applied.
  template <class T>
  void startTask(PetHost& host, TaskProgress::Options shown, Body<T> body, Apply<T> apply, T failed = {}) {
    prepareWork(host);
    showProgress(host, std::move(shown));
    work_.start<T>(
        [body = std::move(body), progress = progress_->report()](const ContextPtr& within) {
          return body(within, progress.get());
        },
        [this, &host, apply](T result) {
          // Closed before the result speaks: its boxes are the last word.
          endProgress(host);
          (this->*apply)(host, result);
        },
        [failed = std::move(failed)](std::string text) {
          T result = failed;
          result.failure = format(Text::shellLoadNotStarted, text);
          return result;
        });
  }
  // The running task's progress, in the window and the tray, until
  // endProgress; a cancel there cancels the task.
  void showProgress(PetHost& host, TaskProgress::Options shown);
  void endProgress(PetHost& host);
  // What every task's end needs: its results wait for a pet load, and the
  // follow-up and the waiting requests start once it was applied.
  void prepareWork(PetHost& host);
  void startPairTask(PetHost& host, std::vector<std::string> codes);
  // Pair codes of links (the spool, the command line): asks first when the
  // computer is paired already.
  void startLinkPairTask(PetHost& host, std::vector<std::string> codes);
  void startInstallTask(PetHost& host, std::vector<accountPet> pets);
  void startNextLinkTask(PetHost& host);
  // True when the device is paired; otherwise says `notPairedText` and asks
  // for a pair code.
  bool pairedOrConnect(PetHost& host, std::string_view title, std::string_view notPairedText);

  // The apply steps (link_apply.cc), one per kind of task. Those that ask
  // the user a follow-up question set the action to run once the runner is
  // idle again (followUp_).
  void applyPairResult(PetHost& host, const pairTaskResult& result);
  void applyPetList(PetHost& host, const petListTaskResult& result);
  void applyInstalledPets(PetHost& host, const installTaskResult& result);
  void applyStagedUpdates(PetHost& host, const syncTaskResult& result);
  void applyCollectionList(PetHost& host, const collectionsTaskResult& result);

  PlayerMode& player_;
  const PlayerPaths paths_;

  // A prompt or question of the runner's own is open: nothing else starts.
  bool asking_ = false;
  // Asked by the last applied result; runs once the runner is idle.
  FollowUp followUp_;
  std::vector<std::string> pending_;
  bool syncPending_ = false;
  std::optional<accountCollection> pendingCollection_;
  std::set<std::string, std::less<>> pairedCodes_;
  // The one later try of a failed automatic check has been used.
  bool recheckArmed_ = false;

  Desktop& desktop_;
  // The running task's progress on screen; none between tasks.
  std::unique_ptr<TaskProgress> progress_;
  // Last: a task still running ends before anything it reports to goes.
  BackgroundWork work_;
};

}  // namespace nimbet
