// A pet over its memory budget: which frames stay resident, that frames made
// again are the very bitmaps the load would have kept, that the load fails
// exactly as an unbounded one, and that playback readies the coming frame.

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <tuple>

#include "anim/animation_set.h"
#include "anim/playback.h"
#include "platform/sim/sim_desktop.h"
#include "support/pet_fixture.h"

namespace nimbet {
namespace {

// 10 x 8 frames at 0.85 become 9 x 7 bitmaps.
constexpr std::int64_t kFrameBytes = 9 * 7 * 4;

// Noise with every alpha, so that a rebuild that differed anywhere would show.
imagekit::Rgba8 noise(unsigned seed) {
  std::mt19937 gen(seed);
  imagekit::Rgba8 img(10, 8);
  for (std::uint8_t& b : img.px) b = static_cast<std::uint8_t>(gen());
  return img;
}

class BoundedFramesTest : public testing::Test {
 protected:
  void SetUp() override {
    const char* names[] = {"i0.png", "i1.webp", "r0.png", "r1.png", "w0.png", "w1.webp", "w2.png"};
    unsigned seed = 1;
    for (const char* n : names) {
      const std::string name = n;
      dir.write(name, name.ends_with(".webp") ? imagekit::encodeWebpLossless(noise(seed++))
                                              : imagekit::encodePng(noise(seed++)));
    }
    writeManifest(dir, {{"idle", {"i0.png", "i1.webp"}, 4, true},
                        {"react", {"r0.png", "i0.png", "r1.png"}, 8},
                        {"walk", {"w0.png", "w1.webp", "w2.png", "i1.webp"}, 10, true}});
  }

  Result<AnimationSet> load(SimDesktop& desktop, std::int64_t budget) {
    FrameLimits limits;
    limits.residentBytes = budget;
    testing::internal::CaptureStderr();
    Result<AnimationSet> r = loadAnimations(desktop, dir.path(), 0.85, limits);
    diag = testing::internal::GetCapturedStderr();
    return r;
  }

  // Every frame of every list as the load that keeps all bitmaps makes it.
  std::map<std::tuple<std::string, bool, std::size_t>, std::vector<std::uint8_t>> everyFrame() {
    Result<AnimationSet> full = load(fullSim, 1 << 30);
    EXPECT_TRUE(full.ok());
    EXPECT_EQ(full->cache(), nullptr);
    std::map<std::tuple<std::string, bool, std::size_t>, std::vector<std::uint8_t>> out;
    for (const auto& [name, anim] : full->sequences) {
      for (std::size_t i = 0; i < anim.frames.size(); ++i) {
        out[{name, false, i}] = fullSim.bitmaps.at(anim.frames[i]).pixels;
      }
      for (std::size_t i = 0; i < anim.mirrored.size(); ++i) {
        out[{name, true, i}] = fullSim.bitmaps.at(anim.mirrored[i]).pixels;
      }
    }
    return out;
  }

  TempDir dir;
  SimDesktop sim;
  SimDesktop fullSim;
  std::string diag;
};

TEST_F(BoundedFramesTest, KeepsIdleFirstAndMakesEveryOtherFrameBitIdentical) {
  const auto expected = everyFrame();
  // Eleven bitmaps in all (seven frames, four more mirrored for the walk);
  // room for four.
  const std::int64_t budget = 4 * kFrameBytes;
  Result<AnimationSet> set = load(sim, budget);
  ASSERT_TRUE(set.ok()) << diag;
  ASSERT_NE(set->cache(), nullptr);
  EXPECT_EQ(set->width, 9);
  EXPECT_EQ(set->height, 7);
  // Idle's frames first (i1 is walked too: with its mirror), then the
  // others in the order they are first needed, as far as they fit.
  const FrameCache& cache = *set->cache();
  const loadedAnimation& idle = set->sequences.at("idle");
  const loadedAnimation& react = set->sequences.at("react");
  EXPECT_TRUE(cache.resident(idle.frames[0]));
  EXPECT_TRUE(cache.resident(idle.frames[1]));
  EXPECT_TRUE(cache.resident(react.frames[0]));
  EXPECT_FALSE(cache.resident(react.frames[2]));
  EXPECT_EQ(sim.bitmaps.size(), 4u);
  // Shared frames stay shared: one entry per distinct path.
  EXPECT_EQ(react.frames[1], idle.frames[0]);
  EXPECT_EQ(set->sequences.at("walk").frames[3], idle.frames[1]);

  for (const auto& [key, pixels] : expected) {
    const auto& [name, mirrored, index] = key;
    const loadedAnimation& anim = set->sequences.at(name);
    const BitmapHandle bitmap = set->bitmapFor((mirrored ? anim.mirrored : anim.frames).at(index));
    ASSERT_NE(bitmap, 0u);
    EXPECT_EQ(sim.bitmaps.at(bitmap).pixels, pixels) << name << (mirrored ? " mirrored " : " ") << index;
    EXPECT_LE(cache.residentBytes(), budget);
    EXPECT_LE(sim.bitmaps.size(), 4u);
  }
  EXPECT_GT(cache.rebuilds(), 0);

  set = Error::plain("dropped");
  EXPECT_TRUE(sim.bitmaps.empty());
  EXPECT_TRUE(sim.badDeletes.empty());
}

TEST_F(BoundedFramesTest, FailsExactlyAsAnUnboundedLoad) {
  struct Case {
    const char* what;
    std::string bytes;
    const char* diagnostic;
  };
  const Case cases[] = {
      {"damaged header", "\x89PNG\r\n\x1a\nnot a png", "[pet] 动画帧 PNG 头损坏：w2.png"},
      {"cut after the header", imagekit::encodePng(noise(9)).substr(0, 60), "[pet] 动画帧解码失败：w2.png"},
  };
  for (const Case& c : cases) {
    dir.write("w2.png", c.bytes);
    for (std::int64_t budget : {std::int64_t{1} << 30, kFrameBytes}) {
      Result<AnimationSet> set = load(sim, budget);
      ASSERT_FALSE(set.ok()) << c.what;
      EXPECT_EQ(set.error().text(), "缺少或损坏的动画帧: w2.png") << c.what;
      EXPECT_NE(diag.find(c.diagnostic), std::string::npos) << c.what << ": " << diag;
      EXPECT_TRUE(sim.bitmaps.empty()) << c.what;
    }
  }
}

TEST_F(BoundedFramesTest, FramesMadeBeforeTheSetTurnsOutBoundedLeaveOnlyTheChosenBitmaps) {
  // Until every header is in, the frames that fit so far may be made with
  // their bitmaps; here those are blink's, but idle's frame comes first when
  // the set turns out bounded, so one of blink's must go again. However the
  // threads meet, the load keeps exactly what the choice says.
  writeManifest(dir, {{"blink", {"r0.png", "r1.png", "w0.png"}, 8}, {"idle", {"i0.png"}, 4, true}});
  for (int round = 0; round < 20; ++round) {
    Result<AnimationSet> set = load(sim, 2 * kFrameBytes);
    ASSERT_TRUE(set.ok()) << diag;
    ASSERT_NE(set->cache(), nullptr);
    const FrameCache& cache = *set->cache();
    const loadedAnimation& blink = set->sequences.at("blink");
    EXPECT_TRUE(cache.resident(set->sequences.at("idle").frames[0]));
    EXPECT_TRUE(cache.resident(blink.frames[0]));
    EXPECT_FALSE(cache.resident(blink.frames[1]));
    EXPECT_FALSE(cache.resident(blink.frames[2]));
    EXPECT_EQ(cache.residentBytes(), 2 * kFrameBytes);
    EXPECT_EQ(sim.bitmaps.size(), 2u);
    set = Error::plain("dropped");
    EXPECT_TRUE(sim.bitmaps.empty());
    EXPECT_TRUE(sim.badDeletes.empty());
  }
}

TEST_F(BoundedFramesTest, PlaybackReadiesTheComingFrameWhileOneShows) {
  const auto expected = everyFrame();
  Result<AnimationSet> loaded = load(sim, 2 * kFrameBytes);
  ASSERT_TRUE(loaded.ok()) << diag;
  const FrameCache* cache = loaded->cache();  // stays with the set
  RandomEngine random(1);
  Playback playback(sim, sim, random, std::move(loaded.value()));
  const auto& walk = playback.sequences().at("walk");
  ASSERT_TRUE(playback.play("walk", true));
  playback.setMirrored(true);
  playback.render();
  ASSERT_FALSE(sim.pushedFrames.empty());
  EXPECT_EQ(sim.bitmaps.at(sim.pushedFrames.back()).pixels, expected.at({"walk", true, 0}));

  // Showing each following frame finds it made: the one rebuild per step is
  // the frame after it.
  for (std::size_t step = 1; step <= 4; ++step) {
    const std::int64_t rebuilds = cache->rebuilds();
    sim.advanceMs(100);  // 10 fps
    playback.tick();
    playback.render();
    const std::size_t index = step % walk.frames.size();
    EXPECT_EQ(playback.frameIndex(), index);
    EXPECT_LE(cache->rebuilds(), rebuilds + 1);
    EXPECT_TRUE(cache->resident(walk.mirrored[(index + 1) % walk.mirrored.size()]));
    EXPECT_EQ(sim.bitmaps.at(sim.pushedFrames.back()).pixels, expected.at({"walk", true, index})) << step;
  }
}

TEST_F(BoundedFramesTest, AFrameThatCannotBeMadeKeepsThePictureAndIsReportedOnce) {
  const auto expected = everyFrame();
  Result<AnimationSet> loaded = load(sim, 2 * kFrameBytes);
  ASSERT_TRUE(loaded.ok()) << diag;
  RandomEngine random(1);
  Playback playback(sim, sim, random, std::move(loaded.value()));
  auto step = [&] {
    sim.advanceMs(125);  // 8 fps
    playback.tick();
    playback.render();
  };
  ASSERT_TRUE(playback.play("react", true));
  playback.render();
  EXPECT_EQ(sim.bitmaps.at(sim.pushedFrames.back()).pixels, expected.at({"react", false, 0}));

  // No bitmap can be made from now on: i0, readied while r0 showed, still
  // shows; r1 fails when readied and again at its turn, reported once, and
  // the window keeps i0.
  sim.failBitmaps(1000);
  testing::internal::CaptureStderr();
  step();
  EXPECT_EQ(sim.bitmaps.at(sim.pushedFrames.back()).pixels, expected.at({"react", false, 1}));
  const std::size_t pushed = sim.pushedFrames.size();
  step();
  const std::string failures = testing::internal::GetCapturedStderr();
  EXPECT_EQ(playback.frameIndex(), 2u);
  EXPECT_EQ(sim.pushedFrames.size(), pushed);
  const std::string line = "[pet] 动画帧无法重建：r1.png";
  EXPECT_NE(failures.find(line), std::string::npos) << failures;
  EXPECT_EQ(failures.find(line), failures.rfind(line)) << failures;

  // Once bitmaps can be made again, the frame shows as it should.
  sim.failBitmaps(0);
  ASSERT_TRUE(playback.play("walk", true));
  ASSERT_TRUE(playback.play("react", true));
  step();
  step();
  EXPECT_EQ(sim.bitmaps.at(sim.pushedFrames.back()).pixels, expected.at({"react", false, 2}));
}

}  // namespace
}  // namespace nimbet
