#pragma once
// Points and spans on the monotonic clock, in nanoseconds.

#include <cstdint>

namespace nimbet {

// A point on the monotonic clock in nanoseconds; 0 means unset.
using TimePoint = std::int64_t;
inline constexpr std::int64_t kMillisecond = 1'000'000;
inline constexpr std::int64_t kSecond = 1'000'000'000;

}  // namespace nimbet
