// The memory of a big pet with and without the frame memory budget, and what
// a frame that has to be made again costs when its turn comes.
//
// The pet is the sample pet at 512 px, played at 0.85. Counters:
//   bitmaps_MB   bitmap memory resident after the load
//   files_MB     frame file bytes the bounded set keeps to make frames from
//   worst_ms     the slowest single frame made on demand (a frame change that
//                was not readied ahead); compare with the pet's frame period
//   mean_ms      the average of the same

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "anim/animation_set.h"
#include "platform/sim/sim_desktop.h"
#include "sample_pet.h"

namespace nimbet {
namespace {

struct BigPet {
  std::string folder;
  BigPet() {
    folder = (std::filesystem::temp_directory_path() / "nimbet-bench-pet-512").string();
    std::filesystem::remove_all(folder);
    samplepet::writeSamplePet(folder, {.frameSize = 512});
  }
  ~BigPet() { std::filesystem::remove_all(folder); }
};

const BigPet& bigPet() {
  static BigPet p;
  return p;
}

std::int64_t bitmapBytes(const SimDesktop& sim) {
  std::int64_t n = 0;
  for (const auto& [_, b] : sim.bitmaps) n += std::ssize(b.pixels);
  return n;
}

void quietDiagnostics() {
  static std::FILE* quiet = std::freopen("/dev/null", "w", stderr);
  (void)quiet;
}

// One load held at a time, with the build's budget or with none.
void BM_BigPetMemory(benchmark::State& state) {
  const bool bounded = state.range(0) != 0;
  const BigPet& pet = bigPet();
  quietDiagnostics();
  FrameLimits limits;
  if (!bounded) limits.residentBytes = std::int64_t{1} << 40;
  double bitmaps = 0, files = 0;
  for (auto _ : state) {
    SimDesktop sim;
    Result<AnimationSet> set = loadAnimations(sim, pet.folder, 0.85, limits);
    if (!set.ok()) {
      state.SkipWithError("load failed");
      break;
    }
    bitmaps = static_cast<double>(bitmapBytes(sim)) / (1 << 20);
    files = set->cache() ? static_cast<double>(set->cache()->encodedBytes()) / (1 << 20) : 0;
  }
  state.counters["bitmaps_MB"] = bitmaps;
  state.counters["files_MB"] = files;
  state.counters["budget_MB"] = bounded ? static_cast<double>(frameMemoryBudget()) / (1 << 20) : 0;
}
BENCHMARK(BM_BigPetMemory)->Arg(0)->Arg(1)->ArgNames({"bounded"})->Unit(benchmark::kMillisecond)->Iterations(3);

// Every frame change makes its frame: a budget of one frame, and the walk's
// frames shown in turn (the largest: walked frames are made mirrored too).
void BM_FrameMadeOnDemand(benchmark::State& state) {
  const BigPet& pet = bigPet();
  quietDiagnostics();
  SimDesktop sim;
  FrameLimits limits;
  limits.residentBytes = 1;
  Result<AnimationSet> set = loadAnimations(sim, pet.folder, 0.85, limits);
  if (!set.ok()) {
    state.SkipWithError("load failed");
    return;
  }
  const loadedAnimation& walk = set->sequences.at("walk");
  std::size_t i = 0;
  double worst = 0, total = 0;
  std::int64_t made = 0;
  for (auto _ : state) {
    const BitmapHandle frame = (i % 2 == 0 ? walk.mirrored : walk.frames)[(i / 2) % walk.frames.size()];
    ++i;
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(set->bitmapFor(frame));
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    worst = std::max(worst, ms);
    total += ms;
    ++made;
  }
  state.counters["worst_ms"] = worst;
  state.counters["mean_ms"] = made > 0 ? total / static_cast<double>(made) : 0;
  state.counters["walk_frame_period_ms"] = 1000.0 / walk.fps;
}
BENCHMARK(BM_FrameMadeOnDemand)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace nimbet
