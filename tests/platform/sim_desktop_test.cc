// The simulated desktop's message queue: what the real one promises to
// background tasks must hold here too, or tests of those tasks prove nothing.

#include "platform/sim/sim_desktop.h"

#include <gtest/gtest.h>

#include <map>
#include <thread>
#include <vector>

namespace nimbet {
namespace {

// A message of the program's own, as background work posts one.
constexpr std::uint32_t kWorkDone = wm::app + 2;

struct Recorder final : WindowProcedure {
  std::optional<std::intptr_t> windowProc(std::uint32_t message, std::uintptr_t wParam, std::intptr_t) override {
    received.emplace_back(message, wParam);
    return 0;
  }
  std::vector<std::pair<std::uint32_t, std::uintptr_t>> received;
};

TEST(SimDesktop, PostsFromManyThreadsArriveOnceEachInTheirOrder) {
  SimDesktop sim;
  Recorder recorder;
  sim.setWindowProcedure(&recorder);
  constexpr int kThreads = 4;
  constexpr std::uintptr_t kEach = 5000;
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t) {
    posters.emplace_back([&sim, t] {
      for (std::uintptr_t i = 0; i < kEach; ++i) sim.postMessage(kWorkDone + static_cast<std::uint32_t>(t), i, 0);
    });
  }
  // Delivering while the posters run, as the window thread would.
  while (recorder.received.size() < kThreads * kEach) sim.deliverPosted();
  for (std::thread& t : posters) t.join();
  sim.deliverPosted();
  EXPECT_EQ(sim.pendingPosts(), 0u);
  ASSERT_EQ(recorder.received.size(), kThreads * kEach);
  std::map<std::uint32_t, std::uintptr_t> next;
  for (const auto& [message, wParam] : recorder.received) {
    EXPECT_EQ(wParam, next[message]++) << "message " << message;
  }
  for (const auto& [message, count] : next) EXPECT_EQ(count, kEach);
  sim.setWindowProcedure(nullptr);
}

TEST(SimDesktop, AHandlerMayPostAndItsPostArrivesInTheSameDelivery) {
  struct Chain final : WindowProcedure {
    explicit Chain(SimDesktop& s) : sim(s) {}
    std::optional<std::intptr_t> windowProc(std::uint32_t, std::uintptr_t wParam, std::intptr_t) override {
      seen.push_back(wParam);
      if (wParam < 3) sim.postMessage(kWorkDone, wParam + 1, 0);
      return 0;
    }
    SimDesktop& sim;
    std::vector<std::uintptr_t> seen;
  };
  SimDesktop sim;
  Chain chain(sim);
  sim.setWindowProcedure(&chain);
  sim.postMessage(kWorkDone, 0, 0);
  sim.deliverPosted();
  EXPECT_EQ(chain.seen, (std::vector<std::uintptr_t>{0, 1, 2, 3}));
  sim.setWindowProcedure(nullptr);
}

}  // namespace
}  // namespace nimbet
