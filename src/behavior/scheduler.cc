// The autonomous behaviour: every run of the behaviour timer may start one
// action, drawn by weight, once the pet has idled through its cool-down.
// Nights favour sleep.

#include "shell/app.h"

namespace nimbet {

namespace {

constexpr std::int64_t kDaySleep = 6'500 * kMillisecond;
constexpr std::int64_t kNightSleep = 60 * kSecond;
constexpr std::int64_t kNightSleepPercent = 70;

}  // namespace

bool App::isDaytime() {
  const int hour = desktop.localHour();
  return hour >= 7 && hour <= 22;
}

bool App::isAutonomousCandidate(std::string_view name) const {
  auto it = sequences.find(name);
  return it != sequences.end() && !it->second.holdLastFrame;
}

void App::behaviorTick() {
  if (quietMode || hidden || currentAction != "idle" || pressed) return;
  if (now() < nextAutomaticActionAllowedAt) return;
  if (!isDaytime() && isAutonomousCandidate("sleep")) {
    if (randomBetween(0, 99) < kNightSleepPercent) {
      beginSleep(false);
      return;
    }
    playWeightedBehavior(standardBehaviorsWithoutSleep);
    return;
  }
  playWeightedBehavior(standardBehaviors);
}

void App::playWeightedBehavior(std::span<const behaviorChoice> choices) {
  std::int64_t sum = 0;
  for (const behaviorChoice& c : choices) {
    if (isAutonomousCandidate(c.action)) sum += c.weight;
  }
  if (sum <= 0) return;
  std::int64_t r = randomBetween(0, sum - 1);
  for (const behaviorChoice& c : choices) {
    if (!isAutonomousCandidate(c.action)) continue;
    if (r >= c.weight) {
      r -= c.weight;
      continue;
    }
    if (c.action == "walk") {
      beginWalk(false);
    } else if (c.action == "sleep") {
      beginSleep(false);
    } else {
      play(c.action);
    }
    return;
  }
}

void App::beginSleep(bool force) {
  if (!sequences.contains("sleep")) return;
  if (!play("sleep", force)) return;
  // The hour is read now: a sleep begun at 22:59 is a short day nap.
  actionEndsAt = now() + (isDaytime() ? kDaySleep : kNightSleep);
}

}  // namespace nimbet
