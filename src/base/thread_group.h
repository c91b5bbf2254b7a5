#pragma once
// Threads started together and joined together. Starting a thread can fail
// (the system is out of threads or memory); std::thread reports that by
// throwing, and a throw with threads already running would end the process.
// Here it is an error value, and the threads already started are joined.

#include <functional>
#include <thread>
#include <vector>

#include "base/error.h"

namespace nimbet {

// Starts a thread running `body`; throws std::system_error when it cannot.
// Tests pass one that fails on purpose.
using ThreadStarter = std::function<std::thread(std::function<void()> body)>;

class ThreadGroup {
 public:
  // Starts threads with std::thread, or with `starter` when given.
  explicit ThreadGroup(ThreadStarter starter = {}) : starter_(std::move(starter)) {}
  ~ThreadGroup() { join(); }
  ThreadGroup(const ThreadGroup&) = delete;
  ThreadGroup& operator=(const ThreadGroup&) = delete;

  // Starts one more thread. "无法启动线程" with the system's reason when it
  // cannot be started; the caller must then make the running threads finish
  // (close their queue, cancel their work) before it joins them.
  Error start(std::function<void()> body);
  // Waits for every thread started so far.
  void join();

 private:
  ThreadStarter starter_;
  std::vector<std::thread> threads_;
};

}  // namespace nimbet
