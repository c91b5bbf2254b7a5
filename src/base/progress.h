#pragma once
// What long work reports of itself while it runs: what it is doing, how much
// of it is done out of how much, and which item of several it is on. The
// work writes (from any of its threads); whoever shows it reads a snapshot
// when it pleases, so the work never waits for a window and the window never
// waits for the work.
//
// Thread-safety: every member may be called from any thread.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace nimbet {

enum class ProgressUnit { bytes, files };

class Progress {
 public:
  struct Snapshot {
    std::string action;  // for the user: "正在下载“小团子”…"
    ProgressUnit unit = ProgressUnit::bytes;
    std::int64_t done = 0;
    std::int64_t total = -1;  // unknown while below 0
    int item = 0;             // 1-based, among `items` (0: not counted)
    int items = 0;
    // Changes whenever a new step begins, so that whoever measures speed
    // starts afresh.
    std::uint64_t step = 0;
  };

  // A new step: nothing of it done yet.
  void begin(std::string action, std::int64_t total, ProgressUnit unit = ProgressUnit::bytes);
  // The total of this step, once it is known.
  void setTotal(std::int64_t total);
  void advance(std::int64_t amount);
  // The work is on item `item` (1-based) of `items`.
  void setItem(int item, int items);
  Snapshot snapshot() const;

  // Runs after each change with what it made, on the thread that made it
  // (tests act at a given point of the work). Set before the work starts.
  std::function<void(const Snapshot&)> onChange;

 private:
  template <class Change>
  void change(Change&& apply);

  mutable std::mutex mutex_;
  Snapshot now_;
};

// Reports to `progress` when there is one: the work's callers may not watch.
inline void advance(Progress* progress, std::int64_t amount) {
  if (progress != nullptr) progress->advance(amount);
}

}  // namespace nimbet
