/*
 * Tests loadAnimations, which reads a manifest's actions from a directory and turns their frame
 * files into bitmaps on a simulated desktop. The tests cover scaling, sharing and mirroring of
 * bitmaps, limits on frame size and decoded pixels, and how a failed load is reported. Each test
 * writes frame files and a manifest into its TempDir and calls the fixture's load, which puts all
 * stderr output into diag. The test then checks the Result, the diagnostics and the SimDesktop's
 * bitmap tables. Many failing cases expect sim.bitmaps to be empty afterwards, so a failed load
 * must delete every bitmap it had already made.
 */
#include "anim/animation_set.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>

#include "platform/sim/sim_desktop.h"
#include "support/bad_frames.h"
#include "support/pet_fixture.h"

namespace nimbet {
namespace {

using imagekit::encodePng;

class AnimationSetTest : public testing::Test {
 protected:
  // Stderr capture starts before loadAnimations and ends right after it, whatever the result, so
  // diag holds only this call's output and nothing spills into the next load. Callers pass no
  // FrameLimits to get the default-constructed limits.
  Result<AnimationSet> load(double scale = 1.0, FrameLimits limits = {}) {
    testing::internal::CaptureStderr();
    Result<AnimationSet> r = loadAnimations(sim, dir.path(), scale, limits);
    diag = testing::internal::GetCapturedStderr();
    return r;
  }
  // gtest builds a new fixture for each test, so each test starts with an empty directory and an
  // empty simulated desktop.
  TempDir dir;
  SimDesktop sim;
  std::string diag;
};

// a.png is used three times across two actions but is decoded into one bitmap. Only walk has the
// mirror flag, so only walk gets mirrored bitmaps.
TEST_F(AnimationSetTest, SharesBitmapsAndMirrorsOnlyWalk) {
  dir.write("a.png", encodePng(solidImage(4, 4, 255, 0, 0)));
  dir.write("b.webp", imagekit::encodeWebpLossless(solidImage(4, 4, 0, 255, 0)));
  dir.write("c.webp", encodePng(solidImage(4, 4, 0, 0, 255)));  // a PNG by content
  writeManifest(dir, {{"idle", {"a.png", "b.webp", "a.png"}, 0.5},
                      {"walk", {"a.png", "c.webp"}, 8, true},
                      {"empty", {}}});
  // At 0.85, a 4 x 4 frame scales to 3.4 on each side, and the checks below expect that to become
  // 3.
  Result<AnimationSet> set = load(0.85);
  ASSERT_TRUE(set.ok()) << set.error().text() << diag;
  EXPECT_EQ(set->width, 3);
  EXPECT_EQ(set->height, 3);
  const loadedAnimation& idle = set->sequences.at("idle");
  const loadedAnimation& walk = set->sequences.at("walk");
  EXPECT_EQ(idle.fps, 1.0);  // below 1 counts as 1
  EXPECT_EQ(idle.frames[0], idle.frames[2]);
  EXPECT_EQ(walk.frames[0], idle.frames[0]);
  EXPECT_TRUE(idle.mirrored.empty());
  ASSERT_EQ(walk.mirrored.size(), 2u);
  EXPECT_NE(walk.mirrored[0], walk.frames[0]);
  EXPECT_FALSE(set->sequences.contains("empty"));
  EXPECT_EQ(sim.bitmaps.size(), 5u);  // a, b, c + mirrored a, c
  EXPECT_NE(diag.find("[pet] 动作 empty 没有帧，跳过\n"), std::string::npos);
  // Three actions are declared and the empty one is skipped, so two are loaded. The summary line
  // ends with the directory path.
  EXPECT_NE(diag.find("[pet] actions declared=3 loaded=2 | " + dir.path() + "\n"), std::string::npos);
  // The PNG named .webp decoded as PNG: its blue survives.
  EXPECT_EQ(sim.bitmaps.at(walk.frames[1]).pixels[0], 255);

  set = Error::plain("dropped");  // the set goes, and each distinct bitmap with it
  EXPECT_TRUE(sim.bitmaps.empty());
  EXPECT_TRUE(sim.badDeletes.empty());
  // Five deletions for five bitmaps: a.png's bitmap is shared by two actions but is deleted only
  // once.
  EXPECT_EQ(sim.deletedBitmaps.size(), 5u);
}

// 1024 on a side is accepted and 1025 is refused. One oversized frame fails the whole load, even
// though the other action's frame is sound.
TEST_F(AnimationSetTest, FrameSizeLimits) {
  dir.write("max.png", encodePng(solidImage(1024, 1024, 1, 2, 3)));
  writeManifest(dir, {{"idle", {"max.png"}}});
  Result<AnimationSet> ok = load();
  ASSERT_TRUE(ok.ok()) << diag;
  EXPECT_EQ(ok->width, 1024);
  // The first set is dropped before the second load, so its bitmaps do not affect the emptiness
  // check at the end.
  ok = Error::plain("dropped");
  EXPECT_TRUE(sim.bitmaps.empty());

  dir.write("wide.png", encodePng(solidImage(1025, 10, 1, 2, 3)));
  writeManifest(dir, {{"idle", {"max.png"}}, {"walk", {"wide.png"}}});
  Result<AnimationSet> bad = load();
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().text(), "缺少或损坏的动画帧: wide.png");
  EXPECT_NE(diag.find("[pet] 动画帧尺寸超限：wide.png（1025x10）\n"), std::string::npos) << diag;
  EXPECT_TRUE(sim.bitmaps.empty());  // the frames made before the failure are gone
  EXPECT_TRUE(sim.badDeletes.empty());
}

// The budget counts decoded pixels once per distinct path, not once per use in an action.
TEST_F(AnimationSetTest, PixelBudgetCountsDistinctPathsAndStopsAtTheCrossing) {
  for (const char* name : {"1.png", "2.png", "3.png"}) dir.write(name, encodePng(solidImage(10, 10, 9, 9, 9)));
  // There are five uses but only three paths. If every use counted, 1.png and 2.png alone would
  // reach 400 pixels and the failure would name 2.png instead of 3.png.
  writeManifest(dir, {{"idle", {"1.png", "1.png", "2.png", "2.png", "3.png"}}});
  FrameLimits limits;
  limits.maxDecodedPixels = 200;  // two distinct 10x10 frames fit, a third does not
  Result<AnimationSet> r = load(1.0, limits);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "缺少或损坏的动画帧: 3.png");
  EXPECT_NE(diag.find("[pet] 动画帧解码规模超限，停在：3.png\n"), std::string::npos) << diag;
  EXPECT_TRUE(sim.bitmaps.empty());
}

// Each case puts ok.png before the bad frame, so a failure must also delete the bitmap already
// made for ok.png. Only the start of each diagnostic is pinned, up to the cause in parentheses.
TEST_F(AnimationSetTest, BadFramesNameTheirCause) {
  struct Case {
    std::string frame;
    std::string diagnosticStart;
  };
  dir.write("text.png", "not an image");
  // These are the first 60 bytes of a real PNG. The test expects them to get past the header check
  // and fail only when decoded.
  dir.write("broken.png", encodePng(solidImage(8, 8, 1, 1, 1)).substr(0, 60));
  const Case cases[] = {
      {"../outside.png", "[pet] 动画帧路径越界：../outside.png（资源路径越界: ../outside.png）"},
      {"missing.png", "[pet] 动画帧打不开：missing.png（"},
      {"text.png", "[pet] 动画帧 PNG 头损坏：text.png（"},
      {"broken.png", "[pet] 动画帧解码失败：broken.png（"},
  };
  dir.write("ok.png", encodePng(solidImage(8, 8, 1, 1, 1)));
  for (const Case& c : cases) {
    writeManifest(dir, {{"idle", {"ok.png", c.frame}}});
    Result<AnimationSet> r = load();
    ASSERT_FALSE(r.ok()) << c.frame;
    EXPECT_EQ(r.error().text(), "缺少或损坏的动画帧: " + c.frame);
    EXPECT_NE(diag.find(c.diagnosticStart), std::string::npos) << diag;
    EXPECT_TRUE(sim.bitmaps.empty());
  }
}

// Every header the fixture supplies is expected to be reported as a damaged header, even though
// the file's extension is .img.
TEST_F(AnimationSetTest, HeadersTheDecoderRefusesFailTheLoad) {
  dir.write("ok.png", encodePng(solidImage(8, 8, 1, 1, 1)));
  writeManifest(dir, {{"idle", {"ok.png", "frame.img"}}});
  for (const fixture::BadFrame& f : fixture::framesWithRefusedHeaders()) {
    SCOPED_TRACE(f.what);
    dir.write("frame.img", f.bytes);
    Result<AnimationSet> r = load();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text(), "缺少或损坏的动画帧: frame.img");
    EXPECT_NE(diag.find("[pet] 动画帧 PNG 头损坏：frame.img（"), std::string::npos) << diag;
    EXPECT_TRUE(sim.bitmaps.empty());
  }
}

// The load must neither throw nor read the file. 5ull << 30 is 5368709120, the byte count the
// diagnostic prints.
TEST_F(AnimationSetTest, FrameFilesBeyondTheBoundFailUnreadAsUndecodable) {
  // A valid header before 5 GiB of nothing (sparse: it takes no disk). The
  // header passes; the file is refused for its size before it is read.
  dir.write("ok.png", encodePng(solidImage(8, 8, 1, 1, 1)));
  ASSERT_TRUE(fixture::writeSparseFile(dir.sub("huge.png"), fixture::pngWithIhdr({.width = 8, .height = 8}),
                                       5ull << 30));
  writeManifest(dir, {{"idle", {"ok.png", "huge.png"}}, {"walk", {"ok.png"}}});
  // The Result is held in an optional so that, if load throws inside EXPECT_NO_THROW, r stays
  // empty and the ASSERT below stops the test cleanly.
  std::optional<Result<AnimationSet>> r;
  EXPECT_NO_THROW(r.emplace(load()));
  ASSERT_TRUE(r.has_value());
  ASSERT_FALSE(r->ok());
  EXPECT_EQ(r->error().text(), "缺少或损坏的动画帧: huge.png");
  EXPECT_NE(diag.find("[pet] 动画帧解码失败：huge.png（image: file of 5368709120 bytes, a frame has at most 67108864）\n"),
            std::string::npos)
      << diag;
  EXPECT_TRUE(sim.bitmaps.empty());
  EXPECT_TRUE(sim.badDeletes.empty());
}

TEST_F(AnimationSetTest, AHeaderBehindALargeAlphaChunkIsReadToItsEnd) {
  // The uncompressed alpha plane puts the image data 16 KiB into the file.
  dir.write("alpha.webp", fixture::webpWithRawAlpha(128, 128, 51));
  writeManifest(dir, {{"idle", {"alpha.webp"}}});
  Result<AnimationSet> r = load();
  ASSERT_TRUE(r.ok()) << diag;
  EXPECT_EQ(r->width, 128);
  // Bitmaps are stored as BGRA, so index 3 is the alpha of the first pixel.
  EXPECT_EQ(sim.bitmaps.at(r->sequences.at("idle").frames[0]).pixels[3], 51);
}

TEST_F(AnimationSetTest, OnlyTheFirstFailingPathIsReported) {
  for (int i = 0; i < 12; ++i) dir.write(std::to_string(i) + ".png", encodePng(solidImage(6, 6, 5, 5, 5)));
  dir.write("broken.png", encodePng(solidImage(8, 8, 1, 1, 1)).substr(0, 60));  // fails when decoded
  std::vector<std::string> frames;
  for (int i = 0; i < 12; ++i) frames.push_back(std::to_string(i) + ".png");
  // broken.png becomes the sixth entry of idle, after 0.png to 4.png.
  frames.insert(frames.begin() + 5, "broken.png");
  writeManifest(dir, {{"a-empty", {}}, {"idle", frames}, {"walk", {"0.png", "missing.png"}}, {"z-empty", {}}});
  Result<AnimationSet> r = load();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "缺少或损坏的动画帧: broken.png");
  // The skipped action before it, then its one diagnostic; nothing about later paths.
  EXPECT_EQ(diag.rfind("[pet] 动作 a-empty 没有帧，跳过\n[pet] 动画帧解码失败：broken.png（", 0), 0u) << diag;
  EXPECT_EQ(diag.find("missing.png"), std::string::npos) << diag;
  EXPECT_EQ(diag.find("z-empty"), std::string::npos) << diag;
  EXPECT_TRUE(sim.bitmaps.empty());
  EXPECT_TRUE(sim.badDeletes.empty());
}

// All 20 ordered pairs of different problems are tried under each of the two budgets.
TEST_F(AnimationSetTest, TheFirstProblemInFrameOrderIsReportedWhicheverStepFindsIt) {
  // Problems found as a frame's file is read and checked (missing, damaged
  // header, a side too long, the pixel budget crossed) and one found only as
  // it is decoded (cut after its header), in either order among sound
  // frames: the earlier one is reported, alone, as if the frames were taken
  // one after the other. So too when not even one frame's bitmaps would fit
  // the memory budget.
  struct Problem {
    std::string frame;
    std::string bytes;  // none: the file is missing
    std::string diagnostic;
  };
  const Problem problems[] = {
      {"missing.png", "", "[pet] 动画帧打不开：missing.png（"},
      {"text.png", "not an image", "[pet] 动画帧 PNG 头损坏：text.png（"},
      {"wide.png", encodePng(solidImage(1025, 2, 1, 2, 3)), "[pet] 动画帧尺寸超限：wide.png（1025x2）\n"},
      {"large.png", encodePng(solidImage(32, 32, 1, 2, 3)), "[pet] 动画帧解码规模超限，停在：large.png\n"},
      {"cut.png", encodePng(solidImage(8, 8, 1, 1, 1)).substr(0, 60), "[pet] 动画帧解码失败：cut.png（"},
  };
  for (const Problem& p : problems) {
    if (!p.bytes.empty()) dir.write(p.frame, p.bytes);
  }
  for (int i = 0; i < 6; ++i) dir.write("ok" + std::to_string(i) + ".png", encodePng(solidImage(4, 4, 5, 5, 5)));
  FrameLimits limits;
  limits.maxDecodedPixels = 1000;  // only large.png (32 x 32) crosses it
  // Writing std::int64_t{1} makes both values in the braced list std::int64_t, so the loop
  // variable can deduce one type. The first pass keeps the default residentBytes.
  for (std::int64_t budget : {limits.residentBytes, std::int64_t{1}}) {
    limits.residentBytes = budget;
    for (const Problem& first : problems) {
      for (const Problem& second : problems) {
        // A pair of one problem with itself would not test ordering, so it is skipped.
        if (&first == &second) continue;
        SCOPED_TRACE(first.frame + " before " + second.frame + ", budget " + std::to_string(budget));
        writeManifest(dir, {{"idle", {"ok0.png", "ok1.png", first.frame, "ok2.png", "ok3.png", second.frame,
                                      "ok4.png", "ok5.png"}}});
        Result<AnimationSet> r = load(1.0, limits);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().text(), "缺少或损坏的动画帧: " + first.frame);
        EXPECT_EQ(diag.rfind(first.diagnostic, 0), 0u) << diag;
        // The later problem's file name must not appear anywhere in diag.
        EXPECT_EQ(diag.find(second.frame), std::string::npos) << diag;
        EXPECT_TRUE(sim.bitmaps.empty());
        EXPECT_TRUE(sim.badDeletes.empty());
      }
    }
  }
}

TEST_F(AnimationSetTest, BitmapFailureIsAnErrorAndLeavesNoBitmap) {
  // The window system refuses one bitmap of several, made on several threads.
  for (const char* name : {"a.png", "b.png", "c.png"}) dir.write(name, encodePng(solidImage(4, 4, 1, 1, 1)));
  writeManifest(dir, {{"idle", {"a.png", "b.png"}}, {"walk", {"c.png"}}});
  // The simulated desktop refuses one bitmap creation. The load reports that failure's own error
  // text instead of a frame error.
  sim.failBitmaps(1);
  Result<AnimationSet> r = load();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "CreateDIBSection 失败");
  EXPECT_TRUE(sim.bitmaps.empty());
  EXPECT_TRUE(sim.badDeletes.empty());
}

TEST_F(AnimationSetTest, ManifestErrorsPassThrough) {
  // Nothing was written to the directory, so the manifest error comes back unchanged.
  Result<AnimationSet> r = load();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "找不到 manifest.json");
}

TEST_F(AnimationSetTest, DecodesSixteenBitPngAndLossyWebp) {
  // 16-bit values: 65535 becomes 255, and 32768 / 257 = 127.5 rounds to 128. The first pixel in
  // RGBA (65535, 32768, 0, 65535) is stored as BGRA 0, 128, 255, 255, and the all-zero second
  // pixel stays zero.
  std::vector<std::uint16_t> wide = {65535, 32768, 0, 65535, 0, 0, 0, 0};
  dir.write("w16.png", imagekit::encodePng16(2, 1, wide));
  dir.write("lossy.webp", imagekit::encodeWebpLossy(solidImage(16, 16, 200, 50, 50, 255), 90));
  writeManifest(dir, {{"idle", {"w16.png"}}, {"react", {"lossy.webp"}}});
  Result<AnimationSet> r = load();
  ASSERT_TRUE(r.ok()) << diag;
  const auto& px = sim.bitmaps.at(r->sequences.at("idle").frames[0]).pixels;
  EXPECT_EQ(std::vector<std::uint8_t>(px.begin(), px.end()),
            (std::vector<std::uint8_t>{0, 128, 255, 255, 0, 0, 0, 0}));
  const auto& lossy = sim.bitmaps.at(r->sequences.at("react").frames[0]).pixels;
  EXPECT_NEAR(lossy[2], 200, 12);  // red, after lossy coding
  EXPECT_EQ(lossy[3], 255);
}

}  // namespace
}  // namespace nimbet
