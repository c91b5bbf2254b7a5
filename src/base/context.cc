/*
 * Implements a tree of contexts in which each holds its parent strongly and its adopted children
 * weakly. Cancelling a context marks it, wakes its waiters and then cancels every child still
 * alive with the same reason. err() reports, in order, its own cancellation, then an ancestor's
 * error, then its own deadline. An ancestor's deadline passing signals nothing, so waitFor polls
 * done() in short steps.
 */
#include "base/context.h"

#include <algorithm>

namespace nimbet {

Context::Context(ContextPtr parent, std::optional<Clock::time_point> deadline)
    : parent_(std::move(parent)), deadline_(deadline) {
  // The child keeps the earlier of the two deadlines: if the parent's is at 5 s, a child asking
  // for 8 s gets 5 s, and one asking for 3 s keeps 3 s.
  if (parent_ && parent_->deadline_ && (!deadline_ || *parent_->deadline_ < *deadline_)) {
    deadline_ = parent_->deadline_;
  }
}

ContextPtr Context::background() {
  // A function-local static, made once and handed to every caller, so comparing against it in
  // adopt identifies the root.
  static const ContextPtr root = std::make_shared<Context>(nullptr, std::nullopt);
  return root;
}

void Context::adopt(const ContextPtr& parent, const ContextPtr& child) {
  // The background context is never cancelled and needs no list of children.
  if (!parent || parent == background()) return;
  std::lock_guard lock(parent->mu_);
  // Children that are gone leave no trace, so a long-lived parent stays small.
  std::erase_if(parent->children_, [](const std::weak_ptr<Context>& c) { return c.expired(); });
  parent->children_.push_back(child);
}

ContextPtr Context::withTimeout(const ContextPtr& parent, std::chrono::nanoseconds timeout) {
  auto child = std::make_shared<Context>(parent, Clock::now() + timeout);
  adopt(parent, child);
  return child;
}

ContextPtr Context::withCancel(const ContextPtr& parent) {
  auto child = std::make_shared<Context>(parent, std::nullopt);
  adopt(parent, child);
  return child;
}

void Context::cancel() { cancelWith(ErrorKind::cancelled); }

void Context::cancelWith(ErrorKind kind) {
  // Children are swapped out under the lock and cancelled only after it is released, so no two
  // contexts' mutexes are ever held together; the cancelled_ test makes a repeat call return at
  // once.
  std::vector<std::weak_ptr<Context>> children;
  {
    std::lock_guard lock(mu_);
    if (cancelled_) return;
    cancelled_ = true;
    reason_ = kind;
    children.swap(children_);
  }
  cv_.notify_all();
  for (auto& weak : children) {
    if (ContextPtr c = weak.lock()) c->cancelWith(kind);
  }
}

bool Context::done() const { return err().failed(); }

Error Context::err() const {
  {
    std::lock_guard lock(mu_);
    // Checking its own flag first means a child's own reason wins over whatever ended its parent.
    if (cancelled_) {
      return reason_ == ErrorKind::deadline ? Error::ofKind(ErrorKind::deadline, "context deadline exceeded")
                                            : Error::ofKind(ErrorKind::cancelled, "context canceled");
    }
  }
  if (parent_) {
    if (Error e = parent_->err()) return e;
  }
  if (deadline_ && Clock::now() >= *deadline_) return Error::ofKind(ErrorKind::deadline, "context deadline exceeded");
  return {};
}

bool Context::waitFor(std::chrono::nanoseconds d) const {
  auto until = Clock::now() + d;
  // Wake at least every 50 ms to notice an ancestor's cancellation.
  for (;;) {
    if (done()) return true;
    auto now = Clock::now();
    if (now >= until) return false;
    // With 200 ms left a wait lasts at most 50 ms before done() is checked again; with 20 ms left
    // it ends at `until`.
    auto step = std::min<Clock::time_point>(until, now + std::chrono::milliseconds(50));
    if (deadline_) step = std::min(step, *deadline_);
    std::unique_lock lock(mu_);
    // The predicate only ends the wait early for this context's own cancellation.
    cv_.wait_until(lock, step, [&] { return cancelled_; });
  }
}

}  // namespace nimbet
