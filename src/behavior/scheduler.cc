/*
 * Chooses autonomous actions: behaviorTick requires idle playback and an elapsed cool-down, then
 * at night picks sleep seven times in ten, otherwise draws by weight; beginSleep also sets when
 * the sleep ends.
 */
#include "behavior/scheduler.h"

namespace nimbet {

namespace {

constexpr std::int64_t kDaySleep = 6'500 * kMillisecond;
constexpr std::int64_t kNightSleep = 60 * kSecond;
constexpr std::int64_t kNightSleepPercent = 70;

}  // namespace

bool Scheduler::isDaytime() {
  const int hour = clock_.localHour();
  return hour >= 7 && hour <= 22;
}

void Scheduler::behaviorTick() {
  if (!playback_.idle()) return;
  if (playback_.now() < playback_.nextAutomaticActionAllowedAt()) return;
  // At night with sleep available, a draw of 0 to 69 out of 0 to 99 sleeps; otherwise sleep is
  // left out of the weighted draw.
  if (!isDaytime() && playback_.isAutonomousCandidate("sleep")) {
    if (randomBetween(random_, 0, 99) < kNightSleepPercent) {
      beginSleep(false);
      return;
    }
    playWeightedBehavior(standardBehaviorsWithoutSleep);
    return;
  }
  playWeightedBehavior(standardBehaviors);
}

void Scheduler::playWeightedBehavior(std::span<const behaviorChoice> choices) {
  std::int64_t sum = 0;
  for (const behaviorChoice& c : choices) {
    if (playback_.isAutonomousCandidate(c.action)) sum += c.weight;
  }
  if (sum <= 0) return;
  // Worked case: weights 3 and 5 give r in 0..7; r 0 to 2 picks the first, 3 to 7 the second after
  // subtracting 3.
  std::int64_t r = randomBetween(random_, 0, sum - 1);
  for (const behaviorChoice& c : choices) {
    if (!playback_.isAutonomousCandidate(c.action)) continue;
    if (r >= c.weight) {
      r -= c.weight;
      continue;
    }
    if (c.action == "walk") {
      walk_.beginWalk(false);
    } else if (c.action == "sleep") {
      beginSleep(false);
    } else {
      playback_.play(c.action);
    }
    return;
  }
}

void Scheduler::beginSleep(bool force) {
  if (!playback_.has("sleep")) return;
  if (!playback_.play("sleep", force)) return;
  // The hour is read now: a sleep begun at 22:59 is a short day nap.
  playback_.endActionAt(playback_.now() + (isDaytime() ? kDaySleep : kNightSleep));
}

}  // namespace nimbet
