// The animation tick, which runs about 60 times a second for as long as the
// pet is on screen: its cost per call and proof that it allocates nothing.
// Every operator new of this program is counted; the "allocs/tick" counter is
// the number made inside the timed ticks divided by the ticks.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <new>
#include <numbers>
#include <vector>

#include "anim/animation_set.h"
#include "platform/files.h"
#include "platform/sim/sim_desktop.h"
#include "platform/sim/sim_session.h"
#include "sample_pet.h"
#include "shell/pet_window.h"
#include "shell/folder_mode.h"

namespace {
std::atomic<std::int64_t> gAllocations{0};
}  // namespace

void* operator new(std::size_t size) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace nimbet {
namespace {

constexpr std::int64_t kTickNs = 16'666'667;

// The sample pet playing on a simulated desktop, its window at (1000, 600).
struct PlayingPet {
  std::string folder;
  SimDesktop sim;
  SimSession session;
  FolderMode mode;
  std::unique_ptr<PetWindow> petWindow;

  PlayingPet() {
    folder = (std::filesystem::temp_directory_path() / ("nimbet-tick-bench-" + randomDecimal())).string();
    samplepet::writeSamplePet(folder);
    std::FILE* quiet = std::freopen("/dev/null", "w", stderr);  // load diagnostics off
    (void)quiet;
    Result<AnimationSet> set = loadAnimations(sim, folder, 0.85);
    PetWindowInit init;
    init.pet = std::move(set).value();
    init.petFolder = folder;
    init.settingsFolder = folder;
    init.quietMode = true;
    init.randomSeed = 7;
    sim.keepPushedFrames = false;  // count frames without growing a log
    sim.createPetWindow("桌宠", {1000, 600, 1000 + init.pet.width, 600 + init.pet.height});
    petWindow = std::make_unique<PetWindow>(sim, session, mode, std::move(init));
    petWindow->play("idle");
    // The behaviour timer exists as in the running program (the third petting
    // re-arms it). The tick itself is called by the benchmarks.
    sim.setTimer(2, 7500);
  }
  ~PlayingPet() {
    petWindow.reset();
    std::filesystem::remove_all(folder);
  }
};

void report(benchmark::State& state, std::int64_t allocations, std::size_t frames) {
  state.counters["allocs/tick"] =
      benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
  state.counters["frames/tick"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kAvgIterations);
}

// Idle with the eyes following a pointer that circles the pet once every
// two seconds, outside the window (so no petting) and outside the dead zone.
void BM_TickIdleFollowingThePointer(benchmark::State& state) {
  PlayingPet pet;
  PetWindow& petWindow = *pet.petWindow;
  const Rect w = pet.sim.window;
  const double cx = (w.left + w.right) / 2.0, cy = (w.top + w.bottom) / 2.0, r = w.width() * 1.5;
  std::vector<Point> circle;
  for (int i = 0; i < 120; ++i) {
    const double a = i * 2 * std::numbers::pi / 120;
    circle.push_back({static_cast<std::int32_t>(cx + r * std::cos(a)), static_cast<std::int32_t>(cy + r * std::sin(a))});
  }
  pet.sim.setCursor(circle[0]);
  for (int i = 0; i < 10; ++i) {  // engage the gaze
    pet.sim.advance(kTickNs);
    petWindow.tick();
  }
  if (!petWindow.gaze().gazeFrameActive()) state.SkipWithError("gaze did not engage");
  std::size_t step = 0;
  const std::int64_t allocationsBefore = gAllocations.load();
  const std::size_t framesBefore = pet.sim.pushCount;
  for (auto _ : state) {
    pet.sim.setCursor(circle[step++ % circle.size()]);
    pet.sim.advance(kTickNs);
    petWindow.tick();
  }
  report(state, gAllocations.load() - allocationsBefore, pet.sim.pushCount - framesBefore);
}
BENCHMARK(BM_TickIdleFollowingThePointer);

// Walking back and forth across the work area; a new walk starts on arrival.
void BM_TickWalking(benchmark::State& state) {
  PlayingPet pet;
  PetWindow& petWindow = *pet.petWindow;
  pet.sim.setCursor(Point{10, 10});
  petWindow.walk().beginWalk(true);
  if (!petWindow.walk().walking()) state.SkipWithError("no walk");
  const std::int64_t allocationsBefore = gAllocations.load();
  const std::size_t framesBefore = pet.sim.pushCount;
  for (auto _ : state) {
    pet.sim.advance(kTickNs);
    petWindow.tick();
    if (!petWindow.walk().walking()) petWindow.walk().beginWalk(true);
  }
  report(state, gAllocations.load() - allocationsBefore, pet.sim.pushCount - framesBefore);
}
BENCHMARK(BM_TickWalking);

// Idle with the pointer resting on the pet: the petting check runs, and after
// two seconds the pet is petted (once a minute).
void BM_TickIdlePointerResting(benchmark::State& state) {
  PlayingPet pet;
  PetWindow& petWindow = *pet.petWindow;
  const Rect w = pet.sim.window;
  pet.sim.setCursor(Point{(w.left + w.right) / 2, w.top + 5});
  const std::int64_t allocationsBefore = gAllocations.load();
  const std::size_t framesBefore = pet.sim.pushCount;
  for (auto _ : state) {
    pet.sim.advance(kTickNs);
    petWindow.tick();
  }
  report(state, gAllocations.load() - allocationsBefore, pet.sim.pushCount - framesBefore);
}
BENCHMARK(BM_TickIdlePointerResting);

}  // namespace
}  // namespace nimbet
