#pragma once
// The pointer as the animation tick sees it: read at most once a tick, and
// only about ten times a second while it rests. Under Wine every read is
// several server requests and a round trip to the X server, and the eyes and
// the petting check would each read it on every 16 ms tick: far more than
// pushing the pet's frames costs. A resting pointer is still seen to move
// within 100 ms, and from then on every tick until it rests again.
//
// Window thread only.

#include <cstdint>
#include <optional>

#include "base/time.h"
#include "platform/desktop.h"

namespace nimbet {

class PointerSampler final : public Mouse {
 public:
  // A pointer unmoved for this long counts as resting.
  static constexpr std::int64_t kRestAfter = 500'000'000;
  // How often a resting pointer is read.
  static constexpr std::int64_t kRestingInterval = 100'000'000;

  explicit PointerSampler(Mouse& mouse) : mouse_(mouse) {}

  // A new tick at `now`: the next read may ask the system again.
  void startTick(TimePoint now) {
    tickAt_ = now;
    readThisTick_ = false;
  }
  // The pointer moved over the window: the next tick reads it whatever the
  // rest.
  void wake() { movedAt_ = 0; }

  // The pointer at this tick: read from the system at the first call of a
  // tick when a read is due, the last reading otherwise.
  std::optional<Point> cursorPos() override;
  void captureMouse() override { mouse_.captureMouse(); }
  void releaseMouse() override { mouse_.releaseMouse(); }

 private:
  bool readDue() const;

  Mouse& mouse_;
  TimePoint tickAt_ = 0;
  bool readThisTick_ = false;
  std::optional<Point> last_;
  TimePoint readAt_ = 0;   // when the system was last asked
  TimePoint movedAt_ = 0;  // when a reading last differed from the one before; 0 for never or woken
};

}  // namespace nimbet
