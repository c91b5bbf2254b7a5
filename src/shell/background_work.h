#pragma once
// Long work off the window thread, one job at a time: the job runs on a
// thread of its own while the pet keeps moving and answering its menu; what
// it made comes back through a channel and a posted message and is applied
// on the window thread. A finished job waits while a box or prompt is open
// (so that nothing opens beneath another) or while its owner says it must,
// and is applied once it may be. A job may ask the user something on the
// window thread and wait for the answer.
//
// Window thread only, except `askOnWindowThread`, which the running job
// calls.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "base/channel.h"
#include "base/context.h"
#include "platform/desktop.h"
#include "platform/session.h"

namespace nimbet {

// Where the jobs run.
enum class WorkThreads {
  background,   // a thread of their own; the result is applied at the posted message
  caller,       // in the calling thread, the result still at the posted message (tests that follow each step)
  synchronous,  // in the calling thread, the result applied at once (tests that need no steps)
};

class BackgroundWork {
 public:
  // Results are announced by posting `message` to the pet window; its
  // handler calls finish().
  BackgroundWork(Desktop& desktop, Session& session, std::uint32_t message, WorkThreads threads);
  // Cancels the running job's context and waits for it to end, so that
  // nothing of it outlives the window.
  ~BackgroundWork();
  BackgroundWork(const BackgroundWork&) = delete;
  BackgroundWork& operator=(const BackgroundWork&) = delete;

  // A job runs, or its result waits to be applied or is being applied.
  bool busy() const { return busy_; }
  WorkThreads threads() const { return threads_; }

  // Runs `job` off the window thread (with a context cancelled when the
  // program ends or by cancelJob) and then `apply` with what it returned, on the window
  // thread; the caller has checked busy(). A job that cannot start (no
  // thread) gets `failedToStart(the system's text)` applied instead,
  // through the same path.
  template <class T>
  void start(std::function<T(const ContextPtr&)> job, std::function<void(T)> apply,
             std::function<T(std::string)> failedToStart) {
    auto applyOnce = std::make_shared<std::function<void(T)>>(std::move(apply));
    auto ending = [applyOnce](T value) {
      auto made = std::make_shared<T>(std::move(value));
      return Step{[applyOnce, made] { (*applyOnce)(std::move(*made)); }, true};
    };
    launch([job = std::move(job), ending](const ContextPtr& within) { return ending(job(within)); },
           [ending, failedToStart = std::move(failedToStart)](std::string text) {
             return ending(failedToStart(std::move(text)));
           });
  }

  // The user gave up on the running job: its context is cancelled (the job
  // ends as soon as it looks), and its result still comes back to be
  // applied. Nothing when no job runs.
  void cancelJob();

  // Called by the running job: runs `ask` on the window thread (when no box
  // or prompt is open) and returns its answer; false when the program ends
  // first. In the calling thread's modes it is asked at once.
  bool askOnWindowThread(std::function<bool()> ask, const ContextPtr& within);

  // The posted message: applies what waits, or holds it back.
  void finish();
  // Whatever held a result back has ended (the last box closed, the
  // owner's reason went): it is announced again.
  void resume();
  // Timer 2: a result whose message was lost (the window's queue was full)
  // is applied now rather than leaving the work busy for good.
  void collectUnannounced();

  // A further reason to hold results back (true: wait).
  std::function<bool()> holdWhile;
  // Runs after each result was applied, once busy() is false: what waited
  // for the work may start.
  std::function<void()> onIdle;

 private:
  // What the window thread runs for the job: its result (which ends the
  // job) or a question it waits on.
  struct Step {
    std::function<void()> run;
    bool ends = false;
  };
  using Job = std::function<Step(const ContextPtr&)>;
  using Failure = std::function<Step(std::string)>;

  void launch(Job job, Failure failedToStart);
  void handOver(Step step);

  Desktop& desktop_;
  Session& session_;
  const std::uint32_t message_;
  const WorkThreads threads_;
  bool busy_ = false;
  bool heldBack_ = false;
  // Shared with the job: the job sends, the window thread receives.
  std::shared_ptr<BoundedChannel<Step>> steps_;
  std::shared_ptr<std::atomic<bool>> unannounced_;
  ContextPtr cancel_;
  // The running job's own, under cancel_.
  ContextPtr job_;
  std::thread worker_;
};

}  // namespace nimbet
