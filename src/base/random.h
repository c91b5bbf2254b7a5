#pragma once
// The pet's uniform, non-cryptographic random numbers: behaviour draws, walk
// targets and cool-downs. One generator per pet, seeded at start-up (fixed in
// tests), so a run can be replayed.

#include <cstdint>
#include <random>

namespace nimbet {

using RandomEngine = std::mt19937_64;

// A uniformly random integer in [lo, hi].
inline std::int64_t randomBetween(RandomEngine& random, std::int64_t lo, std::int64_t hi) {
  return std::uniform_int_distribution<std::int64_t>(lo, hi)(random);
}

}  // namespace nimbet
