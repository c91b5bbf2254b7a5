/*
 * Throttles pointer reads: cursorPos consults readDue, which fresh or recent movement keeps true
 * every tick.
 */
#include "behavior/pointer_sampler.h"

namespace nimbet {

bool PointerSampler::readDue() const {
  if (movedAt_ == 0) return true;
  if (tickAt_ - movedAt_ < kRestAfter) return true;
  return tickAt_ - readAt_ >= kRestingInterval;
}

std::optional<Point> PointerSampler::cursorPos() {
  if (readThisTick_ || !readDue()) return last_;
  readThisTick_ = true;
  std::optional<Point> now = mouse_.cursorPos();
  // After a wake, the first reading counts as movement, restarting per-tick reads.
  if (now != last_ || movedAt_ == 0) movedAt_ = tickAt_;
  readAt_ = tickAt_;
  last_ = now;
  return last_;
}

}  // namespace nimbet
