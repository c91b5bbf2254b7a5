#pragma once
// Cancellation and deadlines for blocking work (network exchanges, staged
// downloads). A context is done when it is cancelled, when its deadline
// passes, or when its parent is done. Safe to share between threads.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "base/error.h"

namespace nimbet {

class Context;
using ContextPtr = std::shared_ptr<Context>;

class Context : public std::enable_shared_from_this<Context> {
 public:
  using Clock = std::chrono::steady_clock;

  // A context that is never done.
  static ContextPtr background();
  // A child that is also done once `timeout` has passed.
  static ContextPtr withTimeout(const ContextPtr& parent, std::chrono::nanoseconds timeout);
  // A child that can be cancelled on its own.
  static ContextPtr withCancel(const ContextPtr& parent);

  // Ends this context and its children. Idempotent.
  void cancel();
  bool done() const;
  // Success while not done; then an error of kind `cancelled` ("context
  // canceled") or `deadline` ("context deadline exceeded").
  Error err() const;
  // The earliest deadline of this context and its ancestors.
  std::optional<Clock::time_point> deadline() const { return deadline_; }
  // Waits until the context is done or `d` has passed; returns done().
  bool waitFor(std::chrono::nanoseconds d) const;

  Context(ContextPtr parent, std::optional<Clock::time_point> deadline);  // use the factories

 private:
  void cancelWith(ErrorKind kind);
  static void adopt(const ContextPtr& parent, const ContextPtr& child);

  ContextPtr parent_;
  std::optional<Clock::time_point> deadline_;
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  bool cancelled_ = false;
  ErrorKind reason_ = ErrorKind::cancelled;
  std::vector<std::weak_ptr<Context>> children_;
};

}  // namespace nimbet
