#pragma once
// The pet window's timers: their ids (wParam of wm::timer) and periods.

namespace nimbet::timer {

// Timer 1: the animation tick.
inline constexpr unsigned animation = 1;
inline constexpr unsigned animationPeriodMs = 16;
// Timer 2: the mode's poll and the behaviour tick; livelier after the
// third petting, slower while resting. Its period is BehaviorTimer's alone.
inline constexpr unsigned behavior = 2;
inline constexpr unsigned behaviorPeriodMs = 7500;
inline constexpr unsigned livelyBehaviorPeriodMs = 5000;
// Timer 3: the end of the one-hour hide; fires once.
inline constexpr unsigned restore = 3;
inline constexpr unsigned restorePeriodMs = 3'600'000;
// Timers 4 and 5 are player mode's.
// Timer 6: whether a full-screen program is in front of the pet's monitor.
inline constexpr unsigned fullScreenCheck = 6;
inline constexpr unsigned fullScreenCheckPeriodMs = 1000;
// The behaviour timer while nobody can see the pet (locked, display off):
// only the mode's poll matters then.
inline constexpr unsigned restingBehaviorPeriodMs = 60'000;

}  // namespace nimbet::timer
