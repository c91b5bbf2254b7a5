// The pointer as the animation tick reads it: once a tick at most, about ten
// times a second while it rests, and every tick again once it moves.

#include "behavior/pointer_sampler.h"

#include <gtest/gtest.h>

#include "support/pet_window_rig.h"

namespace nimbet {
namespace {

constexpr std::int64_t kTick = 16'666'666;

struct CountingMouse final : Mouse {
  std::optional<Point> at = Point{10, 10};
  int reads = 0;
  std::optional<Point> cursorPos() override {
    ++reads;
    return at;
  }
  void captureMouse() override {}
  void releaseMouse() override {}
};

struct Ticks {
  CountingMouse mouse;
  PointerSampler sampler{mouse};
  TimePoint now = kSecond;

  // One tick in which both of the tick's readers ask; what they saw.
  std::optional<Point> tick() {
    now += kTick;
    sampler.startTick(now);
    const std::optional<Point> first = sampler.cursorPos();
    EXPECT_EQ(sampler.cursorPos(), first);
    return first;
  }
  // The reads over `ticks` ticks.
  int readsOver(int ticks) {
    const int before = mouse.reads;
    for (int i = 0; i < ticks; ++i) tick();
    return mouse.reads - before;
  }
};

TEST(PointerSampler, OneReadATickAndNoneWhenNobodyAsks) {
  Ticks t;
  EXPECT_EQ(t.readsOver(30), 30);  // a fresh sampler counts the pointer as moving
  t.now += kTick;
  t.sampler.startTick(t.now);  // a tick in which neither the eyes nor petting ask
  EXPECT_EQ(t.mouse.reads, 30);
}

TEST(PointerSampler, ARestingPointerIsReadTenTimesASecondAndAMoveBringsEveryTickBack) {
  Ticks t;
  t.readsOver(60);  // a second of rest
  const int resting = t.readsOver(60);  // every 100 ms, on the first tick after
  EXPECT_GE(resting, 8);
  EXPECT_LE(resting, 10);

  // A move is seen at the next resting read, 100 ms at most after it...
  t.mouse.at = Point{200, 300};
  int ticks = 0;
  while (t.tick() != Point{200, 300}) ++ticks;
  EXPECT_LE(ticks * kTick, PointerSampler::kRestingInterval);
  // ...and from then on every tick until the pointer rests again.
  EXPECT_EQ(t.readsOver(20), 20);
  t.readsOver(20);
  EXPECT_LE(t.readsOver(60), 10);

  // A pointer that goes away is news too.
  t.mouse.at = std::nullopt;
  while (t.tick().has_value()) {
  }
  EXPECT_EQ(t.readsOver(20), 20);
}

TEST(PointerSampler, WakingReadsAtTheNextTick) {
  Ticks t;
  t.readsOver(120);
  t.tick();  // the resting read may just have happened
  t.mouse.at = Point{11, 10};
  t.sampler.wake();
  EXPECT_EQ(t.tick(), (Point{11, 10}));
}

TEST(PointerSampler, ThePetWindowReadsARestingPointerRarely) {
  PetWindowRig rig(standardRigPet());
  rig.startTimers();
  rig.sim.setCursor(Point{200, 200});  // away from the pet: petting looks on every tick
  rig.sim.advanceMs(2000);
  const int before = rig.sim.cursorReads;
  rig.sim.advanceMs(10'000);
  EXPECT_LE(rig.sim.cursorReads - before, 110);  // 600 without the sampler
  EXPECT_GE(rig.sim.cursorReads - before, 80);
}

}  // namespace
}  // namespace nimbet
