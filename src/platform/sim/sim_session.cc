#include "platform/sim/sim_session.h"

#include <chrono>
#include <thread>

#include "base/format.h"

namespace nimbet {

bool SimLogon::held(std::string_view name) const {
  std::lock_guard<std::mutex> guard(mutex_);
  return holds_.find(name) != holds_.end();
}

bool SimLogon::take(const std::string& name) {
  std::lock_guard<std::mutex> guard(mutex_);
  return holds_[name]++ > 0;
}

void SimLogon::drop(const std::string& name) {
  std::lock_guard<std::mutex> guard(mutex_);
  auto it = holds_.find(name);
  if (it != holds_.end() && --it->second == 0) holds_.erase(it);
}

// One hold on a name of a logon; it keeps the logon alive, since a lock may
// outlive the session that took it.
class SimInstanceLock final : public InstanceLock {
 public:
  SimInstanceLock(std::shared_ptr<SimLogon> logon, std::string name)
      : logon_(std::move(logon)), name_(std::move(name)) {}
  ~SimInstanceLock() override { logon_->drop(name_); }

 private:
  std::shared_ptr<SimLogon> logon_;
  std::string name_;
};

SimSession::SimSession() : SimSession(std::make_shared<SimLogon>()) {}

SimSession::SimSession(std::shared_ptr<SimLogon> logon) : logon_(std::move(logon)) {}

Result<SingleInstance> SimSession::acquireSingleInstance(std::string_view name) {
  if (failInstanceLock_ > 0) {
    --failInstanceLock_;
    return Error::plain(kLockFailureText);
  }
  SingleInstance result;
  result.alreadyRunning = logon_->take(std::string(name));
  result.lock = std::make_unique<SimInstanceLock>(logon_, std::string(name));
  return result;
}

Error SimSession::writeRegistryValue(std::string_view key, std::string_view name, std::string_view data) {
  if (failRegistryWrites_ > 0) {
    --failRegistryWrites_;
    return Error::plain(format("RegCreateKeyExW(%s): %d", key, 5));
  }
  registry[{std::string(key), std::string(name)}] = std::string(data);
  ++registryWrites;
  return {};
}

std::optional<std::string> SimSession::readRegistryValue(std::string_view key, std::string_view name) {
  const auto it = registry.find({std::string(key), std::string(name)});
  if (it == registry.end()) return std::nullopt;
  return it->second;
}

int SimSession::showMessageBox(Owner owner, std::string_view title, std::string_view text, unsigned flags) {
  boxes.push_back({owner, std::string(title), std::string(text), flags});
  // A copy: the callback may show boxes of its own, which push onto boxes.
  const Box box = boxes.back();
  // Called through a copy, so that the callback may replace itself.
  if (onMessageBox) return std::function<int(const Box&)>(onMessageBox)(box);
  if (boxAnswers.empty()) return mb::idOk;
  const int answer = boxAnswers.front();
  boxAnswers.pop_front();
  return answer;
}

PromptAnswer SimSession::showPrompt(Owner owner, const Prompt& prompt) {
  if (promptOpen_) return {};
  prompts.push_back({owner, prompt});
  if (!onPrompt) return {};
  promptOpen_ = true;
  struct Closer {
    bool& open;
    ~Closer() { open = false; }
  } closer{promptOpen_};
  PromptAnswer answer = std::function<PromptAnswer(const Prompt&)>(onPrompt)(prompt);
  if (!answer.accepted) return {};
  return answer;
}

namespace {

class SimProgressWindow final : public ProgressWindow {
 public:
  explicit SimProgressWindow(std::shared_ptr<SimSession::ProgressRecord> record) : record_(std::move(record)) {}
  ~SimProgressWindow() override { record_->open = false; }
  void show(const ProgressView& view) override { record_->views.push_back(view); }

 private:
  std::shared_ptr<SimSession::ProgressRecord> record_;
};

class SimTextListWindow final : public TextListWindow {
 public:
  explicit SimTextListWindow(std::shared_ptr<SimSession::TextListRecord> record) : record_(std::move(record)) {}
  ~SimTextListWindow() override { record_->open = false; }
  void show(const TextListView& view) override { record_->views.push_back(view); }

 private:
  std::shared_ptr<SimSession::TextListRecord> record_;
};

}  // namespace

std::unique_ptr<TextListWindow> SimSession::openTextListWindow(Owner owner, const TextListView& view,
                                                               std::function<void()> closed) {
  auto record = std::make_shared<TextListRecord>();
  record->owner = owner;
  record->views.push_back(view);
  record->closed = std::move(closed);
  textListWindows.push_back(record);
  return std::make_unique<SimTextListWindow>(std::move(record));
}

std::unique_ptr<ProgressWindow> SimSession::openProgressWindow(Owner owner, const ProgressView& view,
                                                               std::function<void()> cancel) {
  if (failProgressWindows) return nullptr;
  auto record = std::make_shared<ProgressRecord>();
  record->owner = owner;
  record->views.push_back(view);
  record->cancel = std::move(cancel);
  progressWindows.push_back(record);
  return std::make_unique<SimProgressWindow>(std::move(record));
}

void SimSession::runUntil(const std::function<bool()>& step, unsigned periodMs) {
  (void)periodMs;  // the simulation has no wall clock to wait on
  for (int steps = 1; !step(); ++steps) {
    if (onRunUntil) {
      const std::function<void(int)> between = onRunUntil;  // it may replace itself
      between(steps);
    } else {
      // Work on another thread goes on meanwhile.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
}

}  // namespace nimbet
