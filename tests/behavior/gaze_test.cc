// Gaze tracking: validating the block, choosing the direction, moving the
// gaze frame around the ring and when it is shown.

#include "behavior/gaze.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "support/pet_window_rig.h"

namespace nimbet {
namespace {

// Frames 0 to 7 go clockwise from "n"; this is the default direction_frames for every test here.
constexpr const char* kAllDirections = R"("n":0,"ne":1,"e":2,"se":3,"s":4,"sw":5,"w":6,"nw":7)";

// Wraps the fields in the gaze_tracking object that the rig appends to the manifest.
std::string gazeBlock(const std::string& fields) { return R"("gaze_tracking":{)" + fields + "}"; }

// The defaults make a valid block; `more` must start with a comma, since it is appended after the
// direction map.
std::string block(const std::string& anchor = R"({"x":0.5,"y":0.6})", const std::string& directions = kAllDirections,
                  const std::string& more = R"(,"dead_zone":0.09)", const std::string& action = "look") {
  return gazeBlock(R"("action":")" + action + R"(","anchor":)" + anchor + R"(,"direction_frames":{)" + directions +
                   "}" + more);
}

// The third field is frames per second (8 frames at 8 fps is one second); "look" carries the gaze
// and its frame count varies per test.
std::vector<RigAction> gazePet(int gazeFrames = 8) {
  return {{"idle", 8, 8, true}, {"look", gazeFrames, 1}, {"react", 6, 12}, {"walk", 4, 10, true}};
}

TEST(ResolveGaze, ValidationMessages) {
  struct Case {
    const char* what;
    std::string extra;
    std::string diagnostic;  // "" when valid
  };
  // Only the first missing direction in n, ne, e ... order is named, and anchors on the boundary,
  // such as (1, 1), are accepted; a frame index must lie in 0..frames-1, so 8 of 8 frames is out.
  const Case cases[] = {
      {"valid", block(), ""},
      {"anchor (1, 1) is inside", block(R"({"x":1,"y":1})"), ""},
      {"unknown carrying action", block(R"({"x":0.5,"y":0.6})", kAllDirections, "", "peek"),
       "[pet] 视线跟随禁用：找不到承载动作 peek\n"},
      {"anchor x just past 1", block(R"({"x":1.0001,"y":0.5})"), "[pet] 视线跟随禁用：锚点越界 x=1.0001 y=0.5\n"},
      {"anchor y below 0", block(R"({"x":0,"y":-0.25})"), "[pet] 视线跟随禁用：锚点越界 x=0 y=-0.25\n"},
      {"nw missing", block(R"({"x":0.5,"y":0.5})", R"("n":0,"ne":1,"e":2,"se":3,"s":4,"sw":5,"w":6)"),
       "[pet] 视线跟随禁用：direction_frames 缺少方向 nw\n"},
      {"n and nw missing", block(R"({"x":0.5,"y":0.5})", R"("ne":1,"e":2,"se":3,"s":4,"sw":5,"w":6,"x":0)"),
       "[pet] 视线跟随禁用：direction_frames 缺少方向 n\n"},
      {"index past the last frame", block(R"({"x":0.5,"y":0.5})", R"("n":0,"ne":1,"e":8,"se":3,"s":4,"sw":5,"w":6,"nw":7)"),
       "[pet] 视线跟随禁用：方向 e 的帧号 8 越界（共 8 帧）\n"},
      {"negative index", block(R"({"x":0.5,"y":0.5})", R"("n":-1,"ne":1,"e":2,"se":3,"s":4,"sw":5,"w":6,"nw":7)"),
       "[pet] 视线跟随禁用：方向 n 的帧号 -1 越界（共 8 帧）\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PetWindowRig rig(gazePet(), RigOptions{.manifestExtra = c.extra});
    testing::internal::CaptureStderr();
    std::optional<gazeTrackingSpec> declared = resolveGazeTracking(rig.dir.path(), rig.playback().sequences());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.diagnostic);
    // A spec comes back exactly when nothing was printed, so every refusal is also explained.
    EXPECT_EQ(declared.has_value(), c.diagnostic.empty());
  }
}

// A manifest without the block is silent; a missing directory may print about the manifest, but
// nothing about gaze.
TEST(ResolveGaze, NoBlockOrNoManifestMeansNoGazeQuietly) {
  PetWindowRig rig(gazePet());
  testing::internal::CaptureStderr();
  EXPECT_FALSE(resolveGazeTracking(rig.dir.path(), rig.playback().sequences()));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(rig.petWindow->gaze().gazeTracking());
  testing::internal::CaptureStderr();
  EXPECT_FALSE(resolveGazeTracking(rig.dir.sub("nowhere"), rig.playback().sequences()));
  EXPECT_EQ(testing::internal::GetCapturedStderr().find("视线跟随"), std::string::npos);
}

TEST(ResolveGaze, DeadZoneDefault) {
  struct Case {
    const char* more;
    double deadZone;
  };
  // Zero or negative dead zones fall back to 0.09, as an absent one does, while positive values
  // are stored unchanged; the 0.4 clamp in DeadZoneRadius applies only when the radius is used.
  const Case cases[] = {{"", 0.09}, {R"(,"dead_zone":0)", 0.09}, {R"(,"dead_zone":-1)", 0.09},
                        {R"(,"dead_zone":0.5)", 0.5}, {R"(,"dead_zone":0.01)", 0.01}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.more);
    PetWindowRig rig(gazePet(), RigOptions{.manifestExtra = block(R"({"x":0.5,"y":0.6})", kAllDirections, c.more)});
    ASSERT_TRUE(rig.petWindow->gaze().gazeTracking());
    EXPECT_EQ(rig.petWindow->gaze().gazeTracking()->DeadZone, c.deadZone);
    EXPECT_EQ(rig.petWindow->gaze().gazeTracking()->Action, "look");
  }
}

TEST(GazeDirection, Sectors) {
  struct Case {
    double dx, dy;
    const char* direction;
  };
  // These angles lie just inside 22.5 degrees of an axis, so each direction owns a 45 degree
  // sector; (2, 12) is about 80.5 degrees, so "n", and (12, 5) is about 22.6 degrees, just into
  // "ne". Positive dy points north.
  const double s = std::sin(std::numbers::pi / 8 * 0.999), c = std::cos(std::numbers::pi / 8 * 0.999);
  const Case cases[] = {
      {1, 0, "e"},   {1, 1, "ne"},  {0, 1, "n"},   {-1, 1, "nw"},  {-1, 0, "w"},   {-1, -1, "sw"},
      {0, -1, "s"},  {1, -1, "se"}, {-1, -0.0, "w"},  // -180°
      {c, s, "e"},   {c, -s, "e"},  {s, c, "n"},   {-s, c, "n"},   {2, 12, "n"},   {5, 12, "ne"},  {12, 5, "ne"},
      {-12, -5, "sw"}, {0, 0, "e"},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(gazeDirection(k.dx, k.dy), k.direction) << k.dx << ", " << k.dy;
  }
}

// The window is 200 x 160 at (1000, 600); the anchor (0.5, 0.6) is at (1100, 696).
struct GazeRig : PetWindowRig {
  explicit GazeRig(std::string more = R"(,"dead_zone":0.09)", std::string directions = kAllDirections, int frames = 8)
      : PetWindowRig(gazePet(frames), RigOptions{.frameWidth = 200, .frameHeight = 160,
                                           .manifestExtra = block(R"({"x":0.5,"y":0.6})", directions, more)}) {
    EXPECT_TRUE(petWindow->gaze().gazeTracking()) << loadDiagnostics;
  }
  // Screen y grows downward, so a positive dy moves the cursor above the anchor, toward "n".
  void pointAt(int dx, int dy) { sim.setCursor(Point{1100 + dx, 696 - dy}); }
};

TEST(GazeTracking, DeadZoneRadius) {
  struct Case {
    const char* more;
    int distance;
    bool engages;
  };
  // The radius is the dead zone times the frame width, and the distance must exceed it: with 0.09,
  // 18 px is 18 = 0.09 x 200 and stays off, 19 engages; 0.4 x 200 = 80 and 0.02 x 200 = 4 behave
  // the same way.
  const Case cases[] = {
      {R"(,"dead_zone":0.09)", 18, false}, {R"(,"dead_zone":0.09)", 19, true},  // 0.09 x 200
      {R"(,"dead_zone":0.5)", 80, false},  {R"(,"dead_zone":0.5)", 81, true},   // clamped to 0.4
      {R"(,"dead_zone":0.01)", 4, false},  {R"(,"dead_zone":0.01)", 5, true},   // raised to 0.02
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.more << " at " << c.distance);
    GazeRig rig(c.more);
    rig.pointAt(0, c.distance);  // straight above the anchor
    rig.petWindow->tick();
    EXPECT_EQ(rig.petWindow->gaze().gazeFrameActive(), c.engages);
    if (c.engages) {
      EXPECT_EQ(rig.petWindow->gaze().gazeFramePosition(), 0);  // "n" is frame 0
      EXPECT_EQ(rig.lastPushed(), rig.frame("look", 0));
    } else {
      EXPECT_EQ(rig.lastPushed(), rig.frame("idle", 0));
    }
  }
}

// On first engagement the position jumps straight to the target frame, with no easing.
TEST(GazeTracking, FirstEngagementJumpsAndInvertYFlips) {
  GazeRig rig;
  rig.pointAt(300, 0);  // east
  rig.petWindow->tick();
  EXPECT_EQ(rig.petWindow->gaze().gazeFramePosition(), 2);
  EXPECT_EQ(rig.lastPushed(), rig.frame("look", 2));
  GazeRig inverted(R"(,"invert_y":true)");
  inverted.pointAt(0, 300);  // above the anchor, seen as "s"
  inverted.petWindow->tick();
  EXPECT_EQ(inverted.petWindow->gaze().gazeFramePosition(), 4);
  GazeRig invertedX(R"(,"invert_x":true)");
  // The 10 px upward offset is under 2 degrees, well inside "e"; invert_x mirrors it to "w", frame
  // 6.
  invertedX.pointAt(300, 10);  // east, seen as "w"
  invertedX.petWindow->tick();
  EXPECT_EQ(invertedX.petWindow->gaze().gazeFramePosition(), 6);
}

TEST(MoveGazeFrame, StepSizesAndTheShortWayRound) {
  struct Case {
    const char* what;
    int frames;
    double position, target;
    std::int64_t elapsed;
    double after;
  };
  // One 60 fps tick moves 4 % of the way round the shorter side of the ring, at least 0.08 and at
  // most 0.75 frames, and lands on the target when closer than a step: 15 to 1 on 16 frames is 2
  // forward, so 0.08 (minimum) gives 15.08. Steps scale with elapsed time, so 100 ms, six ticks,
  // allows 6 x 0.75 = 4.5.
  const Case cases[] = {
      {"5 frames away: 4 % of the way", 16, 0, 5, 16'666'666, 0.04 * 5},
      {"1 frame away: the minimum step", 16, 0, 1, 16'666'666, 0.08},
      {"7 frames away on a long ring: 4 %", 100, 0, 7, 16'666'666, 0.28},
      {"far away: at most 0.75 frames", 100, 0, 40, 16'666'666, 0.75},
      {"forward through 0", 16, 15, 1, 16'666'666, 15.08},
      {"backward through 0", 16, 1, 15, 16'666'666, 0.92},
      {"within one step: lands on the target", 16, 2.95, 3, 16'666'666, 3},
      {"a 100 ms tick stands for 6 frames", 100, 0, 40, 100'000'000, 4.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PetWindowRig rig({{"idle", 2, 8, true}, {"look", c.frames, 1}});
    // The first call on a fresh tracker lands on the given position; only the second call
    // exercises stepping.
    GazeTracker& gaze = rig.petWindow->gaze();
    const loadedAnimation& look = rig.playback().sequences().at("look");
    gaze.moveGazeFrame(look, 16'666'666, c.position);  // the first engagement lands on the position
    ASSERT_NEAR(gaze.gazeFramePosition(), c.position, 1e-12);
    gaze.moveGazeFrame(look, c.elapsed, c.target);
    EXPECT_NEAR(gaze.gazeFramePosition(), c.after, 1e-6);
  }
}

TEST(MoveGazeFrame, NothingToDoOnTheTarget) {
  GazeRig rig;
  GazeTracker& gaze = rig.petWindow->gaze();
  const loadedAnimation& look = rig.playback().sequences().at("look");
  // 2.995 sits 0.005 from frame 3, which counts as already there: neither the position nor the
  // drawn frame changes.
  gaze.moveGazeFrame(look, 16'666'666, 2.995);
  const double before = gaze.gazeFramePosition();
  ASSERT_NEAR(before, 2.995, 1e-12);
  const std::size_t pushed = rig.sim.pushedFrames.size();
  gaze.moveGazeFrame(look, 16'666'666, 3);
  EXPECT_EQ(gaze.gazeFramePosition(), before);
  EXPECT_EQ(rig.sim.pushedFrames.size(), pushed);
}

TEST(GazeTracking, TheShownFrameRoundsOntoTheRing) {
  struct Case {
    double position;
    std::size_t frame;
  };
  // Positions wrap onto the 8-frame ring and then round to the nearest frame: -0.4 becomes 7.6,
  // rounds to 8 and wraps to 0; -0.6 becomes 7.4, so 7; 2.5 rounds up to 3.
  const Case cases[] = {{-0.4, 0}, {-0.6, 7}, {2.5, 3}, {7.6, 0}, {3.49, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.position);
    GazeRig rig;
    // The first engagement lands on the position (wrapped onto the ring) and draws.
    rig.petWindow->gaze().moveGazeFrame(rig.playback().sequences().at("look"), 16'666'666, c.position);
    EXPECT_EQ(rig.lastPushed(), rig.frame("look", c.frame));
  }
}

TEST(GazeTracking, ForcedIdleHoldsTheGazeOff) {
  GazeRig rig;
  PetWindow& petWindow = *rig.petWindow;
  // Timer 1 drives the animation tick every 16 ms.
  rig.sim.setTimer(1, 16);
  rig.pointAt(300, 0);
  rig.sim.advanceMs(20);
  ASSERT_EQ(rig.lastPushed(), rig.frame("look", 2));
  petWindow.playMenuAction("idle");  // 8 frames at 8 fps: one second
  EXPECT_EQ(rig.lastPushed(), rig.frame("idle", 2));
  rig.pointAt(-300, 0);  // west: the gaze does not follow while suppressed
  rig.sim.advanceMs(990);
  EXPECT_EQ(petWindow.gaze().gazeFramePosition(), 2);
  EXPECT_EQ(rig.lastPushed(), rig.frame("idle", 1));  // the idle animation ran on, wrapping
  // After about 1020 ms the forced idle is over and the gaze moves toward the west again, drawing
  // the look frame its position rounds to.
  rig.sim.advanceMs(30);
  EXPECT_NE(petWindow.gaze().gazeFramePosition(), 2);
  // lround then modulo 8 maps the fractional position onto the shown frame.
  EXPECT_EQ(rig.sim.pushedFrames.back(), rig.frame("look", static_cast<std::size_t>(std::lround(petWindow.gaze().gazeFramePosition())) % 8));
}

TEST(GazeTracking, OtherActionsShowTheirOwnFramesAndIdleBringsTheGazeBack) {
  GazeRig rig;
  PetWindow& petWindow = *rig.petWindow;
  rig.sim.setTimer(1, 16);
  rig.pointAt(300, 0);
  rig.sim.advanceMs(20);
  ASSERT_TRUE(petWindow.gaze().gazeFrameActive());
  // react has 6 frames at 12 fps, so it ends after 500 ms; until then the gaze position stays
  // frozen.
  petWindow.play("react", true);
  EXPECT_EQ(rig.lastPushed(), rig.frame("react", 0));
  rig.pointAt(-300, 0);
  rig.sim.advanceMs(300);
  EXPECT_EQ(petWindow.gaze().gazeFramePosition(), 2);  // paused while reacting
  rig.pointAt(300, 0);
  rig.sim.advanceMs(300);  // react ends: the gaze frame returns at once
  EXPECT_EQ(petWindow.playback().currentAction(), "idle");
  // The cursor is back east, so the target equals the frozen position and look frame 2 returns on
  // the first idle tick.
  EXPECT_EQ(rig.lastPushed(), rig.frame("look", 2));
}

TEST(GazeTracking, DirectionsMapToTheirFrames) {
  // 16 gaze frames, directions spread over them: "w" is frame 8, "s" 12.
  GazeRig rig(R"(,"dead_zone":0.09)", R"("n":4,"ne":2,"e":0,"se":14,"s":12,"sw":10,"w":8,"nw":6)", 16);
  // The 1 px upward offset keeps the cursor in "w", so the first engagement jumps to frame 8.
  rig.pointAt(-300, 1);
  rig.petWindow->tick();
  EXPECT_EQ(rig.petWindow->gaze().gazeFramePosition(), 8);
  rig.pointAt(0, -300);
  // Advancing exactly one 60 fps tick makes this tick a single 4 % step: 0.04 x 4 = 0.16.
  rig.sim.advance(16'666'666);
  rig.petWindow->tick();
  EXPECT_NEAR(rig.petWindow->gaze().gazeFramePosition(), 8.16, 1e-6);  // 4 % of 4 frames, toward 12
}

}  // namespace
}  // namespace nimbet
