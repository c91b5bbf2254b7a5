#include "base/progress.h"

#include <utility>

namespace nimbet {

template <class Change>
void Progress::change(Change&& apply) {
  Snapshot after;
  {
    std::lock_guard lock(mutex_);
    apply(now_);
    if (!onChange) return;
    after = now_;
  }
  onChange(after);
}

void Progress::begin(std::string action, std::int64_t total, ProgressUnit unit) {
  change([&](Snapshot& now) {
    now.action = std::move(action);
    now.unit = unit;
    now.done = 0;
    now.total = total;
    ++now.step;
  });
}

void Progress::setTotal(std::int64_t total) {
  change([&](Snapshot& now) { now.total = total; });
}

void Progress::advance(std::int64_t amount) {
  change([&](Snapshot& now) { now.done += amount; });
}

void Progress::setItem(int item, int items) {
  change([&](Snapshot& now) {
    now.item = item;
    now.items = items;
  });
}

Progress::Snapshot Progress::snapshot() const {
  std::lock_guard lock(mutex_);
  return now_;
}

}  // namespace nimbet
