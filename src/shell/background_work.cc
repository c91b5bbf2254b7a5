#include "shell/background_work.h"

#include <chrono>
#include <future>
#include <optional>
#include <system_error>

namespace nimbet {

namespace {

// A job has at most one question and then its result outstanding; the room
// is for safety, not for queueing.
constexpr std::size_t kStepCapacity = 4;
// How often a job waiting for an answer looks whether the program ends.
constexpr std::chrono::milliseconds kAnswerPoll{50};

}  // namespace

BackgroundWork::BackgroundWork(Desktop& desktop, Session& session, std::uint32_t message, WorkThreads threads)
    : desktop_(desktop),
      session_(session),
      message_(message),
      threads_(threads),
      steps_(std::make_shared<BoundedChannel<Step>>(kStepCapacity)),
      unannounced_(std::make_shared<std::atomic<bool>>(false)),
      cancel_(Context::withCancel(Context::background())) {}

BackgroundWork::~BackgroundWork() {
  cancel_->cancel();
  if (worker_.joinable()) worker_.join();
}

void BackgroundWork::launch(Job job, Failure failedToStart) {
  busy_ = true;
  // The previous job has sent its result (it was taken); it may still be
  // posting its message.
  if (worker_.joinable()) worker_.join();
  job_ = Context::withCancel(cancel_);
  if (threads_ == WorkThreads::synchronous) {
    Step step = job(job_);
    step.run();
    busy_ = false;
    if (onIdle) onIdle();
    return;
  }
  if (threads_ == WorkThreads::caller) {
    handOver(job(job_));
    return;
  }
  try {
    worker_ = std::thread([this, job = std::move(job), within = job_] { handOver(job(within)); });
  } catch (const std::system_error& e) {
    // No thread: the request fails like any other, through the same path.
    handOver(failedToStart(e.what()));
  }
}

void BackgroundWork::cancelJob() {
  if (busy_ && job_) job_->cancel();
}

void BackgroundWork::handOver(Step step) {
  steps_->send(std::move(step));
  // A full queue loses the message; the next spool poll then applies the
  // result (collectUnannounced), or the work would stay busy.
  if (!desktop_.postMessage(message_, 0, 0)) unannounced_->store(true);
}

bool BackgroundWork::askOnWindowThread(std::function<bool()> ask, const ContextPtr& within) {
  if (threads_ != WorkThreads::background) return ask();
  auto answer = std::make_shared<std::promise<bool>>();
  std::future<bool> answered = answer->get_future();
  handOver(Step{[ask = std::move(ask), answer] { answer->set_value(ask()); }, false});
  while (answered.wait_for(kAnswerPoll) != std::future_status::ready) {
    if (within->done()) return false;
  }
  return answered.get();
}

void BackgroundWork::finish() {
  if (session_.openModals() > 0 || (holdWhile && holdWhile())) {
    // A box or prompt of someone else is open and its loop delivered this,
    // or the owner is not ready: the step's own boxes and questions wait.
    if (steps_->size() > 0) heldBack_ = true;
    return;
  }
  std::optional<Step> step = steps_->tryReceive();
  if (!step) return;
  step->run();
  if (!step->ends) return;
  busy_ = false;
  if (onIdle) onIdle();
}

void BackgroundWork::resume() {
  if (!heldBack_) return;
  heldBack_ = false;
  // Posted rather than applied here: the code that showed the box is still
  // on the stack and must finish first.
  if (!desktop_.postMessage(message_, 0, 0)) unannounced_->store(true);
}

void BackgroundWork::collectUnannounced() {
  if (!unannounced_->exchange(false)) return;
  // Applied as its message would have been (held back while a box is open).
  finish();
}

}  // namespace nimbet
