#pragma once
// A bounded first-in, first-out hand-over of values between threads: a
// sender waits while the channel is full, a receiver takes what is there
// without waiting. The window thread never blocks on it; background tasks
// block only when results pile up, which the one-task-at-a-time runner
// never lets happen.
//
// Thread-safety: every member may be called from any thread.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

namespace nimbet {

template <typename T>
class BoundedChannel {
 public:
  explicit BoundedChannel(std::size_t capacity) : capacity_(capacity == 0 ? 1 : capacity) {}
  BoundedChannel(const BoundedChannel&) = delete;
  BoundedChannel& operator=(const BoundedChannel&) = delete;

  // Waits while the channel is full, then appends the value.
  void send(T value) {
    std::unique_lock lock(mutex_);
    notFull_.wait(lock, [&] { return values_.size() < capacity_; });
    values_.push_back(std::move(value));
  }

  // The oldest value, or nothing when the channel is empty; never waits.
  std::optional<T> tryReceive() {
    std::optional<T> value;
    {
      std::lock_guard lock(mutex_);
      if (values_.empty()) return value;
      value.emplace(std::move(values_.front()));
      values_.pop_front();
    }
    notFull_.notify_one();
    return value;
  }

  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return values_.size();
  }

 private:
  const std::size_t capacity_;
  mutable std::mutex mutex_;
  std::condition_variable notFull_;
  std::deque<T> values_;
};

}  // namespace nimbet
