// Playback: which action starts, how frames step with the clock, and what
// the tick hands on.

#include <gtest/gtest.h>

#include <cmath>

#include "support/pet_window_rig.h"

namespace nimbet {
namespace {

constexpr std::int64_t ms = kMillisecond;

std::vector<RigAction> playbackPet() {
  return {
      {"idle", 8, 8, true},
      {"walk", 4, 10, true},
      {"sleep", 2, 2, true},
      {"react", 6, 12},
      {"pickup", 4, 10, false, true},
      {"loop10", 10, 10, true},
      {"hold10", 10, 10, false, true},
  };
}

TEST(Play, GatingAndRestartRules) {
  struct Case {
    const char* what;
    const char* current;      // action playing before (started forced)
    bool holding;             // the current action is frozen on its last frame
    bool coolingDown;         // the cool-down after idle has not run out
    const char* name;
    bool force;
    bool started;
    const char* after;        // currentAction afterwards
  };
  const Case cases[] = {
      {"missing action falls back to idle", "react", false, false, "dance", false, false, "idle"},
      {"missing action while idle", "idle", false, false, "dance", true, false, "idle"},
      {"hold-last-frame action needs force", "idle", false, false, "pickup", false, false, "idle"},
      {"hold-last-frame action with force", "idle", false, false, "pickup", true, true, "pickup"},
      {"an action does not restart itself", "react", false, false, "react", true, false, "react"},
      {"a frozen action restarts when forced", "pickup", true, false, "pickup", true, true, "pickup"},
      {"a frozen action needs force to restart", "pickup", true, false, "pickup", false, false, "pickup"},
      {"idle always restarts", "idle", false, false, "idle", false, true, "idle"},
      {"autonomous start needs idle", "walk", false, false, "sleep", false, false, "walk"},
      {"forced start interrupts", "walk", false, false, "sleep", true, true, "sleep"},
      {"autonomous start waits for the cool-down", "idle", false, true, "react", false, false, "idle"},
      {"forced start ignores the cool-down", "idle", false, true, "react", true, true, "react"},
      {"autonomous start after the cool-down", "idle", false, false, "react", false, true, "react"},
      {"idle from another action", "sleep", false, true, "idle", false, true, "idle"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PetWindowRig rig(playbackPet());
    Playback& playback = rig.playback();
    if (c.coolingDown) {
      // Coming back to idle from another action starts the cool-down.
      ASSERT_TRUE(playback.play("react", true));
      ASSERT_TRUE(playback.play("idle"));
      ASSERT_GT(playback.nextAutomaticActionAllowedAt(), playback.now());
    }
    if (std::string_view(c.current) != "idle") {
      ASSERT_TRUE(playback.play(c.current, true));
    }
    if (c.holding) {
      rig.sim.advanceMs(1000);  // 4 frames at 10 fps, then frozen
      playback.tick();
      ASSERT_TRUE(playback.holdingLastFrame());
    }
    EXPECT_EQ(playback.play(c.name, c.force), c.started);
    EXPECT_EQ(playback.currentAction(), c.after);
  }
}

TEST(Play, StartResetsTheFrameAndDraws) {
  PetWindowRig rig(playbackPet());
  Playback& playback = rig.playback();
  ASSERT_TRUE(playback.play("pickup", true));
  rig.sim.advanceMs(1000);
  playback.tick();
  ASSERT_TRUE(playback.holdingLastFrame());
  playback.endActionAt(playback.now() + kSecond);
  ASSERT_TRUE(playback.play("react", true));
  EXPECT_EQ(playback.frameIndex(), 0u);
  EXPECT_FALSE(playback.holdingLastFrame());
  EXPECT_EQ(playback.actionEndsAt(), 0);
  EXPECT_EQ(playback.nextFrameAt(), playback.now() + 83'333'333);  // 1e9 / 12, truncated
  EXPECT_EQ(rig.lastPushed(), rig.frame("react", 0));
}

TEST(Play, MissingIdleDoesNothing) {
  PetWindowRig rig(playbackPet());
  // A set without idle, which a manifest cannot declare but playback must
  // survive.
  AnimationSet set = rig.load(rig.dir.path());
  set.sequences.erase("idle");
  RandomEngine random(1);
  Playback playback(rig.sim, rig.sim, random, std::move(set));
  playback.play("react", true);
  const std::size_t pushed = rig.sim.pushedFrames.size();
  EXPECT_FALSE(playback.play("idle"));
  EXPECT_FALSE(playback.play("dance"));
  EXPECT_EQ(playback.currentAction(), "react");
  EXPECT_EQ(rig.sim.pushedFrames.size(), pushed);
}

TEST(Play, ForcedIdleStartsAQuarterInAndHoldsOffTheGaze) {
  struct Case {
    int frames;
    double fps;
    std::size_t startFrame;
    std::int64_t suppression;
  };
  const Case cases[] = {
      {8, 8, 2, 1000 * ms},  // one pass of 8 frames at 8 fps
      {3, 10, 0, 500 * ms},  // a short idle still holds the gaze off for half a second
  };
  for (const Case& c : cases) {
    PetWindowRig rig({{"idle", c.frames, c.fps, true}, {"react", 2, 10}});
    Playback& playback = rig.playback();
    playback.play("react", true);
    ASSERT_TRUE(playback.play("idle", true));
    EXPECT_EQ(playback.frameIndex(), c.startFrame);
    EXPECT_EQ(playback.gazeOverrideSuppressedUntil(), playback.now() + c.suppression);
    // Any other action lifts the suppression; idle without force keeps it.
    const TimePoint until = playback.gazeOverrideSuppressedUntil();
    playback.play("idle");
    EXPECT_EQ(playback.gazeOverrideSuppressedUntil(), until);
    playback.play("react", true);
    EXPECT_EQ(playback.gazeOverrideSuppressedUntil(), 0);
  }
}

TEST(Play, CoolDownAfterReturningToIdleIsOneToThreeSeconds) {
  PetWindowRig rig(playbackPet());
  Playback& playback = rig.playback();
  std::int64_t shortest = 10 * kSecond, longest = 0;
  for (int i = 0; i < 400; ++i) {
    playback.play("react", true);
    ASSERT_TRUE(playback.play("idle"));
    const std::int64_t coolDown = playback.nextAutomaticActionAllowedAt() - playback.now();
    EXPECT_EQ(coolDown % ms, 0);
    shortest = std::min(shortest, coolDown);
    longest = std::max(longest, coolDown);
    // Refused until the cool-down is over, allowed from then on.
    rig.sim.advance(coolDown - 1);
    EXPECT_FALSE(playback.play("react"));
    rig.sim.advance(1);
    EXPECT_TRUE(playback.play("react"));
  }
  EXPECT_GE(shortest, 1000 * ms);
  EXPECT_LE(longest, 3000 * ms);
  // 400 uniform draws from 2001 values reach both ends' neighbourhoods.
  EXPECT_LT(shortest, 1100 * ms);
  EXPECT_GT(longest, 2900 * ms);
}

TEST(AdvanceFrame, CatchesUpFramesALateTimerSkipped) {
  PetWindowRig rig(playbackPet());
  Playback& playback = rig.playback();
  ASSERT_TRUE(playback.play("loop10", true));
  const TimePoint start = playback.now();
  rig.sim.advance(100 * ms);
  playback.tick();
  EXPECT_EQ(playback.frameIndex(), 1u);
  EXPECT_EQ(playback.nextFrameAt(), start + 200 * ms);
  // 250 ms late on a 10 fps loop: 250 / 100 + 1 = 3 frames at once.
  rig.sim.advance(350 * ms);
  playback.tick();
  EXPECT_EQ(playback.frameIndex(), 4u);
  EXPECT_EQ(playback.nextFrameAt(), start + 500 * ms);
  EXPECT_EQ(rig.lastPushed(), rig.frame("loop10", 4));
  // Past the end a loop wraps around.
  rig.sim.advance(650 * ms);  // 600 ms late: 7 steps
  playback.tick();
  EXPECT_EQ(playback.frameIndex(), (4u + 7u) % 10u);
  EXPECT_EQ(playback.nextFrameAt(), start + 1200 * ms);
}

TEST(AdvanceFrame, HoldsTheLastFrameWithOneDiagnostic) {
  PetWindowRig rig(playbackPet());
  Playback& playback = rig.playback();
  rig.sim.setTimer(1, 16);
  ASSERT_TRUE(playback.play("hold10", true));
  testing::internal::CaptureStderr();
  rig.sim.advanceMs(915);  // the tick at 912 ms shows frame 9, due at 900 ms
  EXPECT_EQ(playback.frameIndex(), 9u);
  EXPECT_FALSE(playback.holdingLastFrame());
  EXPECT_EQ(rig.lastPushed(), rig.frame("hold10", 9));
  rig.sim.advanceMs(100);
  EXPECT_TRUE(playback.holdingLastFrame());
  const std::size_t pushed = rig.sim.pushedFrames.size();
  rig.sim.advanceMs(5000);
  const std::string diag = testing::internal::GetCapturedStderr();
  EXPECT_EQ(diag, "[pet] 动作 hold10 停在末帧定格，等待用户交互\n");
  EXPECT_EQ(playback.currentAction(), "hold10");
  EXPECT_EQ(playback.frameIndex(), 9u);
  EXPECT_EQ(rig.sim.pushedFrames.size(), pushed);  // a held frame is not pushed again
  // A forced restart leaves the pose.
  EXPECT_TRUE(playback.play("hold10", true));
  EXPECT_EQ(playback.frameIndex(), 0u);
}

TEST(AdvanceFrame, APlainActionReturnsToIdleAfterItsLastFrame) {
  PetWindowRig rig(playbackPet());
  Playback& playback = rig.playback();
  rig.sim.setTimer(1, 16);
  ASSERT_TRUE(playback.play("react", true));  // 6 frames at 12 fps: 0.5 s
  rig.sim.advanceMs(490);
  EXPECT_EQ(playback.currentAction(), "react");
  rig.sim.advanceMs(30);
  EXPECT_EQ(playback.currentAction(), "idle");
  EXPECT_EQ(rig.lastPushed(), rig.frame("idle", 0));
  EXPECT_GT(playback.nextAutomaticActionAllowedAt(), playback.now());
}

TEST(Tick, TimedActionsEndAtTheirDeadline) {
  PetWindowRig rig(playbackPet());
  Playback& playback = rig.playback();
  rig.sim.setTimer(1, 16);
  ASSERT_TRUE(playback.play("sleep", true));
  playback.endActionAt(playback.now() + 1000 * ms);
  rig.sim.advanceMs(990);
  EXPECT_EQ(playback.currentAction(), "sleep");
  rig.sim.advanceMs(20);
  EXPECT_EQ(playback.currentAction(), "idle");
  EXPECT_EQ(playback.actionEndsAt(), 0);
}

// The elapsed time a tick hands on shows in the walk: 84 px per second.
TEST(Tick, ElapsedTimeIsClamped) {
  struct Case {
    const char* what;
    std::int64_t gap;  // since the previous tick; 0 = first tick
    std::int64_t elapsed;
  };
  const Case cases[] = {
      {"first tick", 0, 16'666'666},
      {"a regular tick", 16 * ms, 16 * ms},
      {"a pause of 5 s", 5000 * ms, 100'000'000},
      {"two ticks 1 ms apart", 1 * ms, 4'166'666},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PetWindowRig rig(playbackPet());
    PetWindow& petWindow = *rig.petWindow;
    petWindow.walk().beginWalk(true);
    ASSERT_TRUE(petWindow.walk().walking());
    if (c.gap != 0) {
      petWindow.tick();
      rig.sim.advance(c.gap);
    }
    const double before = petWindow.walk().positionX();
    petWindow.tick();
    EXPECT_NEAR(std::fabs(petWindow.walk().positionX() - before), 84.0 * static_cast<double>(c.elapsed) / 1e9, 1e-9);
    EXPECT_EQ(petWindow.playback().lastTickAt(), petWindow.playback().now());
  }
}

TEST(Render, MirroredFramesOnlyWhereTheyExist) {
  PetWindowRig rig(playbackPet());
  Playback& playback = rig.playback();
  ASSERT_TRUE(playback.play("walk", true));
  playback.setMirrored(true);
  playback.render();
  EXPECT_EQ(rig.lastPushed(), rig.frame("walk", 0, true));
  // An action without mirrored frames draws its own frames, mirrored or not.
  ASSERT_TRUE(playback.play("react", true));
  playback.setMirrored(true);
  rig.sim.advanceMs(90);  // 12 fps: frame 1
  playback.tick();
  EXPECT_EQ(rig.lastPushed(), rig.frame("react", 1));
  // The window gets the pet's size with every frame.
  EXPECT_EQ(rig.sim.window.width(), 100);
  EXPECT_EQ(rig.sim.window.height(), 80);
}

TEST(Render, SkipsAnUnchangedBitmap) {
  PetWindowRig rig(playbackPet());
  const std::size_t pushed = rig.sim.pushedFrames.size();
  rig.playback().render();
  rig.playback().render();
  EXPECT_EQ(rig.sim.pushedFrames.size(), pushed);
}

}  // namespace
}  // namespace nimbet
