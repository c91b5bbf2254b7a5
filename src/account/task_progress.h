#pragma once
// Showing long work to the user: a progress window (what is happening, a
// bar, done and total, the speed and the time left once they settle, and a
// cancel button) and the tray icon's tip, both made from what the work
// reports (base/progress.h) at each look. The window thread looks a few
// times a second; nothing here waits for the work.
//
// Window thread only (or the main thread before the pet window exists),
// except the Progress handed to the work.

#include <atomic>
#include <cstdint>
#include <deque>
#include <future>
#include <mutex>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "base/context.h"
#include "base/progress.h"
#include "platform/progress_window.h"
#include "platform/session.h"

namespace nimbet {

// How often the window thread looks at running work.
inline constexpr unsigned kProgressLookMs = 250;
// Work the user may not be waiting for (an import) shows its window only
// once it has run this long, so that quick work does not flash one.
inline constexpr std::int64_t kProgressWindowDelayNs = 500'000'000;

// The speed of one step of work, from the amounts seen at each look: over
// the last few seconds, and only once the step has run long enough for the
// figure to mean something.
class TransferRate {
 public:
  void sample(std::int64_t nanos, std::uint64_t step, std::int64_t done);
  // Units per second; nothing until it has settled.
  std::optional<double> perSecond() const;

 private:
  std::uint64_t step_ = 0;
  std::int64_t stepStart_ = 0;
  std::deque<std::pair<std::int64_t, std::int64_t>> samples_;  // (nanos, done)
};

// "约 12 秒", "约 3 分钟", "约 1 小时 5 分钟".
std::string timeLeftText(double seconds);
// What the window shows for `now`, with the step's speed when it has one.
ProgressView progressView(const Progress::Snapshot& now, std::optional<double> perSecond);
// The tray tip while the work runs: "Nimbet · " and the action, and the
// percentage once the total is known.
std::string progressTrayTip(const Progress::Snapshot& now);

class TaskProgress {
 public:
  struct Options {
    // False for work nobody asked for (an automatic update check): the
    // tray tip only.
    bool window = true;
    // The window opens once the work has run this long (0: at the first
    // look).
    std::int64_t windowDelayNs = 0;
    // What the work does first, shown until it reports otherwise.
    std::string firstAction;

    // Work the user waits for: its window at once.
    static Options waitedFor(std::string firstAction) {
      Options options;
      options.firstAction = std::move(firstAction);
      return options;
    }
    // Work that is often over at once: its window only once it is not.
    static Options mayBeQuick(std::string firstAction) {
      Options options = waitedFor(std::move(firstAction));
      options.windowDelayNs = kProgressWindowDelayNs;
      return options;
    }
  };
  using Now = std::function<std::int64_t()>;  // monotonic nanoseconds
  // Sets the tray icon's tip; an empty one puts the usual tip back.
  using TrayTip = std::function<void(std::string_view tip)>;

  // Takes the first look at once. `cancel` is run once when the user
  // cancels (the window's button, Escape, its close box); the window closes
  // at once and the tray tip goes back.
  TaskProgress(Session& session, Owner owner, Options options, Now now, TrayTip trayTip,
               std::function<void()> cancel);
  // Closes the window; the tray tip is left to finish(), since whatever it
  // sets may already be gone.
  ~TaskProgress() = default;
  TaskProgress(const TaskProgress&) = delete;
  TaskProgress& operator=(const TaskProgress&) = delete;

  // What the work reports to; it may outlive this object.
  const std::shared_ptr<Progress>& report() const { return report_; }
  // One look: opens the window once it is due and shows what changed.
  void look();
  // The work is over: the window closes and the usual tray tip comes back.
  void finish();
  bool cancelled() const { return cancelled_; }
  bool windowOpen() const { return window_ != nullptr; }

 private:
  void cancelNow();

  Session& session_;
  const Owner owner_;
  const Options options_;
  const Now now_;
  const TrayTip trayTip_;
  std::function<void()> cancel_;
  const std::shared_ptr<Progress> report_ = std::make_shared<Progress>();
  const std::int64_t started_;
  TransferRate rate_;
  std::unique_ptr<ProgressWindow> window_;
  bool windowTried_ = false;
  std::optional<ProgressView> shown_;
  std::string tip_;
  bool cancelled_ = false;
  bool over_ = false;  // cancelled or finished: no more looks
};

// The monotonic clock, for work outside the pet window.
std::int64_t steadyNanos();

// Questions a worker puts to the main thread, which answers them between
// its messages. Thread-safe.
class MainThreadQuestions {
 public:
  // The worker: waits for the answer, or gives false once `within` is done.
  bool ask(std::function<bool()> question, const ContextPtr& within);
  // The main thread: answers the question waiting, if any.
  void answerWaiting();

 private:
  struct Question {
    std::function<bool()> ask;
    std::promise<bool> answer;
  };
  std::mutex mutex_;
  std::shared_ptr<Question> waiting_;
};

// Asks the user something on the main thread for work running elsewhere
// and gives the answer; false once the work's context is done first.
using AskOnMainThread = std::function<bool(std::function<bool()> ask)>;

// Before the pet window exists (the first run): runs `work` on a thread of
// its own while the main thread shows its progress, handles messages and
// asks what the work asks, and gives what it returned. A cancel, or a quit
// request, cancels the context the work was given; the call still waits for
// the work to end, so that nothing of it outlives the call. Without a
// thread the work runs here, unwatched.
template <class T>
T runWithProgress(Session& session, TaskProgress::Options options,
                  const std::function<T(const ContextPtr& within, Progress* progress, const AskOnMainThread& ask)>& work) {
  const ContextPtr within = Context::withCancel(Context::background());
  TaskProgress shown(session, Owner::none, std::move(options), steadyNanos, {}, [within] { within->cancel(); });
  MainThreadQuestions questions;
  const AskOnMainThread ask = [&](std::function<bool()> question) {
    return questions.ask(std::move(question), within);
  };
  std::optional<T> result;
  std::atomic<bool> finished{false};
  std::thread worker;
  try {
    worker = std::thread([&] {
      result.emplace(work(within, shown.report().get(), ask));
      finished.store(true);
    });
  } catch (const std::system_error&) {
    return work(within, nullptr, [](std::function<bool()> question) { return question(); });
  }
  session.runUntil(
      [&] {
        questions.answerWaiting();
        shown.look();
        return finished.load();
      },
      kProgressLookMs);
  if (!finished.load()) within->cancel();  // the wait ended for a quit request
  worker.join();
  shown.finish();
  return std::move(*result);
}

}  // namespace nimbet
