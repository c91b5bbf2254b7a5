#pragma once
// The autonomous behaviour's fixed list of actions and weights. The order
// matters: the weighted draw walks the list in this order.

#include <array>
#include <cstdint>
#include <string_view>

namespace nimbet {

struct behaviorChoice {
  std::string_view action;
  std::int32_t weight;
};

inline constexpr std::array<behaviorChoice, 7> standardBehaviors{{
    {"walk", 30},
    {"sleep", 30},
    {"stretch", 25},
    {"react", 15},
    {"kiss", 12},
    {"hug", 14},
    {"hoist", 10},
}};

// The standard list without "sleep": what the night draws from in the runs
// that do not go straight to sleep.
inline constexpr std::array<behaviorChoice, 6> standardBehaviorsWithoutSleep{{
    {"walk", 30},
    {"stretch", 25},
    {"react", 15},
    {"kiss", 12},
    {"hug", 14},
    {"hoist", 10},
}};

// Walking speed in pixels per second, and the margin kept from the work
// area's sides.
inline constexpr double kWalkSpeed = 84.0;
inline constexpr std::int32_t kWalkMargin = 8;
// A drawn target nearer than this to the window goes to the far margin.
inline constexpr std::int32_t kWalkMinDistance = 80;

}  // namespace nimbet
