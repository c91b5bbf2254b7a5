/*
 * Turns what long-running work reports into the text of a progress window and a tray tip, and
 * passes yes/no questions from a worker thread to the main thread. At each look, TaskProgress
 * reads the shared Progress snapshot and feeds its done amount to TransferRate to get a speed. It
 * then builds a ProgressView and pushes it to the window and the tray only when it changed. finish
 * or cancelNow sets over_, which ends all later looks. MainThreadQuestions holds at most one
 * waiting question under its mutex: the worker posts it and polls its future, and the main thread
 * takes it out and answers it.
 */
#include "account/task_progress.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "account/prompts.h"
#include "base/format.h"
#include "base/texts.h"

namespace nimbet {

namespace {

// Nanoseconds in a second; every time handled here is in monotonic nanoseconds.
constexpr std::int64_t kSecond = 1'000'000'000;
// The speed is measured over this much of the recent past...
constexpr std::int64_t kRateWindowNs = 5 * kSecond;
// ... and shown once the step has run this long.
constexpr std::int64_t kRateSettledNs = 2 * kSecond;

// A file count with a total of -1 or less gives no text. Bytes give "done / total" when the total
// is positive, even when done is 0 ("0 B / 5 MB"). They give done alone when it is positive and
// there is no total, and nothing otherwise.
std::string amountText(const Progress::Snapshot& now) {
  if (now.unit == ProgressUnit::files) {
    if (now.total < 0) return {};
    return format(Text::accountFilesFetched, now.done, now.total);
  }
  const std::string done = now.done > 0 ? formatByteSize(now.done) : "0 B";
  if (now.total > 0) return done + " / " + formatByteSize(now.total);
  return now.done > 0 ? done : std::string();
}

// -1 means the total is unknown, and a zero total counts as complete. done is clamped into [0,
// total], so over-reports stop at 100. For example, 750 of 2000 gives 37, because integer division
// drops the .5.
int percentOf(const Progress::Snapshot& now) {
  if (now.total < 0) return -1;
  if (now.total == 0) return 100;
  const std::int64_t done = std::clamp<std::int64_t>(now.done, 0, now.total);
  // done * 100 cannot overflow for anything a pet pack or download holds.
  return static_cast<int>(done * 100 / now.total);
}

}  // namespace

// The first sample, or any sample from a new step, restarts the history and the step's start time,
// so speeds never mix two steps.
void TransferRate::sample(std::int64_t nanos, std::uint64_t step, std::int64_t done) {
  if (samples_.empty() || step != step_) {
    samples_.clear();
    step_ = step;
    stepStart_ = nanos;
  }
  // The trim keeps at least two samples and leaves the oldest as the newest one that is at least 5
  // s old. With samples every second up to 7 s, those at 0 and 1 s go and the front is at 2 s.
  samples_.emplace_back(nanos, done);
  while (samples_.size() > 2 && nanos - samples_[1].first >= kRateWindowNs) samples_.pop_front();
}

// No speed is given before the step has run 2 s or when time has not moved on. Otherwise the speed
// is the done change over the span of the kept samples: 10 MB over 4 s gives 2.5 MB/s.
std::optional<double> TransferRate::perSecond() const {
  if (samples_.size() < 2) return std::nullopt;
  const auto& [lastAt, lastDone] = samples_.back();
  const auto& [firstAt, firstDone] = samples_.front();
  if (lastAt - stepStart_ < kRateSettledNs || lastAt <= firstAt) return std::nullopt;
  return static_cast<double>(lastDone - firstDone) * kSecond / static_cast<double>(lastAt - firstAt);
}

// Rounds up to at least 1 s, and from 60 s on up to whole minutes. For example, 90 s gives 2
// minutes, and 3725 s gives 63 minutes, shown as 1 hour 3 minutes.
std::string timeLeftText(double seconds) {
  const auto whole = static_cast<std::int64_t>(std::ceil(std::max(seconds, 1.0)));
  if (whole < 60) return format(Text::accountAboutSeconds, whole);
  const std::int64_t minutes = (whole + 59) / 60;
  if (minutes < 60) return format(Text::accountAboutMinutes, minutes);
  if (minutes % 60 == 0) return format(Text::accountAboutHours, minutes / 60);
  return format(Text::accountAboutHoursMinutes, minutes / 60, minutes % 60);
}

// Time left needs total > done, so an unknown (negative) total shows only the speed. For example,
// 100 MB left at 2 MB/s gives about 50 s.
ProgressView progressView(const Progress::Snapshot& now, std::optional<double> perSecond) {
  ProgressView view;
  // Not the pet window's own title: its taskbar button says what it is.
  view.title = tr(Text::accountProgressTitle);
  view.action = now.action;
  if (now.items > 1) view.action += format(Text::accountProgressItem, now.item, now.items);
  view.amount = amountText(now);
  view.percent = percentOf(now);
  view.cancel = tr(Text::accountCancel);
  // Speeds of whole files a second say little; bytes do.
  if (now.unit == ProgressUnit::bytes && perSecond && *perSecond >= 1) {
    view.rate = formatByteSize(static_cast<std::int64_t>(*perSecond)) + "/s";
    if (now.total > now.done) {
      view.rate +=
          format(Text::accountProgressTimeLeft, timeLeftText(static_cast<double>(now.total - now.done) / *perSecond));
    }
  }
  return view;
}

std::string progressTrayTip(const Progress::Snapshot& now) {
  std::string tip = "Nimbet · " + now.action;
  const int percent = percentOf(now);
  if (percent >= 0) tip += format(" %d%%", percent);
  return tip;
}

std::int64_t steadyNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Setting waiting_ replaces any question that is still waiting. The future is polled every 50 ms
// so that a done context is noticed.
bool MainThreadQuestions::ask(std::function<bool()> question, const ContextPtr& within) {
  auto waiting = std::make_shared<Question>();
  waiting->ask = std::move(question);
  std::future<bool> answered = waiting->answer.get_future();
  {
    std::lock_guard lock(mutex_);
    waiting_ = waiting;
  }
  while (answered.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
    if (!within->done()) continue;
    std::lock_guard lock(mutex_);
    if (waiting_ == waiting) waiting_.reset();  // not taken: nobody will answer
    return false;
  }
  return answered.get();
}

// The question runs outside the lock, so the worker's polling is not held up while the user
// answers.
void MainThreadQuestions::answerWaiting() {
  std::shared_ptr<Question> question;
  {
    std::lock_guard lock(mutex_);
    question = std::exchange(waiting_, nullptr);
  }
  // Shared: the worker may have given up meanwhile and gone.
  if (question) question->answer.set_value(question->ask());
}

// now_ is declared before started_, so it is already set when started_ is read. begin with -1
// marks the total as unknown. With a zero delay, the first look opens the window.
TaskProgress::TaskProgress(Session& session, Owner owner, Options options, Now now, TrayTip trayTip,
                           std::function<void()> cancel)
    : session_(session),
      owner_(owner),
      options_(std::move(options)),
      now_(std::move(now)),
      trayTip_(std::move(trayTip)),
      cancel_(std::move(cancel)),
      started_(now_()) {
  report_->begin(options_.firstAction, -1);
  look();
}

// over_ makes this a no-op after a cancel or a second call. The tray is reset only if a tip was
// ever set.
void TaskProgress::finish() {
  if (over_) return;
  over_ = true;
  window_.reset();
  if (!tip_.empty() && trayTip_) trayTip_({});
}

void TaskProgress::look() {
  if (over_) return;
  const std::int64_t at = now_();
  const Progress::Snapshot now = report_->snapshot();
  rate_.sample(at, now.step, now.done);
  const ProgressView view = progressView(now, rate_.perSecond());
  if (options_.window && !windowTried_ && at - started_ >= options_.windowDelayNs) {
    // Tried once: a window that cannot be shown is not asked for at every
    // look, and the work goes on without it.
    windowTried_ = true;
    window_ = session_.openProgressWindow(owner_, view, [this] { cancelNow(); });
    if (window_ != nullptr) shown_ = view;
  }
  // A window that has just opened already shows this view, because shown_ was set to it.
  if (window_ != nullptr && shown_ != view) {
    window_->show(view);
    shown_ = view;
  }
  std::string tip = progressTrayTip(now);
  // trayTip_ may be empty, and then tip_ is never set.
  if (trayTip_ && tip != tip_) {
    trayTip_(tip);
    tip_ = std::move(tip);
  }
}

// cancel_ is emptied as it runs, so it runs at most once.
void TaskProgress::cancelNow() {
  if (over_) return;
  over_ = true;
  cancelled_ = true;
  window_.reset();
  if (!tip_.empty() && trayTip_) trayTip_({});
  if (std::function<void()> cancel = std::exchange(cancel_, {})) cancel();
}

}  // namespace nimbet
